/*
 * Hosts LV2 and LADSPA plug-ins behind IPeer so that both run on the same stereo blocks. Each Load
 * sorts the ports by kind and direction, fills m_controls with defaults and then the caller's
 * settings, and works out from the audio ports whether one or two instances are needed. It
 * connects the other ports once, to buffers the peer owns; Process connects the signal ports to
 * the caller's buffers for each block and runs the instances. Plug-ins hold pointers into the
 * peer, so its buffers must not be resized after Load. When Load fails, the loader functions
 * return null and the peer's destructor releases whatever was already made.
 */
#include "bench/products/wah/peer_hosts.h"

#include <dlfcn.h>
#include <ladspa.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <sstream>
#include <vector>

namespace Orlo::Bench {

namespace {

// Sets each named control port to its setting's value; false (and why) when one is missing.
bool ApplySettings(std::span<const SPeerSetting> settings, const char* const* names, size_t count,
                   std::vector<float>& controls, std::string& why)
{
    // Names and controls are both indexed by port, so the position of the name found is also the
    // slot to write. Settings apply in order: a port named twice keeps the later value, and those
    // ahead of a missing name have already been written when this returns false.
    for (const SPeerSetting& setting : settings) {
        size_t p = 0;
        while (p < count && std::strcmp(names[p], setting.port) != 0)
            ++p;
        if (p == count) {
            why = std::string("has no control port ") + setting.port;
            return false;
        }
        controls[p] = setting.value;
    }
    return true;
}

// Audio ports by direction, in the plug-in's order: the first one (mono) or two (stereo) carry
// the signal, the rest read silence or write to scratch.
struct SAudioPorts
{
    std::vector<uint32_t> inputs, outputs;

    // 2 for a mono plug-in (one per channel), 1 for a stereo one, 0 for what this host does not run.
    int Instances() const
    {
        // One input and one output need two instances. Two or more of each need one: with four
        // inputs and two outputs, inputs 0 and 1 carry the signal and 2 and 3 read silence. One
        // input with two outputs fits neither case and gives 0.
        if (inputs.size() == 1 && outputs.size() == 1)
            return 2;
        if (inputs.size() >= 2 && outputs.size() >= 2)
            return 1;
        return 0;
    }
};

std::string DescribeAudioPorts(const SAudioPorts& ports)
{
    std::ostringstream text;
    text << ports.inputs.size() << " audio inputs and " << ports.outputs.size() << " outputs";
    return text.str();
}

// The ports of instance `instance` for this block's channel buffers.
template <class Connect>
void ConnectAudio(const SAudioPorts& ports, int instanceCount, int instance, const float* const in[2],
                  float* const out[2], Connect&& connect)
{
    // With two instances, the instance number is also the channel: instance 1 reads in[1] and
    // writes out[1] through its only pair of ports. The const_cast is there because the connect
    // calls take non-const pointers for inputs too.
    if (instanceCount == 2) {
        connect(ports.inputs[0], const_cast<float*>(in[instance]));
        connect(ports.outputs[0], out[instance]);
        return;
    }
    for (int c = 0; c < 2; ++c) {
        connect(ports.inputs[std::size_t(c)], const_cast<float*>(in[c]));
        connect(ports.outputs[std::size_t(c)], out[c]);
    }
}

// URIDs for the plug-ins of one peer; called at instantiation only.
class CURIDMap
{
public:
    LV2_URID Map(const char* uri)
    {
        // Ids are positions plus one, because LV2 reserves 0 for "no URID". The first URI mapped
        // gets 1, the next new one 2, and mapping the first again returns 1.
        for (std::size_t i = 0; i < m_uris.size(); ++i)
            if (m_uris[i] == uri)
                return LV2_URID(i + 1);
        m_uris.emplace_back(uri);
        return LV2_URID(m_uris.size());
    }
    const char* Unmap(LV2_URID urid) const
    {
        // The range check comes before the subtraction, so 0 and ids never handed out give null.
        return urid >= 1 && urid <= m_uris.size() ? m_uris[urid - 1].c_str() : nullptr;
    }

    static LV2_URID MapCallback(LV2_URID_Map_Handle handle, const char* uri)
    {
        // The handle is the address of the peer's m_map, stored in the feature by CLV2Peer's
        // constructor.
        return static_cast<CURIDMap*>(handle)->Map(uri);
    }
    static const char* UnmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        return static_cast<CURIDMap*>(handle)->Unmap(urid);
    }

private:
    std::deque<std::string> m_uris; // a deque: unmapped strings must not move
};

struct SWorldDeleter
{
    void operator()(LilvWorld* world) const { lilv_world_free(world); }
};
struct SNodeDeleter
{
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using TNode = std::unique_ptr<LilvNode, SNodeDeleter>;

// Every installed bundle, read once: reading them all takes a good part of a second.
LilvWorld* World()
{
    // A function-local static is filled on the first call and freed at program exit. The
    // LilvPlugin pointers found through it belong to this world, so callers never free them.
    static const std::unique_ptr<LilvWorld, SWorldDeleter> world = [] {
        std::unique_ptr<LilvWorld, SWorldDeleter> loaded(lilv_world_new());
        lilv_world_load_all(loaded.get());
        return loaded;
    }();
    return world.get();
}

class CLV2Peer final : public IPeer
{
public:
    CLV2Peer(double sampleRate, int blockSize)
        : m_sampleRate(float(sampleRate)), m_blockSize(blockSize), m_silence(std::size_t(blockSize)),
          m_scratch(std::size_t(blockSize))
    {
        // The features carry the address of m_map, so a peer must stay where it was built;
        // LoadLV2Peer creates it on the heap for its whole life.
        m_mapFeature = {&m_map, &CURIDMap::MapCallback};
        m_unmapFeature = {&m_map, &CURIDMap::UnmapCallback};
    }

    ~CLV2Peer() override
    {
        // Each instance in the list has been activated, because Load has no early return between
        // adding one and activating it. So deactivate is always due before free.
        for (LilvInstance* instance : m_instances) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    bool Load(const LilvPlugin* plugin, std::span<const SPeerSetting> settings, std::string& why)
    {
        // Checks run first: features, port kinds, settings, then audio layout. Nothing is
        // instantiated until they have all passed.
        LilvWorld* world = World();
        const char* supported[] = {LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options,
                                   LV2_BUF_SIZE__boundedBlockLength,
                                   // a property some list as a feature: this host never runs in place
                                   LV2_CORE__inPlaceBroken};
        // The caller owns this collection, so it is freed on the early return as well as after the
        // loop.
        LilvNodes* required = lilv_plugin_get_required_features(plugin);
        LILV_FOREACH (nodes, i, required) {
            const char* uri = lilv_node_as_uri(lilv_nodes_get(required, i));
            bool known = false;
            for (const char* s : supported)
                known = known || std::strcmp(uri, s) == 0;
            if (!known) {
                why = std::string("needs the feature ") + uri;
                lilv_nodes_free(required);
                return false;
            }
        }
        lilv_nodes_free(required);

        const TNode audio(lilv_new_uri(world, LILV_URI_AUDIO_PORT)), control(lilv_new_uri(world, LILV_URI_CONTROL_PORT)),
            cv(lilv_new_uri(world, LILV_URI_CV_PORT)), atom(lilv_new_uri(world, LILV_URI_ATOM_PORT)),
            input(lilv_new_uri(world, LILV_URI_INPUT_PORT)), output(lilv_new_uri(world, LILV_URI_OUTPUT_PORT));
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        // One slot per port of any kind, so a port index works directly as an index here. Plug-ins
        // receive pointers to these elements, so the size is final once instances exist.
        m_controls.assign(count, 0.0f);
        // lilv writes NaN where the plug-in declares no value, which is what the isnan tests below
        // look for.
        std::vector<float> defaults(count), minimums(count), maximums(count);
        lilv_plugin_get_port_ranges_float(plugin, minimums.data(), maximums.data(), defaults.data());
        std::vector<const char*> symbols(count);
        for (uint32_t p = 0; p < count; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            symbols[p] = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            const bool isInput = lilv_port_is_a(plugin, port, input.get());
            if (lilv_port_is_a(plugin, port, audio.get()))
                (isInput ? m_audio.inputs : m_audio.outputs).push_back(p);
            else if (lilv_port_is_a(plugin, port, control.get())) {
                m_controlPorts.push_back(p);
                // An input takes its default, or its minimum if it has no default, or else 0. With
                // no default and a minimum of 0.1 it starts at 0.1. Outputs start at 0 until the
                // plug-in writes them.
                m_controls[p] = !isInput                   ? 0.0f
                                : !std::isnan(defaults[p]) ? defaults[p]
                                : !std::isnan(minimums[p]) ? minimums[p]
                                                           : 0.0f;
            }
            else if (lilv_port_is_a(plugin, port, cv.get()))
                m_cvPorts.emplace_back(p, isInput);
            else if (lilv_port_is_a(plugin, port, atom.get()))
                (isInput ? m_atomInputs : m_atomOutputs).push_back(p);
            else {
                // LV2 expects a host to connect a plug-in's ports before running it, so a port
                // with no matching buffer ends the load.
                why = std::string("has a port of a kind this host does not feed: ") + symbols[p];
                return false;
            }
        }
        // Comes after the port loop, which would otherwise overwrite the settings with defaults.
        if (!ApplySettings(settings, symbols.data(), count, m_controls, why))
            return false;
        const int instanceCount = m_audio.Instances();
        if (instanceCount == 0) {
            why = "has " + DescribeAudioPorts(m_audio);
            return false;
        }

        const LV2_URID intType = m_map.Map(LV2_ATOM__Int), floatType = m_map.Map(LV2_ATOM__Float);
        m_sequenceType = m_map.Map(LV2_ATOM__Sequence);
        m_chunkType = m_map.Map(LV2_ATOM__Chunk);
        // Builds an option whose value is read through a pointer. The values passed below are
        // members, so they remain valid as long as the instances. Types other than float are sized
        // as int32_t, which is why the block lengths are stored as that type.
        const auto option = [&](const char* key, LV2_URID type, const void* value) {
            return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, m_map.Map(key), type == floatType ? sizeof(float)
                                                                                                   : sizeof(int32_t),
                                      type, value};
        };
        // The zeroed entry at the end is how a plug-in finds the end of the array.
        m_options = {option(LV2_BUF_SIZE__minBlockLength, intType, &m_minBlock),
                     option(LV2_BUF_SIZE__maxBlockLength, intType, &m_blockSize),
                     option(LV2_BUF_SIZE__nominalBlockLength, intType, &m_blockSize),
                     option(LV2_BUF_SIZE__sequenceSize, intType, &m_sequenceSize),
                     option(LV2_PARAMETERS__sampleRate, floatType, &m_sampleRate),
                     LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        // These structs are local and last only through Load; the data they point to belongs to
        // the peer.
        const LV2_Feature mapFeature{LV2_URID__map, &m_mapFeature}, unmapFeature{LV2_URID__unmap, &m_unmapFeature},
            optionsFeature{LV2_OPTIONS__options, m_options.data()},
            boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature* features[] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

        // An empty event sequence on every event input; each event output its own buffer.
        m_emptySequence.atom = {uint32_t(sizeof(LV2_Atom_Sequence_Body)), m_sequenceType};
        // Unit 0 means that event times count in audio frames. The atom's size covers this body
        // alone, not the atom header.
        m_emptySequence.body = {0, 0};
        // How many ports in each direction Process connects per instance. Those from this index on
        // are tied to silence or scratch below, once for good.
        const std::size_t signalPorts = instanceCount == 2 ? 1 : 2;
        for (int i = 0; i < instanceCount; ++i) {
            LilvInstance* instance = lilv_plugin_instantiate(plugin, double(m_sampleRate), features);
            if (!instance) {
                why = "refused to be instantiated";
                return false;
            }
            // Added as soon as it exists, so the destructor frees this instance even if creating
            // the next one fails.
            m_instances.push_back(instance);
            // Both instances of a mono plug-in point at the same slots, so one setting drives both
            // channels.
            for (uint32_t p : m_controlPorts)
                lilv_instance_connect_port(instance, p, &m_controls[p]);
            // Several outputs may share the scratch buffer because its contents are never read.
            for (const auto& [p, isInput] : m_cvPorts)
                lilv_instance_connect_port(instance, p, isInput ? m_silence.data() : m_scratch.data());
            for (uint32_t p : m_atomInputs)
                lilv_instance_connect_port(instance, p, &m_emptySequence);
            for (uint32_t p : m_atomOutputs) {
                // Sized in 64-bit words: 8192 bytes make 1024 elements.
                m_eventOutputs.emplace_back(std::size_t(m_sequenceSize) / sizeof(uint64_t));
                lilv_instance_connect_port(instance, p, m_eventOutputs.back().data());
            }
            for (std::size_t a = signalPorts; a < m_audio.inputs.size(); ++a)
                lilv_instance_connect_port(instance, m_audio.inputs[a], m_silence.data());
            for (std::size_t a = signalPorts; a < m_audio.outputs.size(); ++a)
                lilv_instance_connect_port(instance, m_audio.outputs[a], m_scratch.data());
            // Control, CV, event and spare audio ports are connected by now. The signal ports
            // follow in Process, ahead of the first run.
            lilv_instance_activate(instance);
        }
        return true;
    }

    void Process(const float* const in[2], float* const out[2], int frames) override
    {
        // Event outputs are handed over empty, their capacity in the header, before every run.
        for (auto& buffer : m_eventOutputs) {
            auto* sequence = reinterpret_cast<LV2_Atom*>(buffer.data());
            // The plug-in replaces this header with its own result, so the size left by the last
            // run would be wrong as a capacity. 1024 words less the 8-byte header leave 8184
            // bytes.
            sequence->size = uint32_t(buffer.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
            sequence->type = m_chunkType;
        }
        const int instanceCount = int(m_instances.size());
        for (int i = 0; i < instanceCount; ++i) {
            LilvInstance* instance = m_instances[std::size_t(i)];
            // Done for each block, since the caller may pass different buffers each time.
            ConnectAudio(m_audio, instanceCount, i, in, out,
                         [&](uint32_t port, float* data) { lilv_instance_connect_port(instance, port, data); });
            lilv_instance_run(instance, uint32_t(frames));
        }
    }

    int GetInstanceCount() const override { return int(m_instances.size()); }

private:
    CURIDMap m_map;
    LV2_URID_Map m_mapFeature{};
    LV2_URID_Unmap m_unmapFeature{};
    std::vector<LV2_Options_Option> m_options;
    // Kept as float because the sample rate option points straight at it.
    float m_sampleRate;
    int32_t m_blockSize, m_minBlock = 1, m_sequenceSize = 8192;
    LV2_URID m_sequenceType = 0, m_chunkType = 0;

    SAudioPorts m_audio;
    std::vector<uint32_t> m_controlPorts;
    std::vector<float> m_controls; // by port index; the control outputs write here too
    std::vector<std::pair<uint32_t, bool>> m_cvPorts;
    std::vector<uint32_t> m_atomInputs, m_atomOutputs;
    // Shared by all event inputs of all instances.
    LV2_Atom_Sequence m_emptySequence{};
    std::deque<std::vector<uint64_t>> m_eventOutputs; // 64-bit words: atoms are 8-byte aligned
    // Both hold one block of the size given at construction, so Process must not be asked for more
    // frames than that.
    std::vector<float> m_silence, m_scratch;
    std::vector<LilvInstance*> m_instances;
};

// LADSPA's default from a control port's hints.
float LADSPADefault(const LADSPA_PortRangeHint& hint, double sampleRate)
{
    const LADSPA_PortRangeHintDescriptor d = hint.HintDescriptor;
    double lower = hint.LowerBound, upper = hint.UpperBound;
    // Such bounds are fractions of the sample rate: an upper bound of 0.5 at 48000 Hz becomes
    // 24000. The scaling has to come before the default is worked out from them.
    if (LADSPA_IS_HINT_SAMPLE_RATE(d)) {
        lower *= sampleRate;
        upper *= sampleRate;
    }
    // w is the share of the upper bound. From 0 to 10 on a linear scale, 0.25 gives 2.5; from 100
    // to 10000 on a logarithmic one, 0.5 gives 1000. Bounds of zero or below have no logarithm and
    // fall back to the linear scale.
    const auto between = [&](double w) {
        if (LADSPA_IS_HINT_LOGARITHMIC(d) && lower > 0 && upper > 0)
            return float(std::exp(std::log(lower) * (1 - w) + std::log(upper) * w));
        return float(lower * (1 - w) + upper * w);
    };
    // The fixed defaults 0, 1, 100 and 440 are used as they are, with no scaling by the sample
    // rate.
    switch (d & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_MINIMUM: return float(lower);
    case LADSPA_HINT_DEFAULT_LOW: return between(0.25);
    case LADSPA_HINT_DEFAULT_MIDDLE: return between(0.5);
    case LADSPA_HINT_DEFAULT_HIGH: return between(0.75);
    case LADSPA_HINT_DEFAULT_MAXIMUM: return float(upper);
    case LADSPA_HINT_DEFAULT_0: return 0.0f;
    case LADSPA_HINT_DEFAULT_1: return 1.0f;
    case LADSPA_HINT_DEFAULT_100: return 100.0f;
    case LADSPA_HINT_DEFAULT_440: return 440.0f;
    // No default hint: the lower bound if there is one, otherwise 0.
    default: return LADSPA_IS_HINT_BOUNDED_BELOW(d) ? float(lower) : 0.0f;
    }
}

std::vector<std::filesystem::path> LADSPAFolders()
{
    std::vector<std::filesystem::path> folders;
    // Folders from the variable come first and so win over the usual ones. Empty entries are
    // dropped: "/a::/b" gives /a and /b.
    if (const char* path = std::getenv("LADSPA_PATH")) {
        std::istringstream list(path);
        for (std::string folder; std::getline(list, folder, ':');)
            if (!folder.empty())
                folders.emplace_back(folder);
    }
    for (const char* folder : {"/usr/lib/ladspa", "/usr/local/lib/ladspa", "/usr/lib/x86_64-linux-gnu/ladspa"})
        folders.emplace_back(folder);
    return folders;
}

class CLADSPAPeer final : public IPeer
{
public:
    CLADSPAPeer(int blockSize) : m_silence(std::size_t(blockSize)), m_scratch(std::size_t(blockSize)) {}

    ~CLADSPAPeer() override
    {
        // LADSPA lets a plug-in leave deactivate null, but cleanup is required. The library closes
        // last, because the descriptor and the functions called here live inside it.
        for (LADSPA_Handle instance : m_instances) {
            if (m_descriptor->deactivate)
                m_descriptor->deactivate(instance);
            m_descriptor->cleanup(instance);
        }
        if (m_library)
            dlclose(m_library);
    }

    bool Load(const char* file, const char* label, std::span<const SPeerSetting> settings, double sampleRate,
              std::string& why)
    {
        for (const auto& folder : LADSPAFolders()) {
            // With an error code, a folder that cannot be examined counts as not having the file
            // instead of throwing.
            std::error_code error;
            if (std::filesystem::exists(folder / file, error)) {
                // The first folder that has the file decides; later ones are not tried, even if
                // dlopen fails. RTLD_LOCAL keeps the library's symbols from being used to resolve
                // those of libraries loaded later.
                m_library = dlopen((folder / file).c_str(), RTLD_NOW | RTLD_LOCAL);
                break;
            }
        }
        if (!m_library) {
            why = std::string("not installed (no ") + file + ")";
            return false;
        }
        const auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(m_library, "ladspa_descriptor"));
        // A library can hold several plug-ins, numbered from 0 and ended by a null descriptor.
        // Without the entry symbol the loop does not run, and the load ends in the message below.
        for (unsigned long i = 0; entry && !m_descriptor; ++i) {
            const LADSPA_Descriptor* descriptor = entry(i);
            if (!descriptor)
                break;
            if (std::strcmp(descriptor->Label, label) == 0)
                m_descriptor = descriptor;
        }
        if (!m_descriptor) {
            why = std::string("no plug-in labelled ") + label + " in " + file;
            return false;
        }

        const unsigned long count = m_descriptor->PortCount;
        m_controls.assign(count, 0.0f);
        for (unsigned long p = 0; p < count; ++p) {
            const LADSPA_PortDescriptor port = m_descriptor->PortDescriptors[p];
            // LADSPA ports are either audio or control, so whatever is not audio goes with the
            // controls. Control outputs keep the 0 from the assign above.
            if (LADSPA_IS_PORT_AUDIO(port))
                (LADSPA_IS_PORT_INPUT(port) ? m_audio.inputs : m_audio.outputs).push_back(uint32_t(p));
            else {
                m_controlPorts.push_back(uint32_t(p));
                if (LADSPA_IS_PORT_INPUT(port))
                    m_controls[p] = LADSPADefault(m_descriptor->PortRangeHints[p], sampleRate);
            }
        }
        if (!ApplySettings(settings, m_descriptor->PortNames, count, m_controls, why))
            return false;
        const int instanceCount = m_audio.Instances();
        if (instanceCount == 0) {
            why = "has " + DescribeAudioPorts(m_audio);
            return false;
        }
        // As for LV2: ports from this index on get silence or scratch once, and those before it
        // are connected in Process.
        const std::size_t signalPorts = instanceCount == 2 ? 1 : 2;
        for (int i = 0; i < instanceCount; ++i) {
            LADSPA_Handle instance = m_descriptor->instantiate(m_descriptor, static_cast<unsigned long>(sampleRate));
            if (!instance) {
                why = "refused to be instantiated";
                return false;
            }
            m_instances.push_back(instance);
            // Two mono instances share these slots, so both channels run with the same settings.
            for (uint32_t p : m_controlPorts)
                m_descriptor->connect_port(instance, p, &m_controls[p]);
            for (std::size_t a = signalPorts; a < m_audio.inputs.size(); ++a)
                m_descriptor->connect_port(instance, m_audio.inputs[a], m_silence.data());
            for (std::size_t a = signalPorts; a < m_audio.outputs.size(); ++a)
                m_descriptor->connect_port(instance, m_audio.outputs[a], m_scratch.data());
            // Optional in LADSPA, like deactivate.
            if (m_descriptor->activate)
                m_descriptor->activate(instance);
        }
        return true;
    }

    void Process(const float* const in[2], float* const out[2], int frames) override
    {
        const int instanceCount = int(m_instances.size());
        for (int i = 0; i < instanceCount; ++i) {
            LADSPA_Handle instance = m_instances[std::size_t(i)];
            // The signal ports have no buffer until this call, so it must come before run.
            ConnectAudio(m_audio, instanceCount, i, in, out,
                         [&](uint32_t port, float* data) { m_descriptor->connect_port(instance, port, data); });
            m_descriptor->run(instance, static_cast<unsigned long>(frames));
        }
    }

    int GetInstanceCount() const override { return int(m_instances.size()); }

private:
    void* m_library = nullptr;
    // Points into the loaded library and is valid only while m_library stays open.
    const LADSPA_Descriptor* m_descriptor = nullptr;
    SAudioPorts m_audio;
    std::vector<uint32_t> m_controlPorts;
    std::vector<float> m_controls; // by port index; the control outputs write here too
    std::vector<float> m_silence, m_scratch;
    std::vector<LADSPA_Handle> m_instances;
};

} // namespace

std::unique_ptr<IPeer> LoadLV2Peer(const char* uri, std::span<const SPeerSetting> settings, double sampleRate,
                                   int blockSize, std::string& why)
{
    LilvWorld* world = World();
    const TNode node(lilv_new_uri(world, uri));
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node.get());
    // Only bundles that World() found on its first call count as installed; one added later in the
    // same run is not seen.
    if (!plugin) {
        why = "not installed";
        return nullptr;
    }
    auto peer = std::make_unique<CLV2Peer>(sampleRate, blockSize);
    // Leaving here destroys the peer, and with it any instance Load had already made.
    if (!peer->Load(plugin, settings, why))
        return nullptr;
    return peer;
}

std::unique_ptr<IPeer> LoadLADSPAPeer(const char* file, const char* label, std::span<const SPeerSetting> settings,
                                      double sampleRate, int blockSize, std::string& why)
{
    // Created before loading, because Load gives the plug-in pointers into this object.
    auto peer = std::make_unique<CLADSPAPeer>(blockSize);
    if (!peer->Load(file, label, settings, sampleRate, why))
        return nullptr;
    return peer;
}

} // namespace Orlo::Bench
