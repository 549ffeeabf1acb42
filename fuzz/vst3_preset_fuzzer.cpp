// What a hosted VST 3 plug-in reads from outside, through the test gain bundle: ".vstpreset"
// files, the plug-in's state record, and the record kept for a plug-in that cannot be loaded. A
// file or record that was read is written, read into a fresh plug-in and written again: the two
// writings must agree. A file of another class or that does not parse changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/pluginhost/vst3/plugin_adapter.h"
#include "core/xml_data_object.h"
#include "formats/vst3/host/preset_file.h"
#include "fuzz/fuzz_support.h"

using namespace Orlo;
using namespace Orlo::Audio::VST3Host;

namespace {

const std::string kBundle = ORLO_FUZZ_VST3_DIR "/Orlo Test Gain.vst3";
// The test bundle's component with a separate controller.
constexpr VST3::Uid kGainClass = VST3::Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000001);

std::unique_ptr<CVST3PluginAdapter> Open()
{
    std::string error;
    std::unique_ptr<CVST3PluginAdapter> adapter(CVST3PluginAdapter::Create(kBundle, kGainClass, error));
    if (!adapter)
        std::abort();
    return adapter;
}

std::string Write(const Serialization::ISerialize& object)
{
    return Fuzz::WriteDocument(object, "State");
}

bool Read(const std::string& text, Serialization::IDeSerialize& object)
{
    return Fuzz::ReadDocument(text, "State", object);
}

// The plug-in's preset file, through a scratch file.
std::string SavePreset(CVST3PluginAdapter& adapter)
{
    static Fuzz::CScratchFile file(".vstpreset");
    const char* path = file.Write(nullptr, 0);
    if (!path || !adapter.GetPresetFileSaver()->SaveFile(path))
        std::abort(); // the test plug-in always gives its state
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool LoadPreset(CVST3PluginAdapter& adapter, const std::string& bytes)
{
    bool loaded = false;
    Fuzz::LoadThroughFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ".vstpreset",
                          [&](const char* path) { loaded = adapter.GetPresetFileLoader()->LoadFile(path); });
    return loaded;
}

// Two plug-ins made once (making one per input took most of the time) and brought back to the
// state they were made in before each input.
class CPlugins
{
public:
    CPlugins() : m_plugins{Open(), Open()}, m_record(Write(*m_plugins[0])) {}
    CVST3PluginAdapter& Fresh(int copy)
    {
        CVST3PluginAdapter& plugin = *m_plugins[copy];
        if (!Read(m_record, plugin) || Write(plugin) != m_record)
            std::abort();
        return plugin;
    }

private:
    std::unique_ptr<CVST3PluginAdapter> m_plugins[2];
    std::string m_record;
};

std::vector<std::pair<std::string, std::string>> MakeSeeds()
{
    auto adapter = Open();
    auto* params = adapter->GetAudioProcessor()->GetInputParams();
    for (int i = 0; i < params->GetCount(); ++i)
        params->GetAt(i)->SetValue(0.25 + 0.5 * (i % 2));
    const std::string record = Write(*adapter);
    return {{"gain.vstpreset", Fuzz::Seed(0, SavePreset(*adapter))},
            {"gain_record.xml", Fuzz::Seed(1, record)},
            {"gain_record_incremental.xml", Fuzz::Seed(1 | 16, record)},
            {"gain_kept_record.xml", Fuzz::Seed(2, record)}};
}

} // namespace

// Choice byte: bits 0-1 the reader (0 a ".vstpreset" file, 1 the state record, 2 the kept
// record; 3 as 0); bit 4 incremental records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CPlugins plugins;
    Fuzz::WriteSeedsIfAsked(MakeSeeds);
    Fuzz::CInput input(data, size);
    const uint8_t flags = input.TakeByte();
    const int reader = flags & 3;
    CVST3PluginAdapter* adapter = &plugins.Fresh(0);

    if (reader == 1 || reader == 2) {
        const std::string text = input.TakeRest();
        Serialization::CXmlDataObject xml("State", Serialization::CXmlBaseDataObject::kAttributeMode,
                                          (flags & 16) != 0);
        if (!xml.Parse(text.c_str(), text.size()))
            return 0;
        if (reader == 1) {
            adapter->DeSerializeFrom(xml);
            const std::string written = Write(*adapter);
            CVST3PluginAdapter& fresh = plugins.Fresh(1);
            if (!Read(written, fresh) || Write(fresh) != written)
                std::abort();
        } else {
            CVST3StateData state;
            state.DeSerializeFrom(xml);
            const std::string written = Write(state);
            CVST3StateData fresh;
            Read(written, fresh);
            if (Write(fresh) != written)
                std::abort();
        }
        return 0;
    }

    const std::string bytes(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                            size > 0 ? size - 1 : 0);
    const std::string before = Write(*adapter);
    VST3Preset preset;
    std::string reason;
    const bool parses = ReadVST3Preset(std::vector<char>(bytes.begin(), bytes.end()), preset, reason);
    if (!LoadPreset(*adapter, bytes)) {
        if ((!parses || !(preset.classId == kGainClass)) && Write(*adapter) != before)
            std::abort();
        return 0;
    }
    const std::string written = SavePreset(*adapter);
    CVST3PluginAdapter& fresh = plugins.Fresh(1);
    if (!LoadPreset(fresh, written) || SavePreset(fresh) != written)
        std::abort();
    return 0;
}
