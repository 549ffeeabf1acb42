// What a hosted VST 2 effect reads from outside, through the test effects (a parameter effect
// and a chunk effect): ".fxp"/".fxb" files, the effect's state record, and the record kept for an
// effect that cannot be loaded. A file or record that was read is written, read into a fresh
// effect and written again: the two writings must agree (for a state record, from the second
// reading on). A refused file leaves the effect's programs and parameters as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/pluginhost/vst2/vst_plugin_adapter.h"
#include "audio/pluginhost/vst2/vst_preset_file.h"
#include "core/xml_data_object.h"
#include "fuzz/fuzz_support.h"

using namespace Orlo;
using namespace Orlo::Audio::VSTHost;

namespace {

constexpr const char* kEffects[] = {"gain", "chunk"};

std::unique_ptr<CVSTPluginAdapter> Open(int effect)
{
    const std::string path = std::string(ORLO_FUZZ_VST_DIR) + "/" + kEffects[effect] + ".so";
    return std::unique_ptr<CVSTPluginAdapter>(CreateVSTPlugin(path.c_str(), 0));
}

CVSTPresetFile& FileOf(CVSTPluginAdapter& adapter)
{
    return *dynamic_cast<CVSTPresetFile*>(adapter.GetPresetFileLoader());
}

// Everything a bank holds: each program's name and parameters, then the current program.
std::vector<uint8_t> Bank(CVSTPluginAdapter& adapter)
{
    std::vector<uint8_t> bytes;
    if (!FileOf(adapter).SaveToMemory(bytes, true))
        std::abort(); // the test effects always give their data
    Vst2::AEffect* effect = adapter.GetEffect();
    const auto current = effect->dispatcher(effect, Vst2::effGetProgram, 0, 0, nullptr, 0.0f);
    bytes.push_back(uint8_t(current));
    return bytes;
}

std::string Write(const Serialization::ISerialize& object)
{
    return Fuzz::WriteDocument(object, "State");
}

bool Read(const std::string& text, Serialization::IDeSerialize& object)
{
    return Fuzz::ReadDocument(text, "State", object);
}

// Two effects of each kind, opened once (opening one per input took most of the time), and
// brought back to the state they opened in before each input: the bank with every program, then
// the state record with the current program and the bypass.
class CEffects
{
public:
    CEffects()
    {
        for (int effect = 0; effect < 2; ++effect)
            for (int copy = 0; copy < 2; ++copy) {
                m_adapters[effect][copy] = Open(effect);
                if (!m_adapters[effect][copy] ||
                    !FileOf(*m_adapters[effect][copy]).SaveToMemory(m_banks[effect], true))
                    std::abort();
                m_records[effect] = Write(*m_adapters[effect][copy]);
            }
    }
    CVSTPluginAdapter& Fresh(int effect, int copy)
    {
        CVSTPluginAdapter& adapter = *m_adapters[effect][copy];
        if (!FileOf(adapter).LoadFromMemory(m_banks[effect].data(), m_banks[effect].size()) ||
            !Read(m_records[effect], adapter) || Write(adapter) != m_records[effect])
            std::abort();
        return adapter;
    }

private:
    std::unique_ptr<CVSTPluginAdapter> m_adapters[2][2];
    std::vector<uint8_t> m_banks[2];
    std::string m_records[2];
};

std::vector<std::pair<std::string, std::string>> MakeSeeds()
{
    std::vector<std::pair<std::string, std::string>> seeds;
    for (int effect = 0; effect < 2; ++effect) {
        auto adapter = Open(effect);
        Vst2::AEffect* e = adapter->GetEffect();
        e->setParameter(e, 0, 0.25f);
        e->setParameter(e, 1, 0.75f);
        char name[] = "Gr\xC3\xBC\xC3\x9F"
                      "e";
        e->dispatcher(e, Vst2::effSetProgramName, 0, 0, name, 0.0f);
        e->dispatcher(e, Vst2::effSetProgram, 0, 1, nullptr, 0.0f);
        const std::string prefix = kEffects[effect];
        for (const bool bank : {false, true}) {
            std::vector<uint8_t> bytes;
            FileOf(*adapter).SaveToMemory(bytes, bank);
            seeds.emplace_back(
                prefix + (bank ? ".fxb" : ".fxp"),
                Fuzz::Seed(uint8_t(effect | (bank ? 8 : 0)), std::string(bytes.begin(), bytes.end())));
        }
        const std::string record = Write(*adapter);
        seeds.emplace_back(prefix + "_record.xml", Fuzz::Seed(uint8_t(effect | 2), record));
        seeds.emplace_back(prefix + "_record_incremental.xml", Fuzz::Seed(uint8_t(effect | 2 | 16), record));
        seeds.emplace_back(prefix + "_kept_record.xml", Fuzz::Seed(uint8_t(effect | 4), record));
    }
    return seeds;
}

} // namespace

// Choice byte: bit 0 the effect; bits 1-2 the reader (0 a file, 1 the state record, 2 the kept
// record; 3 as 0); bit 3 a file is written back in bank form; bit 4 incremental records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CEffects effects;
    Fuzz::WriteSeedsIfAsked(MakeSeeds);
    Fuzz::CInput input(data, size);
    const uint8_t flags = input.TakeByte();
    const int effect = flags & 1;
    const int reader = (flags >> 1) & 3;
    const bool bankForm = (flags & 8) != 0;
    CVSTPluginAdapter* adapter = &effects.Fresh(effect, 0);

    if (reader == 1 || reader == 2) {
        const std::string text = input.TakeRest();
        Serialization::CXmlDataObject xml("State", Serialization::CXmlBaseDataObject::kAttributeMode,
                                          (flags & 16) != 0);
        if (!xml.Parse(text.c_str(), text.size()))
            return 0;
        if (reader == 1) {
            // A name the effect holds only in part (texts that are no UTF-8 grow when they are
            // made UTF-8, and the effect cuts them to its field) settles after one more reading.
            adapter->DeSerializeFrom(xml);
            std::string written = Write(*adapter);
            for (int reading = 0; reading < 2; ++reading) {
                CVSTPluginAdapter& fresh = effects.Fresh(effect, 1);
                if (!Read(written, fresh))
                    std::abort();
                const std::string again = Write(fresh);
                if (reading == 1 && again != written)
                    std::abort();
                written = again;
            }
        } else {
            CVSTStateData state;
            state.DeSerializeFrom(xml);
            const std::string written = Write(state);
            CVSTStateData fresh;
            Read(written, fresh);
            if (Write(fresh) != written)
                std::abort();
        }
        return 0;
    }

    if (size == 0)
        return 0;
    const std::vector<uint8_t> before = Bank(*adapter);
    if (!FileOf(*adapter).LoadFromMemory(data + 1, size - 1)) {
        if (Bank(*adapter) != before)
            std::abort();
        return 0;
    }
    std::vector<uint8_t> written;
    if (!FileOf(*adapter).SaveToMemory(written, bankForm))
        std::abort();
    CVSTPluginAdapter& fresh = effects.Fresh(effect, 1);
    std::vector<uint8_t> again;
    if (!FileOf(fresh).LoadFromMemory(written.data(), written.size()) ||
        !FileOf(fresh).SaveToMemory(again, bankForm) || again != written)
        std::abort();
    return 0;
}
