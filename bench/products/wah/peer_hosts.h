#pragma once

#include <memory>
#include <span>
#include <string>

// Other Linux wah plug-ins loaded as a host loads them (LV2 through lilv, LADSPA through its
// descriptor), so that the wah's benchmark can time them in its own run. Benchmark thread only.
namespace Orlo::Bench {

// A control input's value, by the port's LV2 symbol or LADSPA name.
struct SPeerSetting
{
    const char* port;
    float value;
};

// One loaded plug-in on stereo float blocks: a stereo plug-in as one instance, a mono one as two
// (one per channel). Extra audio inputs (side chains) read silence.
class IPeer
{
public:
    // Audio thread. frames: at most the block size the peer was loaded with.
    virtual void Process(const float* const in[2], float* const out[2], int frames) = 0;
    virtual int GetInstanceCount() const = 0;
    virtual ~IPeer() = default;
};

// Null when the plug-in is not installed or cannot be hosted here; why then says so.
std::unique_ptr<IPeer> LoadLV2Peer(const char* uri, std::span<const SPeerSetting> settings, double sampleRate,
                                   int blockSize, std::string& why);
// file: the library's name, looked for along LADSPA_PATH and the usual folders.
std::unique_ptr<IPeer> LoadLADSPAPeer(const char* file, const char* label, std::span<const SPeerSetting> settings,
                                      double sampleRate, int blockSize, std::string& why);

} // namespace Orlo::Bench
