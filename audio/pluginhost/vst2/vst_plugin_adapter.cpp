/*
 * Runs one hosted VST 2 effect from effOpen to effClose, answers the calls it makes back to the
 * host, and saves and restores its state. The effect's resvd1 field holds the adapter's address,
 * and through it HostCallback and the fault log lookup get from a bare effect pointer to the
 * processor, editor and parameters. Throws from the effect are collected in the adapter's fault
 * log, whose count decides whether an open, a save or a load succeeded. State travels as a keyed
 * record, and CVSTStateData holds the same keys without an effect, so both sides have to agree on
 * key names and version rules.
 */
#include "audio/pluginhost/vst2/vst_plugin_adapter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "audio/pluginhost/hosted_chunk_bound.h"
#include "audio/pluginhost/plugin_property_value.h"
#include "audio/pluginhost/vst2/vst_plugin_call.h"

namespace Orlo::Audio::VSTHost {

namespace {

// The effect's own bytes of a program name that is not UTF-8 (see SerializeTo).
constexpr const char* kProgramNameBytesKey = "programNameBytes";

// Asked with 1 from effects: these are answered yes.
constexpr const char* kHostCanDo[] = {"sizeWindow",          "sendVstEvents",    "sendVstMidiEvent",
                                      "receiveVstMidiEvent", "receiveVstEvents", "shellCategory",
                                      "sendVstTimeInfo"};

using CText = PluginHost::CStreamText;

// Unknown maps to 13, the type the constructor starts with, while a category that has no case here
// gets 14. The constructor skips this mapping for an effect that has the synth flag.
int32_t CategoryToProductType(Vst2::VstIntPtr category)
{
    switch (category) {
    case Vst2::kPlugCategUnknown:
        return 13;
    case Vst2::kPlugCategEffect:
        return 0;
    case Vst2::kPlugCategSynth:
        return 1;
    case Vst2::kPlugCategAnalysis:
        return 3;
    case Vst2::kPlugCategMastering:
        return 4;
    case Vst2::kPlugCategRoomFx:
        return 9;
    case Vst2::kPlugCategGenerator:
        return 12;
    default:
        return 14;
    }
}

// A text the effect writes into a 256-byte buffer, terminated whatever it wrote.
Core::CCharString AskText(Vst2::AEffect* effect, int32_t opcode)
{
    char buffer[256] = {};
    SafeDispatch(effect, opcode, 0, 0, buffer);
    buffer[255] = 0;
    Core::CCharString text(buffer);
    MakeValidUTF8(text);
    return text;
}

// Copies text into the effect's 64-byte buffer.
void CopyHostString(void* ptr, const char* text)
{
    if (!ptr)
        return;
    // The whole 64 bytes are written however short the text is, so the effect's buffer must be at
    // least that large. Copying at most 63 characters over the zeroed block leaves the last byte
    // 0, which terminates a text that had to be cut.
    char* out = static_cast<char*>(ptr);
    std::memset(out, 0, 64);
    std::strncpy(out, text, 63);
}

// The link is the address the constructor stores in resvd1. It reads as null once the destructor
// has set the field to 0, so callers have to check the result.
CVSTPluginAdapter* AdapterOf(Vst2::AEffect* effect)
{
    return effect ? reinterpret_cast<CVSTPluginAdapter*>(effect->resvd1) : nullptr;
}

} // namespace

// The log is reachable as soon as resvd1 is set, which happens before effOpen. It is no longer
// reachable during effClose, which is why the destructor passes its log to the call directly.
PluginHost::CPluginFaultLog* FaultLogOf(Vst2::AEffect* effect)
{
    CVSTPluginAdapter* adapter = AdapterOf(effect);
    return adapter ? &adapter->GetFaultLog() : nullptr;
}

// Each result is a string literal, so the pointer stays valid and needs no release. An opcode
// without a case shares the general name "dispatcher".
const char* OpcodeName(int32_t opcode)
{
    switch (opcode) {
    case Vst2::effOpen:
        return "effOpen";
    case Vst2::effClose:
        return "effClose";
    case Vst2::effGetInputProperties:
        return "effGetInputProperties";
    case Vst2::effGetOutputProperties:
        return "effGetOutputProperties";
    case Vst2::effSetBypass:
        return "effSetBypass";
    case Vst2::effGetEffectName:
        return "effGetEffectName";
    case Vst2::effGetVendorString:
        return "effGetVendorString";
    case Vst2::effGetProductString:
        return "effGetProductString";
    case Vst2::effCanDo:
        return "effCanDo";
    case Vst2::effSetProgram:
        return "effSetProgram";
    case Vst2::effGetProgram:
        return "effGetProgram";
    case Vst2::effSetProgramName:
        return "effSetProgramName";
    case Vst2::effGetProgramName:
        return "effGetProgramName";
    case Vst2::effGetParamLabel:
        return "effGetParamLabel";
    case Vst2::effGetParamDisplay:
        return "effGetParamDisplay";
    case Vst2::effGetParamName:
        return "effGetParamName";
    case Vst2::effEditGetRect:
        return "effEditGetRect";
    case Vst2::effEditOpen:
        return "effEditOpen";
    case Vst2::effEditClose:
        return "effEditClose";
    case Vst2::effEditIdle:
        return "effEditIdle";
    case Vst2::effGetChunk:
        return "effGetChunk";
    case Vst2::effSetChunk:
        return "effSetChunk";
    case Vst2::effString2Parameter:
        return "effString2Parameter";
    case Vst2::effGetProgramNameIndexed:
        return "effGetProgramNameIndexed";
    case Vst2::effGetPlugCategory:
        return "effGetPlugCategory";
    case Vst2::effVendorSpecific:
        return "effVendorSpecific";
    case Vst2::effIdle:
        return "effIdle";
    case Vst2::effShellGetNextPlugin:
        return "effShellGetNextPlugin";
    case Vst2::effSetSampleRate:
        return "effSetSampleRate";
    case Vst2::effSetBlockSize:
        return "effSetBlockSize";
    case Vst2::effMainsChanged:
        return "effMainsChanged";
    case Vst2::effSetSpeakerArrangement:
        return "effSetSpeakerArrangement";
    case Vst2::effGetTailSize:
        return "effGetTailSize";
    default:
        return "dispatcher";
    }
}

// Asks the effect again on each call, so a renamed program shows its new name. The text lives in
// the preset's own buffer: the pointer is valid while the preset lives, and the next call
// overwrites what it points to. A throw gives an empty name, even if the effect had already
// written part of one.
const char* CVSTPreset::GetName() const
{
    m_name[0] = 0;
    bool threw = false;
    SafeDispatch(m_effect, Vst2::effGetProgramNameIndexed, m_index, 0, m_name, 0.0f, &threw);
    m_name[sizeof m_name - 1] = 0;
    if (threw)
        m_name[0] = 0;
    return m_name;
}

bool CVSTPreset::Load()
{
    // The presets are built from the program count at opening, so the index is checked against the
    // count the effect reports now. If it has dropped from 8 to 4, presets 4 to 7 refuse to load.
    if (!m_effect || m_index >= m_effect->numPrograms)
        return false;
    bool threw = false;
    // effSetProgram takes the program number in the value argument; the index argument stays 0.
    SafeDispatch(m_effect, Vst2::effSetProgram, 0, m_index, nullptr, 0.0f, &threw);
    return !threw;
}

// Entry point for calls from the effect, which can arrive before the adapter is complete or after
// it has let go of the effect. Cases that need the adapter therefore check for it and fall back to
// a fixed answer. The float argument is ignored: an automation report only notifies, and listeners
// read the value from the parameter.
Vst2::VstIntPtr HostCallback(Vst2::AEffect* effect, int32_t opcode, int32_t index, Vst2::VstIntPtr value,
                             void* ptr, float)
{
    CVSTPluginAdapter* adapter = AdapterOf(effect);
    // effOpen is sent while m_processor is still being initialised, so an effect can call back
    // when an adapter is already attached but there is no processor to ask. Until the constructor
    // body sets the flag, the effect is told a sample rate of 44100 and a block size of 512.
    const bool ready = adapter && adapter->IsReady();
    // The index comes from the effect, so it is checked against the parameter count before
    // GetParam, which indexes its vector without a check. With 10 parameters, -1 and 10 both give
    // null and the report is dropped.
    auto param = [&]() -> CVSTHostParamAdapter* {
        if (!ready || index < 0 || index >= adapter->GetProcessor().GetParams().GetCount())
            return nullptr;
        return &adapter->GetProcessor().GetParams().GetParam(index);
    };
    switch (opcode) {
    case Vst2::audioMasterAutomate:
        if (CVSTHostParamAdapter* p = param())
            p->OnAutomate();
        return 0;
    case Vst2::audioMasterVersion:
        return 2400;
    // Answered without the adapter, because a shell effect asks which of its plug-ins to create
    // while it is being created, before resvd1 has been set.
    case Vst2::audioMasterCurrentId:
        return GetShellPluginIDBeingCreated();
    case Vst2::audioMasterGetTime:
        if (!ready)
            return 0;
        // The request itself marks the effect as one that wants time information, and the mark is
        // set before the pointer is fetched. The pointer goes back to the effect as an integer.
        adapter->GetProcessor().SetWantsTimeInfo();
        return Vst2::VstIntPtr(reinterpret_cast<intptr_t>(adapter->GetProcessor().GetTimeInfo()));
    case Vst2::audioMasterProcessEvents:
        if (!ready)
            return 0;
        return adapter->GetProcessor().OnPluginEvents(static_cast<const Vst2::VstEvents*>(ptr)) ? 1 : 0;
    case Vst2::audioMasterSizeWindow:
        if (ready && adapter->GetEditorAdapter()) {
            // An effect that sizes its window itself needs no rect polling, so polling stops
            // before the new size is passed on. The width comes in index and the height in value,
            // which can be wider than int: 5000000000 is clamped to 2147483647 and -5 to 0.
            adapter->GetEditorAdapter()->StopRectPolling();
            adapter->GetEditorAdapter()->OnPluginSizeWindow(
                index, int(std::clamp<Vst2::VstIntPtr>(value, 0, INT32_MAX)));
        }
        return 1;
    case Vst2::audioMasterGetSampleRate: {
        if (!ready)
            return 44100;
        // The range is tested before the conversion because turning an out-of-range float into an
        // integer is undefined. A NaN fails both comparisons and so also answers 0.
        const float rate = float(adapter->GetProcessor().GetSampleRate());
        return rate > 0.0f && rate < 2147483647.0f ? Vst2::VstIntPtr(rate) : 0;
    }
    case Vst2::audioMasterGetBlockSize:
        return ready ? std::max(adapter->GetProcessor().GetHostBlockSize(), 0) : 512;
    case Vst2::audioMasterGetCurrentProcessLevel:
        return ready ? adapter->GetProcessor().GetProcessLevel() : 0;
    case Vst2::audioMasterGetVendorString:
        CopyHostString(ptr, kHostVendor);
        return 0;
    case Vst2::audioMasterGetProductString:
        CopyHostString(ptr, kHostProduct);
        return 0;
    case Vst2::audioMasterGetVendorVersion:
        return 1000;
    case Vst2::audioMasterCanDo: {
        if (!ptr)
            return 0;
        const char* asked = static_cast<const char*>(ptr);
        for (const char* text : kHostCanDo) {
            if (std::strcmp(asked, text) != 0)
                continue;
            // Merely asking about sizeWindow is taken as a sign that the effect will report its
            // own sizes, so polling stops here as well as on the first real request.
            if (std::strcmp(text, "sizeWindow") == 0 && ready && adapter->GetEditorAdapter())
                adapter->GetEditorAdapter()->StopRectPolling();
            return 1;
        }
        return 0;
    }
    case Vst2::audioMasterGetLanguage:
        return Vst2::kVstLangEnglish;
    case Vst2::audioMasterBeginEdit:
        if (CVSTHostParamAdapter* p = param())
            p->OnBeginEdit();
        return 0;
    case Vst2::audioMasterEndEdit:
        if (CVSTHostParamAdapter* p = param())
            p->OnEndEdit();
        return 0;
    default:
        return 0;
    }
}

// The comma expression that initialises m_processor fixes the order of opening: name the fault
// log, store this adapter in resvd1, send effOpen, and only then build the processor from the
// opened effect. A callback or a throw during effOpen can thus already find this object. It relies
// on m_faults being constructed before m_processor, so their declaration order must not be
// swapped. The effect must not be null, as it is dereferenced at once.
CVSTPluginAdapter::CVSTPluginAdapter(Vst2::AEffect* effect, PluginHost::ModuleHandle module,
                                     const char* title)
    : m_productInfo("", "", "", "", "", 13, ""), m_module(module), m_effect(effect),
      m_processor((m_faults.SetPluginName(title), effect->resvd1 = reinterpret_cast<Vst2::VstIntPtr>(this),
                   effect->resvd2 = 0, SafeDispatch(effect, Vst2::effOpen), effect),
                  &HostCallback),
      m_presetFile(effect)
{
    // From here on HostCallback may use the processor, which is now fully built.
    m_ready = true;
    // A throw while the effect opens fails the load (CreateVSTPlugin reads the fault log).
    if (m_faults.GetCount() > 0)
        return;
    Core::CCharString name = AskText(effect, Vst2::effGetEffectName);
    // The title given by the caller stands in for an effect that reports no name. The log then
    // takes over whichever name was chosen, so later faults carry it.
    m_productInfo.SetName(name.IsEmpty() ? (title ? title : "") : name.GetString());
    m_faults.SetPluginName(m_productInfo.GetName());
    Core::CCharString vendor = AskText(effect, Vst2::effGetVendorString);
    m_productInfo.SetCopyright(vendor.GetString());
    m_productInfo.SetVendor(vendor.GetString());
    m_productInfo.SetDescription(AskText(effect, Vst2::effGetProductString).GetString());
    const Vst2::VstIntPtr category = SafeDispatch(effect, Vst2::effGetPlugCategory);
    // A throw in one of the questions above ends the set-up early: the product type stays 13,
    // there is no editor and no preset, and m_opened is not set.
    if (m_faults.GetCount() > 0)
        return;
    // The synth flag wins over the reported category: an effect that sets it but calls itself
    // kPlugCatEffect becomes 1, not 0.
    m_productInfo.SetProductType((effect->flags & Vst2::effFlagsIsSynth) ? 1
                                                                         : CategoryToProductType(category));
    if (effect->flags & Vst2::effFlagsHasEditor)
        m_editor = std::make_unique<CVSTEditorAdapter>(effect);
    // The count comes from the effect, so a negative one becomes 0 and a huge one is capped before
    // presets are allocated for it.
    const int programs = std::clamp(effect->numPrograms, 0, VSTLimits::kMaxParamsOrPrograms);
    for (int i = 0; i < programs; ++i)
        m_presets.items.push_back(std::make_unique<CVSTPreset>(effect, i));
    // Only a construction without a single fault counts as opened. The destructor uses this to
    // choose between reporting tear-down faults and leaving the log as the failed open filled it.
    m_opened = m_faults.GetCount() == 0;
}

CVSTPluginAdapter::~CVSTPluginAdapter()
{
    // An opened effect's tear-down is logged apart and reported once its module is released; after
    // a failed open the load error already names the throw.
    if (m_opened)
        m_faults.Clear();
    // The editor closes while resvd1 still leads to this adapter, so calls the effect makes during
    // the closing are still answered. Clearing the field afterwards cuts the effect off before the
    // editor object goes and effClose runs.
    if (m_editor)
        m_editor->Close();
    m_effect->resvd1 = 0;
    m_editor.reset();
    PluginHost::CallPlugin(&m_faults, "effClose", Vst2::VstIntPtr(0), [&] {
        return m_effect->dispatcher(m_effect, Vst2::effClose, 0, 0, nullptr, 0.0f);
    });
    // The effect's code lives in this module, so it can be released only after effClose has
    // returned. Members such as m_processor are destroyed after this body, so their destructors
    // must not call the effect.
    PluginHost::ReleasePluginModule(m_module);
    if (m_opened)
        PluginHost::ReportTeardownFault(m_faults);
}

bool CVSTPluginAdapter::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    Vst2::AEffect* effect = m_effect;
    // A throw while the effect gives its state fails the save.
    auto& faults = const_cast<PluginHost::CPluginFaultLog&>(m_faults);
    // Not every call reports a throw through the flag: GetValue on a parameter has no way to.
    // Comparing the log's count at the end catches those as well.
    const int faultsBefore = faults.GetCount();
    bool threw = false;
    // The write stands to the left of "&& ok" here and below, so later keys are still written
    // after one has failed, and the failure is still remembered.
    bool ok = stream.WriteInt("version", 2);
    ok = stream.WriteBool("bypassed", m_processor.IsBypassed()) && ok;
    ok = stream.WriteInt("uniqueID", effect->uniqueID) && ok;
    if (effect->flags & Vst2::effFlagsProgramChunks) {
        void* data = nullptr;
        // Index 0 asks for the whole bank rather than the current program; DeSerializeFrom passes
        // the same 0 when it restores a version 2 record. The block stays the effect's own, so it
        // is written out and not freed here.
        const Vst2::VstIntPtr size = SafeDispatch(effect, Vst2::effGetChunk, 0, 0, &data, 0.0f, &threw);
        // An empty chunk is written as one; a size no block can have, or bytes missing, is not,
        // nor one the state could not carry (told): it is not copied to be refused later.
        if (threw)
            ok = false;
        else if (size == 0)
            ok = stream.WriteData("chunk", "", 0) && ok;
        else if (size > 0 && uint64_t(size) > uint64_t(PluginHost::GetMaxHostedChunkSize())) {
            PluginHost::WarnHostedChunkTooLarge(uint64_t(size));
            ok = false;
        } else if (size > 0 && data)
            ok = stream.WriteData("chunk", data, size_t(size)) && ok;
        else
            ok = false;
    } else {
        // An effect without chunks is saved as its parameter values under numbered keys: three
        // parameters give p0, p1 and p2.
        auto& params = const_cast<CVSTAudioProcessor&>(m_processor).GetParams();
        for (int i = 0; i < params.GetCount(); ++i) {
            const std::string key = "p" + std::to_string(i);
            ok = stream.WriteDouble(key.c_str(), params.GetParam(i).GetValue()) && ok;
        }
    }
    const int32_t program = int32_t(SafeDispatch(effect, Vst2::effGetProgram, 0, 0, nullptr, 0.0f, &threw));
    ok = stream.WriteInt("programNumber", program) && ok;
    char name[96] = {};
    SafeDispatch(effect, Vst2::effGetProgramName, 0, 0, name, 0.0f, &threw);
    name[95] = 0;
    // A name whose "ü" is the single byte FC, such as "Flüte" in Windows-1252, grows from 5 bytes
    // to 6 when made valid. The two texts then differ and the original 5 bytes are stored too. A
    // name that was valid UTF-8 stays equal and gets no second key.
    Core::CCharString programName(name);
    MakeValidUTF8(programName);
    ok = stream.WriteString("programName", programName.GetString()) && ok;
    // A name that is not UTF-8 (older effects keep Windows-1252) goes back to the effect as it
    // gave it: its own bytes are kept beside the readable form.
    if (std::strcmp(programName.GetString(), name) != 0)
        ok = stream.WriteData(kProgramNameBytesKey, name, std::strlen(name)) && ok;
    return ok && !threw && faults.GetCount() == faultsBefore;
}

bool CVSTPluginAdapter::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    Vst2::AEffect* effect = m_effect;
    const bool incremental = stream.IsIncremental();
    // An incremental record may leave the version out and is then read by the rules of the last
    // record loaded. A complete record without one counts as version 1.
    int32_t version = m_stateVersion;
    if (!stream.ReadInt("version", &version) && !incremental)
        version = 1;
    m_stateVersion = version;
    bool bypassed = m_processor.IsBypassed();
    const bool hasBypass = stream.ReadBool("bypassed", &bypassed);
    if (hasBypass)
        m_processor.SetBypass(bypassed);
    // A record of another plug-in changes nothing but the bypass.
    int32_t uniqueID = effect->uniqueID;
    const bool hasID = stream.ReadInt("uniqueID", &uniqueID);
    if (hasID && uniqueID != effect->uniqueID)
        return false;
    // After a throw the effect is asked nothing more and the load fails.
    const int faultsBefore = m_faults.GetCount();
    bool threw = false;
    // Stays true for an effect that does not use chunks, so that the missing key does not fail its
    // load at the end.
    bool hasChunk = true;
    if (effect->flags & Vst2::effFlagsProgramChunks) {
        void* data = nullptr;
        size_t size = 0;
        hasChunk = stream.ReadData("chunk", &data, &size);
        // An empty chunk counts as present but is not sent to the effect. Version 1 records hold
        // the chunk of a single program, hence index 1; later ones hold a bank, hence 0.
        if (hasChunk && size > 0 && size <= INT32_MAX)
            SafeDispatch(effect, Vst2::effSetChunk, version <= 1 ? 1 : 0, Vst2::VstIntPtr(size), data, 0.0f,
                         &threw);
        Serialization::ReleaseData(data);
    }
    // The program is selected after the chunk, which may itself change the current one, and the
    // name comes last because effSetProgramName renames the program that is then current.
    if (version >= 2 && !threw) {
        int32_t program = 0;
        // A stored number is outside input and an effect may index its programs with it.
        if (stream.ReadInt("programNumber", &program) && program >= 0 && program < effect->numPrograms)
            SafeDispatch(effect, Vst2::effSetProgram, 0, program, nullptr, 0.0f, &threw);
        // The effect may write into what it is handed; give it a buffer of the usual size.
        char buffer[96] = {};
        void* bytes = nullptr;
        size_t size = 0;
        CText name;
        bool hasName = false;
        // The effect's original bytes take precedence over the readable name, which may have been
        // converted or shortened. At most 95 bytes are copied into the zeroed buffer, so it stays
        // terminated.
        if (!threw && stream.ReadData(kProgramNameBytesKey, &bytes, &size) && bytes) {
            std::memcpy(buffer, bytes, std::min(size, sizeof buffer - 1));
            hasName = true;
        } else if (!threw && stream.ReadString("programName", &name.text) && name.text) {
            std::strncpy(buffer, name.text, sizeof buffer - 1);
            hasName = true;
        }
        Serialization::ReleaseData(bytes);
        if (hasName)
            SafeDispatch(effect, Vst2::effSetProgramName, 0, 0, buffer, 0.0f, &threw);
    }
    // Parameters follow the program selection, since selecting a program can replace their values.
    if (!(effect->flags & Vst2::effFlagsProgramChunks) && !threw) {
        auto& params = m_processor.GetParams();
        // SetValue returns nothing, so the fault count is what stops the loop after a throw.
        // SetValue also limits what is stored: 1.7 is applied as 1.0, and a NaN leaves the
        // parameter as it was.
        for (int i = 0; i < params.GetCount() && m_faults.GetCount() == faultsBefore; ++i) {
            const std::string key = "p" + std::to_string(i);
            double value = 0.0;
            if (stream.ReadDouble(key.c_str(), &value))
                params.GetParam(i).SetValue(value);
            else
                params.GetParam(i).SetValue(params.GetParam(i).GetInfo().GetDefault());
        }
    }
    if (threw || m_faults.GetCount() != faultsBefore)
        return false;
    // A complete record must have had the bypass, the ID and, for a chunk effect, the chunk. A
    // missing program number or name does not fail the load.
    return (hasBypass && hasID && hasChunk) || incremental;
}

bool CVSTStateData::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // In the order the effect's own record has its keys (parameters by number), so that a record
    // kept for a missing effect is saved as it was written; any other key after them, by name.
    std::vector<std::string> order = {"version", "bypassed", "uniqueID", "chunk"};
    // Stops at the first gap: with p0, p1 and p3 kept, only p0 and p1 are listed here, and p3 is
    // written by the last loop.
    for (int i = 0; m_data.HasValue(("p" + std::to_string(i)).c_str()); ++i)
        order.push_back("p" + std::to_string(i));
    for (const char* key : {"programNumber", "programName", kProgramNameBytesKey})
        order.emplace_back(key);
    // Keys that are not in the record have no buffer and are skipped, so the list may name more
    // than was kept. It also tells the last loop which keys are already written.
    for (const std::string& name : order)
        if (const Serialization::CDataBuffer* buffer = m_data.GetBuffer(name.c_str()))
            buffer->WriteTo(stream, name.c_str());
    for (const char* name : m_data.GetSortedNames())
        if (std::find(order.begin(), order.end(), name) == order.end())
            m_data.GetBuffer(name)->WriteTo(stream, name);
    return true;
}

bool CVSTStateData::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    // A complete record replaces the one kept: no key of the record before may survive it and
    // reach the next save or the effect once it is found again.
    if (!incremental)
        m_data.Clear();
    // Only an incremental record can still find a kept version here, since a complete one has just
    // cleared the data. Otherwise 2 is assumed, so the program keys are looked for.
    int32_t version = 2;
    if (m_data.HasValue("version"))
        m_data.ReadInt("version", &version);
    // Mirrors one integer key from the stream into the kept data. An absent key is removed for a
    // complete record but left alone for an incremental one, which changes only what it contains.
    auto copyInt = [&](const char* key, int32_t& value) {
        const bool present = stream.ReadInt(key, &value);
        if (present)
            m_data.WriteInt(key, value);
        else if (!incremental)
            m_data.Remove(key);
        return present;
    };
    const bool hasVersion = copyInt("version", version);
    bool bypassed = false;
    const bool hasBypass = stream.ReadBool("bypassed", &bypassed);
    if (hasBypass)
        m_data.WriteBool("bypassed", bypassed);
    else if (!incremental)
        m_data.Remove("bypassed");
    int32_t uniqueID = 0;
    const bool hasID = copyInt("uniqueID", uniqueID);
    void* chunk = nullptr;
    size_t chunkSize = 0;
    const bool hasChunk = stream.ReadData("chunk", &chunk, &chunkSize);
    if (hasChunk)
        m_data.WriteData("chunk", chunk, chunkSize);
    else if (!incremental)
        m_data.Remove("chunk");
    Serialization::ReleaseData(chunk);
    // These stay true for a version 1 record, which has no program number or name and must not
    // fail for lacking them.
    bool hasProgram = true;
    bool hasName = true;
    if (version > 1) {
        int32_t program = 0;
        hasProgram = copyInt("programNumber", program);
        CText name;
        hasName = stream.ReadString("programName", &name.text);
        if (hasName)
            m_data.WriteString("programName", name.text);
        else if (!incremental)
            m_data.Remove("programName");
        void* bytes = nullptr;
        size_t size = 0;
        if (stream.ReadData(kProgramNameBytesKey, &bytes, &size))
            m_data.WriteData(kProgramNameBytesKey, bytes, size);
        else if (!incremental)
            m_data.Remove(kProgramNameBytesKey);
        Serialization::ReleaseData(bytes);
    }
    if (!hasChunk) {
        // The number of parameters is not known without the effect, so keys are read upwards until
        // one is missing, within the fixed limit. A record with p0 and p1 ends the loop at p2.
        for (int i = 0; i < VSTLimits::kMaxParamsOrPrograms; ++i) {
            const std::string key = "p" + std::to_string(i);
            double value = 0.0;
            if (!stream.ReadDouble(key.c_str(), &value)) {
                if (!incremental)
                    m_data.Remove(key.c_str());
                break;
            }
            m_data.WriteDouble(key.c_str(), value);
        }
    }
    // Neither a chunk nor parameters are required here: which of them a record should have depends
    // on the effect's flags, which are not at hand.
    return (hasVersion && hasBypass && hasID && (version <= 1 || (hasProgram && hasName))) || incremental;
}

} // namespace Orlo::Audio::VSTHost
