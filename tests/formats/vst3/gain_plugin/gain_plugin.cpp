// A small gain effect built on our VST 3 declarations, used as the plug-in under test by the host
// library and the render tool. Parameters: Bypass, Gain (dB), Mode (Clean, Invert, Transport) and
// the read-only output Level. In Transport mode the output carries what the host reports: the
// musical position on channel 0 and tempo / 1000 on channel 1 while playing.
// The module announces several audio classes over the same processing (see kClasses): one with a
// separate controller class reached through getControllerClassId and connection points, one that
// hands out a controller object of its own through queryInterface (getControllerClassId answers
// kNotImplemented), one single object that is component and controller at once, one with a root
// unit program list, MIDI mapping and an event input, and four bus layouts for a host's I/O probe
// (one of them with latency).
// With ORLO_TEST_VST3_JOURNAL naming a file when the module is entered, the module appends its
// lifecycle calls to it, one a line, and every controller call made off the thread that created
// the controller (tests read it through vst3_journal.h). With ORLO_TEST_VST3_THROW naming a call
// then ("component.getState", "controller.connect", "ModuleEntry", "GetPluginFactory",
// "factory.release", "ModuleExit"), that call throws each time it is made ("factory.release(last)":
// only the release that frees the factory). With
// ORLO_TEST_VST3_BARE_CLASSES set when the factory is made, its classes carry no sub-categories
// and no vendor.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "formats/vst3/component_interfaces.h"
#include "formats/vst3/controller_interfaces.h"
#include "formats/vst3/host_interfaces.h"
#include "formats/vst3/plugin_factory.h"
#include "formats/vst3/string128.h"
#include "formats/vst3/unknown_impl.h"
#include "tests/formats/vst3/gain_plugin/gain_fault.h"
#include "tests/formats/vst3/gain_plugin/gain_view.h"

using namespace Orlo::VST3;
using Orlo::Test::kGainFault;

namespace {

// The ids differ only in their last word. The two controller ids appear both in
// getControllerClassId and in BuildFactory's registrations, so a host can create the controller a
// component names only while both places use the same constant.
constexpr Uid kComponentCid = Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000001);
constexpr Uid kControllerCid = Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000002);
constexpr Uid kJointCid = Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000003);
constexpr Uid kProgramsControllerCid = Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000006);

// The ids double as indexes into Values::normalized and as parameter indexes in getParameterInfo,
// so they must stay dense from 0. kProgramId equals kParamCount on purpose: a count of 4 leaves
// the program parameter out and a count of 5 takes it in.
enum : ParamID
{
    kBypassId = 0,
    kGainId = 1,
    kModeId = 2,
    kLevelId = 3,
    kProgramId = 4,
    kParamCount = 4
};
// The numbers are the item indexes ModeOf returns, and they index kModeNames too, so a new mode
// needs a name there and a higher step count in ModeOf, the conversions and getParameterInfo.
enum Mode { kClean = 0, kInvert = 1, kTransport = 2 };
constexpr const char* kModeNames[] = {"Clean", "Invert", "Transport"};
constexpr double kMinGain = -24.0;
constexpr double kMaxGain = 24.0;
// Upper bound, 65536 bytes, on the length a state blob may announce; ReadState checks it before
// allocating.
constexpr int32 kMaxStateBytes = 1 << 16;

// The root unit's program list of the class with programs: its id, and each program's name and
// gain. The last program's name cannot be read.
constexpr ProgramListID kProgramListId = 1;
constexpr const char* kProgramNames[] = {"Unity", "Loud", nullptr};
// Decibels, in the order of kProgramNames; both arrays need kProgramCount entries because ItemOf's
// result indexes them directly.
constexpr double kProgramGains[] = {0.0, 12.0, -12.0};
constexpr int32 kProgramCount = 3;
constexpr UnitID kChannelTwoUnit = 1; // a unit without programs, reached by MIDI channel 2
constexpr CtrlNumber kVolumeController = 7;

// Whether a host has made the plug-in: a controller holds its component handler.
std::atomic<bool> s_made{false};

// The calls that throw in the ThrowsLater variant once the plug-in is made.
void ThrowIfLater(const char* call)
{
    // s_made belongs to the whole module: a handler set on one controller arms these calls for
    // every instance, and a null handler disarms them. Calls made before any handler is set go
    // through.
    if (kGainFault != ORLO_FAULT_THROWS_LATER || !s_made)
        return;
    // The names carry no class prefix, so getState matches whether the component or the controller
    // passes it.
    for (const char* later :
         {"getParamStringByValue", "getParamValueByString", "setParamNormalized", "getState", "setState"})
        if (std::strcmp(call, later) == 0)
            throw std::runtime_error(std::string(call) + " fails");
}

// The test journal (see the top of the file).
std::mutex s_journalLock;
// Guarded by s_journalLock and set in ModuleEntry; an empty path turns the journal off.
std::string s_journalPath;

// Also guarded by s_journalLock; empty when no call is asked to throw.
std::string s_throwingCall;
std::atomic<bool> s_processThrows{false}; // "component.process"

// The whole name must match, including the class prefix and any suffix: "component.setActive" does
// not stop "component.setActive(0)". The guard is released as the exception unwinds, so later
// calls can still take the lock.
void ThrowIfAsked(const std::string& call)
{
    std::lock_guard<std::mutex> guard(s_journalLock);
    if (!s_throwingCall.empty() && call == s_throwingCall)
        throw std::runtime_error(call + " fails on purpose");
}

// The file is opened in append mode and closed again for each line, so a line is already on disk
// if the next call throws or ends the process. The lock keeps lines from different threads whole.
// If the file cannot be opened the line is dropped and the call under test goes on.
void Journal(const std::string& line)
{
    std::lock_guard<std::mutex> guard(s_journalLock);
    if (s_journalPath.empty())
        return;
    if (FILE* file = std::fopen(s_journalPath.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Texts handed to the host. With unterminated texts every field is filled to its end without a
// terminator (a UTF-16 field ends in half a surrogate pair); a class's category stays readable.
void Title(const char* text, String128 target)
{
    if (kGainFault != ORLO_FAULT_UNTERMINATED) {
        CopyTitle(text, target);
        return;
    }
    // The end of std::fill is exclusive, so units 0 to 126 get the letter and unit 127, the last
    // of the 128, gets the surrogate. No zero is left for a reader to stop at.
    std::fill(target, target + 127, TChar(u'W'));
    target[127] = TChar(0xD800);
}

// The size must be that of the whole field, since the unterminated variant overwrites all of it
// and ignores the text, even an empty one.
void Ascii(char8* target, int size, const char* text)
{
    if (kGainFault == ORLO_FAULT_UNTERMINATED)
        std::memset(target, 'N', size_t(size));
    else
        CopyAscii(target, size, text);
}

// The item of a list parameter with steps + 1 items.
int ItemOf(double normalized, int steps)
{
    // Adding 0.5 before the cast rounds to the nearest item. With 2 steps, 0.24 gives 0.98 and so
    // item 0, 0.25 gives 1.0 and item 1, and 1.0 gives item 2. The clamp keeps slightly
    // out-of-range values usable as array indexes.
    return std::clamp(static_cast<int>(normalized * steps + 0.5), 0, steps);
}

// Two steps separate the three modes, so the result can index kModeNames.
int ModeOf(double normalized)
{
    return ItemOf(normalized, 2);
}

// Declared ahead because ProgramGain needs it before its definition.
double ToNormalized(ParamID id, double plain);

// Turns a program value into the normalized Gain it stands for. A value of 0.5 is item 1, whose 12
// dB becomes (12 + 24) / 48 = 0.75. Controller and component both use it, so a program change
// leaves them with the same Gain.
double ProgramGain(double normalized)
{
    return ToNormalized(kGainId, kProgramGains[ItemOf(normalized, kProgramCount - 1)]);
}

double ToPlain(ParamID id, double normalized)
{
    switch (id) {
    case kGainId: return kMinGain + normalized * (kMaxGain - kMinGain);
    case kModeId: return ModeOf(normalized);
    case kProgramId:
        return ItemOf(normalized, kProgramCount - 1);
    case kBypassId: return normalized >= 0.5 ? 1.0 : 0.0;
    default: return normalized;
    }
}

// The inverse of ToPlain, but clamped to 0..1 so that a typed value beyond the range lands on its
// end: 6 dB gives 30 / 48 = 0.625, 30 dB gives 1.0. List values are not rounded here; ItemOf
// rounds them when they are read.
double ToNormalized(ParamID id, double plain)
{
    switch (id) {
    case kGainId: return std::clamp((plain - kMinGain) / (kMaxGain - kMinGain), 0.0, 1.0);
    case kModeId: return std::clamp(plain, 0.0, 2.0) / 2.0;
    case kProgramId:
        return std::clamp(plain, 0.0, double(kProgramCount - 1)) / (kProgramCount - 1);
    default: return std::clamp(plain, 0.0, 1.0);
    }
}

std::string ToText(ParamID id, double normalized)
{
    // Returning this local array is fine because the return type is std::string, which copies the
    // characters before the array goes away.
    char text[64];
    switch (id) {
    case kBypassId: return normalized >= 0.5 ? "On" : "Off";
    case kModeId: return kModeNames[ModeOf(normalized)];
    case kGainId: std::snprintf(text, sizeof(text), "%.1f", ToPlain(id, normalized)); return text;
    case kProgramId: {
        const int program = ItemOf(normalized, kProgramCount - 1);
        if (kProgramNames[program])
            return kProgramNames[program];
        // Reached for the program whose name is null: item 2 reads "Program 3", counting from one.
        // This is the same program for which getProgramName fails, so a host can still get a text
        // for it from the parameter.
        std::snprintf(text, sizeof(text), "Program %d", program + 1);
        return text;
    }
    default: std::snprintf(text, sizeof(text), "%.3f", normalized); return text;
    }
}

// Reads Bypass ("Off", "On") and Gain (a number, optionally followed by "dB"). Like many plug-ins
// it shows Mode's item names but does not read them back: hosts fall back on matching the texts.
bool FromText(ParamID id, const std::string& text, double& normalized)
{
    // The output is written only when the text is accepted, so a refused text leaves the caller's
    // value as it was.
    if (id == kBypassId) {
        for (int i = 0; i < 2; ++i)
            if (strcasecmp(i ? "On" : "Off", text.c_str()) == 0) {
                normalized = i;
                return true;
            }
        return false;
    }
    if (id != kGainId)
        return false;
    // strtod leaves end just past the number, and end still at the start means there was none. For
    // "6 dB" it stops at the space, the loop skips it, and the rest matches "dB" in either case,
    // giving 0.625. Other trailing text is refused.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    while (*end == ' ')
        ++end;
    if (*end && strcasecmp(end, "dB") != 0)
        return false;
    normalized = ToNormalized(id, value);
    return true;
}

// The values a component keeps, shared by its state blob and its controller.
struct Values
{
    // The array has room for the program value even when the parameter does not exist, so
    // kProgramId is a valid index in every instance. Gain starts at 0.5, which is 0 dB.
    double normalized[kParamCount + 1] = {0.0, 0.5, 0.0, 0.0, 0.0};
    bool programs = false; // the program parameter exists and is saved
};

// Writes one key=value line per saved parameter; the defaults give "bypass=0", "gain=0.5" and
// "mode=0". Level is left out because it is an output measured in process.
std::string WriteStateText(const Values& values)
{
    std::ostringstream text;
    // Seventeen significant digits are enough for a double to read back as exactly the same value.
    text.precision(17);
    text << "bypass=" << values.normalized[kBypassId] << "\ngain=" << values.normalized[kGainId]
         << "\nmode=" << values.normalized[kModeId] << "\n";
    if (values.programs)
        text << "program=" << values.normalized[kProgramId] << "\n";
    return text.str();
}

// Parses into a copy and assigns it only after the last line, so a refused text changes nothing. A
// key that is absent keeps its current value, while an unknown key refuses the whole text.
bool ReadStateText(const std::string& text, Values& values)
{
    Values read = values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = line.substr(0, equals);
        const double value = std::strtod(line.c_str() + equals + 1, nullptr);
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // along with values outside 0..1.
        if (!(value >= 0.0 && value <= 1.0))
            return false;
        if (key == "bypass")
            read.normalized[kBypassId] = value;
        else if (key == "gain")
            read.normalized[kGainId] = value;
        else if (key == "mode")
            read.normalized[kModeId] = value;
        else if (key == "program" && read.programs)
            read.normalized[kProgramId] = value;
        else
            return false;
    }
    values = read;
    return true;
}

// State blob: int32 length (text + NUL), the text, a NUL.
tresult WriteState(IBStream* stream, const Values& values)
{
    if (!stream)
        return kInvalidArgument;
    std::string text = WriteStateText(values);
    // The default text has 25 characters, so its length field says 26. The extra byte written
    // below is the terminator std::string keeps just after its characters.
    int32 length = static_cast<int32>(text.size() + 1);
    int32 written = 0;
    // The result code and the byte count are both checked, so a stream that accepts only part of
    // the data counts as a failure. The length goes out in the machine's own byte order, as
    // ReadState expects.
    if (stream->write(&length, 4, &written) != kResultOk || written != 4)
        return kResultFalse;
    if (stream->write(text.data(), length, &written) != kResultOk || written != length)
        return kResultFalse;
    return kResultOk;
}

// Reads what WriteState wrote. Each failure, from a short read to a refused line, returns
// kInvalidArgument and leaves the values untouched, because ReadStateText alone assigns them, as
// its last step.
tresult ReadState(IBStream* stream, Values& values)
{
    if (!stream)
        return kInvalidArgument;
    int32 length = 0;
    int32 read = 0;
    // The length has to be between 1 and kMaxStateBytes before it sizes the string; a negative one
    // would become a huge size_t.
    if (stream->read(&length, 4, &read) != kResultOk || read != 4 || length <= 0 || length > kMaxStateBytes)
        return kInvalidArgument;
    std::string text(static_cast<size_t>(length), '\0');
    if (stream->read(text.data(), length, &read) != kResultOk || read != length)
        return kInvalidArgument;
    // Cuts the text at its first NUL, which drops the terminator counted in the length. Without
    // this the last line would be a lone NUL, which is neither empty nor a key, and every blob
    // would be refused.
    text.resize(strnlen(text.c_str(), text.size()));
    return ReadStateText(text, values) ? kResultOk : kInvalidArgument;
}

// The connection between a component and its separate controller; messages are not used.
class CPeer : public IConnectionPoint
{
public:
    // Called comes before any change, so a connect that is asked to throw leaves the earlier peer
    // in place. A second connect replaces the first.
    tresult connect(IConnectionPoint* other) override
    {
        Called("connect", true);
        if (!other)
            return kInvalidArgument;
        m_peer = TPtr<IConnectionPoint>::Share(other);
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint* other) override
    {
        Called("disconnect", true);
        // The peer must be the very pointer given to connect. Null is tested on its own because an
        // unconnected object has a null peer, and the comparison alone would then accept it.
        if (!other || other != m_peer.Get())
            return kResultFalse;
        m_peer.Reset();
        return kResultOk;
    }
    tresult notify(IMessage* /*message*/) override
    {
        Called("notify", false);
        return kResultOk;
    }

protected:
    // Protected and not virtual, so nobody can delete an object through a CPeer pointer; the
    // derived class governs its own lifetime.
    ~CPeer() = default;
    // Every call of the object, for the journal; lifecycle calls are always written.
    virtual void Called(const char* name, bool lifecycle) = 0;

private:
    TPtr<IConnectionPoint> m_peer;
};

// The parameter side of the plug-in. It keeps its own Values, apart from the component's, and the
// host brings them into line through setComponentState and setParamNormalized. The interface calls
// after queryInterface pass through Called first, so a requested throw happens before any state
// changes.
class CGainController final : public TUnknownImpl<IEditController, IMidiMapping, IUnitInfo, CPeer>
{
public:
    // With programs: a program parameter in the root unit with its program list, the volume
    // controller and pitch bend mapped to Gain, and units for MIDI channels 1 and 2.
    explicit CGainController(bool programs = false) : m_programs(programs) { m_values.programs = programs; }

    // The class lists IMidiMapping and IUnitInfo among its bases for both kinds of controller, so
    // the base lookup would offer them every time. They are hidden here when there are no
    // programs, with the output pointer cleared as for an unknown interface.
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (!m_programs && obj && iid && (IMidiMapping::iid.Equals(iid) || IUnitInfo::iid.Equals(iid))) {
            *obj = nullptr;
            return kNoInterface;
        }
        return TUnknownImpl::queryInterface(iid, obj);
    }
    // IPluginBase
    tresult initialize(FUnknown* /*context*/) override
    {
        Called("initialize", true);
        return kGainFault == ORLO_FAULT_CONTROLLER_INIT ? kResultFalse : kResultOk;
    }
    tresult terminate() override
    {
        Called("terminate", true);
        // Lets go of the host's handler, so the controller keeps no hold on it after terminate.
        // s_made is not changed here; that is left to setComponentHandler.
        m_handler.Reset();
        return kResultOk;
    }
    // IMidiMapping
    tresult getMidiControllerAssignment(int32 busIndex, int16 /*channel*/, CtrlNumber number,
                                        ParamID& id) override
    {
        Called("getMidiControllerAssignment", false);
        // Controller 7 and pitch bend on bus 0 map to Gain whatever the channel. For anything else
        // id is not written.
        if (busIndex != 0 || (number != kVolumeController && number != kPitchBend))
            return kResultFalse;
        id = kGainId;
        return kResultOk;
    }
    // IUnitInfo: the root unit with the program list, and a unit without programs for channel 2.
    int32 getUnitCount() override
    {
        Called("getUnitCount", false);
        return 2;
    }
    tresult getUnitInfo(int32 unitIndex, UnitInfo& info) override
    {
        Called("getUnitInfo", false);
        if (unitIndex < 0 || unitIndex > 1)
            return kResultFalse;
        std::memset(&info, 0, sizeof(info));
        // Index 0 is the root with the program list; index 1 is its child without one, whose id
        // getUnitByBus reports for the second channel.
        info.id = unitIndex == 0 ? kRootUnitId : kChannelTwoUnit;
        info.parentUnitId = unitIndex == 0 ? kNoParentUnitId : kRootUnitId;
        Title(unitIndex == 0 ? "Root" : "Channel 2", info.name);
        info.programListId = unitIndex == 0 ? kProgramListId : kNoProgramListId;
        return kResultOk;
    }
    int32 getProgramListCount() override
    {
        Called("getProgramListCount", false);
        return 1;
    }
    tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) override
    {
        Called("getProgramListInfo", false);
        if (listIndex != 0)
            return kResultFalse;
        std::memset(&info, 0, sizeof(info));
        info.id = kProgramListId;
        Title("Factory", info.name);
        info.programCount = kProgramCount;
        return kResultOk;
    }
    tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) override
    {
        Called("getProgramName", false);
        // The last program is refused for its null name although programCount includes it, so a
        // host meets a list with one unreadable entry.
        if (listId != kProgramListId || programIndex < 0 || programIndex >= kProgramCount ||
            !kProgramNames[programIndex] || !name)
            return kResultFalse;
        Title(kProgramNames[programIndex], name);
        return kResultOk;
    }
    tresult getProgramInfo(ProgramListID, int32, CString, String128) override
    {
        Called("getProgramInfo", false);
        return kNotImplemented;
    }
    tresult hasProgramPitchNames(ProgramListID, int32) override
    {
        Called("hasProgramPitchNames", false);
        return kResultFalse;
    }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override
    {
        Called("getProgramPitchName", false);
        return kResultFalse;
    }
    UnitID getSelectedUnit() override
    {
        Called("getSelectedUnit", false);
        return kRootUnitId;
    }
    tresult selectUnit(UnitID) override
    {
        Called("selectUnit", false);
        return kResultOk;
    }
    tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                         UnitID& unitId) override
    {
        Called("getUnitByBus", false);
        // Channels count from zero here, so channel 1 is the MIDI channel 2 of the unit's name.
        // From channel 2 on there is no unit.
        if (type != kEvent || dir != kInput || busIndex != 0 || channel < 0 || channel > 1)
            return kResultFalse;
        unitId = channel == 0 ? kRootUnitId : kChannelTwoUnit;
        return kResultOk;
    }
    tresult setUnitProgramData(int32, int32, IBStream*) override
    {
        Called("setUnitProgramData", false);
        return kNotImplemented;
    }
    // IEditController
    tresult setComponentState(IBStream* state) override
    {
        // Takes the blob of the component's getState. The programs flag has to match the
        // component's: a controller made without programs would refuse the "program" line and with
        // it the whole blob.
        Called("setComponentState", true);
        return ReadState(state, m_values);
    }
    // The controller has nothing of its own to save, so both of its state calls succeed without
    // touching the stream.
    tresult setState(IBStream* /*state*/) override
    {
        Called("setState", false);
        return kResultOk;
    }
    tresult getState(IBStream* /*state*/) override
    {
        Called("getState", false);
        return kResultOk;
    }
    int32 getParameterCount() override
    {
        Called("getParameterCount", false);
        // Only the count is absurd: getParameterInfo still checks against ParamCount, so a host
        // that walks this range gets kResultFalse from the first index past the real parameters.
        return kGainFault == ORLO_FAULT_ABSURD_COUNTS ? int32(0x7FFFFFFF) : ParamCount();
    }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override
    {
        Called("getParameterInfo", false);
        if (index < 0 || index >= ParamCount())
            return kResultFalse;
        std::memset(&info, 0, sizeof(info));
        info.id = static_cast<ParamID>(index);
        // Ordered by id; the last title is reachable only with programs, since the index check
        // above stops at ParamCount.
        static constexpr const char* kTitles[] = {"Bypass", "Gain", "Mode", "Level", "Program"};
        Title(kTitles[index], info.title);
        Title(kTitles[index], info.shortTitle);
        // The common case, which Bypass and Mode extend with |=. Program and Level assign with =
        // instead and so lose the automation flag.
        info.flags = ParameterInfo::kCanAutomate;
        switch (info.id) {
        case kBypassId: info.stepCount = 1; info.flags |= ParameterInfo::kIsBypass; break;
        case kGainId:
            Title("dB", info.units);
            info.defaultNormalizedValue = 0.5;
            break;
        case kModeId: info.stepCount = 2; info.flags |= ParameterInfo::kIsList; break;
        case kProgramId:
            // The step count is one less than the number of items, 2 for three programs, and must
            // match the steps given to ItemOf or the host and the plug-in would round to different
            // items.
            info.stepCount = kProgramCount - 1;
            info.flags = ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
            info.unitId = kRootUnitId;
            break;
        default: info.flags = ParameterInfo::kIsReadOnly; break;
        }
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID id, ParamValue normalized, String128 string) override
    {
        Called("getParamStringByValue", false);
        if (id >= ParamID(ParamCount()) || !string)
            return kResultFalse;
        // The temporary string lives until the end of the full expression, so its characters stay
        // valid while Title copies them.
        Title(ToText(id, normalized).c_str(), string);
        return kResultOk;
    }
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& normalized) override
    {
        Called("getParamValueByString", false);
        if (id >= ParamID(ParamCount()) || !string)
            return kResultFalse;
        // FromText reads only Bypass and Gain, so Mode, Level and Program end in kResultFalse with
        // normalized unchanged.
        return FromText(id, ToUTF8(string), normalized) ? kResultOk : kResultFalse;
    }
    ParamValue normalizedParamToPlain(ParamID id, ParamValue normalized) override
    {
        Called("normalizedParamToPlain", false);
        // The id is not checked here or in the inverse below; an id without a case of its own
        // takes the default branch of the conversion.
        return ToPlain(id, normalized);
    }
    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) override
    {
        Called("plainParamToNormalized", false);
        return ToNormalized(id, plain);
    }
    ParamValue getParamNormalized(ParamID id) override
    {
        Called("getParamNormalized", false);
        return id < ParamID(ParamCount()) ? m_values.normalized[id] : 0.0;
    }
    tresult setParamNormalized(ParamID id, ParamValue value) override
    {
        Called("setParamNormalized", false);
        if (id >= ParamID(ParamCount()))
            return kResultFalse;
        // Stored as given. With programs, setting kProgramId to 1.0 selects item 2 and moves Gain
        // to 0.25, which is -12 dB, just as the component does in ApplyChanges.
        m_values.normalized[id] = value;
        // A program sets the values it holds.
        if (id == kProgramId)
            m_values.normalized[kGainId] = ProgramGain(value);
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler* handler) override
    {
        // A null handler is journalled under its own name, so a test can tell the host's release
        // of the handler from its first setting, or ask for only one of them to throw.
        Called(handler ? "setComponentHandler" : "setComponentHandler(null)", true);
        m_handler = TPtr<IComponentHandler>::Share(handler);
        // Set after Called, so a call that throws does not count as having made the plug-in.
        s_made = handler != nullptr;
        return kResultOk;
    }
    IPlugView* createView(FIDString name) override
    {
        Called("createView", false);
        return CreateGainView(name);
    }

private:
    ~CGainController() override = default;

    int32 ParamCount() const { return m_programs ? kParamCount + 1 : kParamCount; }
    // The journal line is written before either throw, so a failing lifecycle call still shows up
    // in it. Other calls are written only from a foreign thread, for instance as "off the main
    // thread: controller.getParameterCount".
    void Called(const char* name, bool lifecycle) override
    {
        const bool elsewhere = std::this_thread::get_id() != m_thread;
        if (lifecycle || elsewhere)
            Journal(std::string(elsewhere ? "off the main thread: " : "") + "controller." + name);
        ThrowIfLater(name);
        ThrowIfAsked(std::string("controller.") + name);
    }

    const bool m_programs;
    // Initialised during construction, so it holds the thread that created the controller.
    const std::thread::id m_thread = std::this_thread::get_id(); // the host's main thread
    Values m_values;
    TPtr<IComponentHandler> m_handler;
};

// What sets the module's audio classes apart (see kClasses).
enum class ControllerKind
{
    kSeparate,  // a controller class named by getControllerClassId, connected through IConnectionPoint
    kOwnObject, // a controller object of the component's own, handed out through queryInterface
    kSameObject // one object that is component and controller at once
};
enum class Layouts
{
    kMonoOrStereo, // the same channel count, 1 or 2, in and out
    kStereoOnly,
    kAny // up to 8 channels on every bus; the main buses not empty
};
// One row of kClasses. BuildFactory passes the row's address as the creation context and each
// component keeps a reference to it, so a Flavour must outlive every component made from it.
struct Flavour
{
    Uid cid;
    const char* name;
    const char* subCategories;
    ControllerKind controller;
    int32 inputBuses;
    int32 outputBuses;
    Layouts layouts;
    uint32 latency; // the audio is delayed by it
    bool programs;  // an event input and the programs controller
};

// A row added here becomes a new registered class without further code. The two layouts that read
// the first bus on both sides, kMonoOrStereo and kStereoOnly, need at least one input and one
// output bus.
constexpr Flavour kClasses[] = {
    {kComponentCid, "Test Gain", "Fx", ControllerKind::kSeparate, 1, 1, Layouts::kMonoOrStereo, 0, false},
    {kJointCid, "Test Gain Joint", "Fx", ControllerKind::kOwnObject, 1, 1, Layouts::kMonoOrStereo, 0, false},
    {Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000004), "Test Gain Single", "Fx|Dynamics",
     ControllerKind::kSameObject, 1, 1, Layouts::kMonoOrStereo, 0, false},
    {Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000005), "Test Gain Programs", "Fx|Filter",
     ControllerKind::kSeparate, 1, 1, Layouts::kMonoOrStereo, 0, true},
    {Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000007), "Test Stereo Only", "Fx|Delay",
     ControllerKind::kSeparate, 1, 1, Layouts::kStereoOnly, 7, false},
    {Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000008), "Test Any Layout", "Fx|EQ",
     ControllerKind::kSeparate, 1, 1, Layouts::kAny, 0, false},
    {Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000009), "Test Instrument", "Instrument|Synth",
     ControllerKind::kSeparate, 0, 1, Layouts::kAny, 0, false},
    {Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x0000000A), "Test Four Buses", "Spatial",
     ControllerKind::kSeparate, 2, 2, Layouts::kAny, 0, false},
};

// The processing side. A component of the kind kSameObject is its own controller: the controller
// calls go to a controller object it keeps inside.
class CGainComponent final
    : public TUnknownImpl<IComponent, IAudioProcessor, IProcessContextRequirements, CPeer, IEditController>
{
public:
    // Every bus starts out stereo, and the vector sizes fix the bus counts for the component's
    // life: setBusArrangements accepts only the same counts. The instrument's input vector is
    // empty.
    explicit CGainComponent(const Flavour& flavour)
        : m_flavour(flavour), m_in(size_t(flavour.inputBuses), SpeakerArr::kStereo),
          m_out(size_t(flavour.outputBuses), SpeakerArr::kStereo)
    {
        m_values.programs = flavour.programs;
        // A separate controller is created by the factory instead, so m_ownController stays null
        // for that kind.
        if (flavour.controller != ControllerKind::kSeparate)
            m_ownController = MakeObject<CGainController>();
    }

    tresult queryInterface(const TUID iid, void** obj) override
    {
        // The object still implements the interface; this variant merely denies it when asked.
        if (kGainFault == ORLO_FAULT_NO_PROCESSOR && obj && iid && IAudioProcessor::iid.Equals(iid)) {
            *obj = nullptr;
            return kNoInterface;
        }
        // Three outcomes: an own controller object answers for itself, a separate controller is
        // not available here, and kSameObject falls through to the base lookup, which returns the
        // component. Refusing the separate kind also keeps hosts away from the forwarding methods
        // below, which need m_ownController.
        if (obj && iid && IEditController::iid.Equals(iid)) {
            *obj = nullptr;
            if (m_flavour.controller == ControllerKind::kOwnObject)
                return m_ownController->queryInterface(iid, obj);
            if (m_flavour.controller == ControllerKind::kSeparate)
                return kNoInterface;
        }
        return TUnknownImpl::queryInterface(iid, obj);
    }

    // IPluginBase (the controller's too when it is the same object)
    tresult initialize(FUnknown* context) override
    {
        Called("initialize", true);
        if (kGainFault == ORLO_FAULT_THROWS)
            throw std::runtime_error("no component today");
        // Only the single object passes the call on, since its host sees no other object to
        // initialise. A controller handed out as an object of its own has its own initialize;
        // terminate follows the same split.
        if (m_flavour.controller == ControllerKind::kSameObject)
            m_ownController->initialize(context);
        return kGainFault == ORLO_FAULT_COMPONENT_INIT ? kResultFalse : kResultOk;
    }
    tresult terminate() override
    {
        Called("terminate", true);
        if (m_flavour.controller == ControllerKind::kSameObject)
            m_ownController->terminate();
        return kResultOk;
    }
    // IComponent
    tresult getControllerClassId(TUID classId) override
    {
        Called("getControllerClassId", false);
        // The other two kinds answer kNotImplemented, which sends the host to queryInterface for
        // the controller.
        if (m_flavour.controller != ControllerKind::kSeparate || !classId)
            return kNotImplemented;
        (m_flavour.programs ? kProgramsControllerCid : kControllerCid).CopyTo(classId);
        return kResultOk;
    }
    tresult setIoMode(IoMode /*mode*/) override { return kNotImplemented; }
    int32 getBusCount(MediaType type, BusDirection dir) override
    {
        Called("getBusCount", false);
        // Applies to every media type and direction, while getBusInfo goes on checking the real
        // number of buses.
        if (kGainFault == ORLO_FAULT_ABSURD_COUNTS)
            return 0x7FFFFFFF;
        if (type == kEvent)
            return m_flavour.programs && dir == kInput ? 1 : 0;
        return type == kAudio ? int32(Buses(dir).size()) : 0;
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        Called("getBusInfo", false);
        // Cleared before the checks, so a refused call has still overwritten the caller's struct.
        std::memset(&bus, 0, sizeof(bus));
        bus.mediaType = type;
        bus.direction = dir;
        bus.flags = BusInfo::kDefaultActive;
        if (type == kEvent && dir == kInput && index == 0 && m_flavour.programs) {
            bus.channelCount = 16;
            Title("MIDI Input", bus.name);
            return kResultOk;
        }
        // The direction is checked explicitly because Buses treats everything except kInput as
        // output.
        if (type != kAudio || (dir != kInput && dir != kOutput) || index < 0 ||
            index >= int32(Buses(dir).size()))
            return kResultFalse;
        // Follows the current arrangement, so the answer changes after a successful
        // setBusArrangements.
        bus.channelCount = SpeakerArr::GetChannelCount(Buses(dir)[size_t(index)]);
        Title(dir == kInput ? (index ? "Aux Input" : "Input") : (index ? "Aux Output" : "Output"), bus.name);
        bus.busType = index ? kAux : kMain;
        // Only the main bus starts active; the aux buses of the four-bus class report no flags.
        bus.flags = index ? 0u : uint32(BusInfo::kDefaultActive);
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    // Checks that the bus exists but keeps no record of the state: process works from the buffers
    // it is given.
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool /*state*/) override
    {
        if (type == kEvent)
            return m_flavour.programs && dir == kInput && index == 0 ? kResultOk : kResultFalse;
        return type == kAudio && index >= 0 && index < int32(Buses(dir).size()) ? kResultOk : kResultFalse;
    }
    tresult setActive(TBool state) override
    {
        Called(state ? "setActive" : "setActive(0)", false);
        m_active = state != 0;
        // Cleared on every call, so reactivating starts from silence and deactivating frees the
        // lines. They are allocated here to keep allocation out of process.
        m_delay.clear();
        // One line per output channel over all buses in order, each as long as the latency. The
        // stereo-only class gets two lines of 7 zeros. The count comes from the arrangement in
        // force now, so layouts have to be settled before activation.
        if (m_active && m_flavour.latency > 0)
            for (SpeakerArrangement arrangement : m_out)
                for (int32 c = 0; c < SpeakerArr::GetChannelCount(arrangement); ++c)
                    m_delay.emplace_back(m_flavour.latency, 0.0f);
        m_delayPosition = 0;
        return kResultOk;
    }
    tresult setState(IBStream* state) override
    {
        Called("setState", false);
        // The component's Called looks only at the requested throw, unlike the controller's, so
        // the ThrowsLater check is made separately here and in getState.
        ThrowIfLater("setState");
        return ReadState(state, m_values);
    }
    tresult getState(IBStream* state) override
    {
        Called("getState", false);
        ThrowIfLater("getState");
        return WriteState(state, m_values);
    }
    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override
    {
        Called("setBusArrangements", false);
        // The counts must equal the present ones. Null arrays are accepted only for a count of
        // zero, as for the instrument's inputs.
        if (numIns != int32(m_in.size()) || numOuts != int32(m_out.size()) || (numIns && !inputs) ||
            (numOuts && !outputs))
            return kResultFalse;
        std::vector<SpeakerArrangement> in(inputs, inputs + numIns);
        std::vector<SpeakerArrangement> out(outputs, outputs + numOuts);
        if (!Accepts(in, out))
            return kResultFalse;
        // Both sides are replaced only after Accepts has approved them together, so a refusal
        // leaves the previous arrangement in force.
        m_in = std::move(in);
        m_out = std::move(out);
        return kResultOk;
    }
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override
    {
        Called("getBusArrangement", false);
        if (index < 0 || index >= int32(Buses(dir).size()))
            return kResultFalse;
        arr = Buses(dir)[size_t(index)];
        return kResultOk;
    }
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultOk : kResultFalse; }
    uint32 getLatencySamples() override { return m_flavour.latency; }
    tresult setupProcessing(ProcessSetup& setup) override
    {
        Called("setupProcessing", false);
        if (setup.symbolicSampleSize != kSample32 || setup.maxSamplesPerBlock <= 0)
            return kResultFalse;
        // The upper bound process checks each block against. It starts at 0, so a block with
        // samples is refused until this call has succeeded.
        m_maxSamples = setup.maxSamplesPerBlock;
        return kResultOk;
    }
    tresult setProcessing(TBool state) override
    {
        Called(state ? "setProcessing" : "setProcessing(0)", false);
        return kResultOk;
    }
    tresult process(ProcessData& data) override
    {
        // Read without the journal's lock: blocks are timed by the benchmarks.
        if (s_processThrows.load(std::memory_order_relaxed))
            throw std::runtime_error("process fails on purpose");
        // Applied before the checks on block size and activity, so a flush with no samples takes
        // effect even while the component is inactive. It also means the values below already
        // include this block's changes.
        ApplyChanges(data.inputParameterChanges);
        if (data.numSamples == 0)
            return kResultOk; // a parameter flush
        // Refuses audio before setActive or beyond the announced maximum; with a maximum of 512, a
        // block of 513 returns kInvalidArgument.
        if (!m_active || data.numSamples < 0 || data.numSamples > m_maxSamples)
            return kInvalidArgument;
        if (data.numOutputs < 1 || !data.outputs)
            return kResultOk;
        const int mode = ModeOf(m_values.normalized[kModeId]);
        const bool bypass = m_values.normalized[kBypassId] >= 0.5;
        // Decibels to a linear factor: a normalized 0.75 is 12 dB and gives about 3.98, and 0.5 is
        // 0 dB and gives 1. It is worked out once, so the gain is constant within a block.
        const float gain = static_cast<float>(std::pow(10.0, ToPlain(kGainId, m_values.normalized[kGainId]) / 20.0));
        float peak = 0.0f;
        size_t line = 0; // delay line of the channel
        // Output bus b carries input bus b through the gain.
        for (int32 b = 0; b < data.numOutputs; ++b) {
            AudioBusBuffers& out = data.outputs[b];
            if (!out.channelBuffers32)
                continue;
            // An output bus without a matching input is processed with silence as its source,
            // which is how the instrument runs.
            const AudioBusBuffers* in = b < data.numInputs && data.inputs ? &data.inputs[b] : nullptr;
            out.silenceFlags = 0;
            // The line counter advances with the channel even when a null target is skipped, so
            // the following channels keep their own delay lines.
            for (int32 c = 0; c < out.numChannels; ++c, ++line) {
                float* target = out.channelBuffers32[c];
                if (!target)
                    continue;
                const float* source =
                    in && c < in->numChannels && in->channelBuffers32 ? in->channelBuffers32[c] : nullptr;
                // Bit c of the flags marks input channel c as silent; a missing source counts as
                // silent too.
                const bool silentIn = !source || (in->silenceFlags >> c) & 1;
                std::vector<float>* delay = line < m_delay.size() ? &m_delay[line] : nullptr;
                // Each channel starts from the same shared position and moves a copy of it; the
                // member itself advances once, after all channels are done.
                size_t position = m_delayPosition;
                for (int32 i = 0; i < data.numSamples; ++i) {
                    float value = source ? source[i] : 0.0f;
                    // Bypass skips the gain but not the delay below, so the reported latency holds
                    // in both states.
                    if (!bypass)
                        value = mode == kTransport ? TransportValue(data.processContext, c)
                                                   : value * (mode == kInvert ? -gain : gain);
                    if (delay) {
                        // The swap stores the new sample and takes out the one stored a full line
                        // earlier. With 7 entries, what goes in at sample 0 comes out at sample 7,
                        // and the first 7 outputs are zeros.
                        std::swap(value, (*delay)[position]);
                        position = (position + 1) % delay->size();
                    }
                    // The source sample has been read by now, so the input and output of a channel
                    // may share one buffer.
                    target[i] = value;
                    peak = std::max(peak, std::fabs(value));
                }
                // Silence times a gain is still silence, so the flag can be passed on. Transport
                // mode makes its own signal, and a delay line may still hold earlier sound, so
                // neither case may claim it.
                if (silentIn && mode != kTransport && m_delay.empty())
                    out.silenceFlags |= uint64{1} << c;
            }
        }
        // Carries the ring position into the next block: from 0, a block of 512 samples with
        // latency 7 ends at 512 % 7 = 1. Lines exist only when the latency is above zero, so the
        // modulo never divides by zero.
        if (!m_delay.empty())
            m_delayPosition = (m_delayPosition + size_t(data.numSamples)) % m_flavour.latency;
        ReportLevel(data.outputParameterChanges, peak);
        return kResultOk;
    }
    uint32 getTailSamples() override
    {
        Called("getTailSamples", false);
        return kNoTail;
    }
    // IProcessContextRequirements
    uint32 getProcessContextRequirements() override
    {
        // The three things TransportValue reads; a new use of the process context there needs its
        // flag here.
        return IProcessContextRequirements::kNeedProjectTimeMusic | IProcessContextRequirements::kNeedTempo |
               IProcessContextRequirements::kNeedTransportState;
    }
    // IEditController, reached only when the component is its own controller. Its state calls
    // are the component's (the same methods).
    tresult setComponentState(IBStream* state) override { return m_ownController->setComponentState(state); }
    int32 getParameterCount() override { return m_ownController->getParameterCount(); }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override
    {
        return m_ownController->getParameterInfo(index, info);
    }
    tresult getParamStringByValue(ParamID id, ParamValue normalized, String128 string) override
    {
        return m_ownController->getParamStringByValue(id, normalized, string);
    }
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& normalized) override
    {
        return m_ownController->getParamValueByString(id, string, normalized);
    }
    ParamValue normalizedParamToPlain(ParamID id, ParamValue normalized) override
    {
        return m_ownController->normalizedParamToPlain(id, normalized);
    }
    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) override
    {
        return m_ownController->plainParamToNormalized(id, plain);
    }
    ParamValue getParamNormalized(ParamID id) override { return m_ownController->getParamNormalized(id); }
    tresult setParamNormalized(ParamID id, ParamValue value) override
    {
        return m_ownController->setParamNormalized(id, value);
    }
    tresult setComponentHandler(IComponentHandler* handler) override
    {
        return m_ownController->setComponentHandler(handler);
    }
    IPlugView* createView(FIDString name) override { return m_ownController->createView(name); }

private:
    ~CGainComponent() override = default;

    // Lifecycle calls are journalled from any thread without a mark, since the component does not
    // track the thread that made it. As in the controller, the line is written before a requested
    // throw.
    void Called(const char* name, bool lifecycle) override
    {
        if (lifecycle)
            Journal(std::string("component.") + name);
        ThrowIfAsked(std::string("component.") + name);
    }

    std::vector<SpeakerArrangement>& Buses(BusDirection dir) { return dir == kInput ? m_in : m_out; }

    // Expects bus counts already checked by setBusArrangements, because the first two layouts read
    // in[0] and out[0] directly.
    bool Accepts(const std::vector<SpeakerArrangement>& in, const std::vector<SpeakerArrangement>& out) const
    {
        switch (m_flavour.layouts) {
        case Layouts::kMonoOrStereo: {
            const int32 channels = SpeakerArr::GetChannelCount(in[0]);
            return channels == SpeakerArr::GetChannelCount(out[0]) && channels >= 1 && channels <= 2;
        }
        case Layouts::kStereoOnly:
            return in[0] == SpeakerArr::kStereo && out[0] == SpeakerArr::kStereo;
        case Layouts::kAny:
            break;
        }
        for (const auto* list : {&in, &out})
            for (size_t i = 0; i < list->size(); ++i) {
                // Eight channels pass and nine do not. An empty arrangement is accepted for an aux
                // bus, index 1 and up, but not for the main bus.
                const int32 channels = SpeakerArr::GetChannelCount((*list)[i]);
                if (channels > 8 || (i == 0 && channels == 0))
                    return false;
            }
        return true;
    }

    void ApplyChanges(IParameterChanges* changes)
    {
        if (!changes)
            return;
        // The highest id a host may set: 2 without programs, 4 with them. Level, id 3, lies
        // between the two and is therefore excluded by name below.
        const ParamID last = m_flavour.programs ? kProgramId : kModeId;
        for (int32 i = 0; i < changes->getParameterCount(); ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            int32 offset = 0;
            double value = 0.0;
            // The ids are filtered before the value is fetched, which also keeps the array index
            // below in range. Only the last point of a queue is used, so automation inside a block
            // collapses to its final value.
            if (!queue || queue->getParameterId() == kLevelId || queue->getParameterId() > last ||
                queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk)
                continue;
            m_values.normalized[queue->getParameterId()] = value;
            // Queues are applied in the order given: a Gain queue after the program's overrides
            // the program's gain, and one before it is overwritten.
            if (queue->getParameterId() == kProgramId)
                m_values.normalized[kGainId] = ProgramGain(value);
        }
    }

    // Gives 0 while stopped or when the host does not mark the field as valid. Every channel other
    // than 0 carries the tempo, 0.12 at 120 beats per minute. The context is per block, so each
    // channel holds one value throughout.
    static float TransportValue(const ProcessContext* context, int32 channel)
    {
        if (!context || !(context->state & ProcessContext::kPlaying))
            return 0.0f;
        if (channel == 0)
            return context->state & ProcessContext::kProjectTimeMusicValid
                       ? static_cast<float>(context->projectTimeMusic)
                       : 0.0f;
        return context->state & ProcessContext::kTempoValid ? static_cast<float>(context->tempo / 1000.0) : 0.0f;
    }

    static void ReportLevel(IParameterChanges* changes, float peak)
    {
        int32 index = 0;
        // The peak is capped because a normalized parameter ends at 1.0: a peak of 3.98 is
        // reported as 1.0. A missing change list or queue simply drops the report, and index is
        // reused as the output of addPoint.
        if (IParamValueQueue* queue = changes ? changes->addParameterData(kLevelId, index) : nullptr)
            queue->addPoint(0, std::min(1.0f, peak), index);
    }

    // Refers to a row of kClasses, which has static storage and so outlives the component.
    const Flavour& m_flavour;
    std::vector<SpeakerArrangement> m_in;
    std::vector<SpeakerArrangement> m_out;
    Values m_values;
    int32 m_maxSamples = 0;
    bool m_active = false;
    std::vector<std::vector<float>> m_delay; // one line per output channel while latency is reported
    size_t m_delayPosition = 0;
    TPtr<CGainController> m_ownController;
};

FUnknown* CreateComponent(void* context)
{
    // The cast picks one base because the class inherits FUnknown through several interfaces and a
    // direct conversion would be ambiguous. The context must be the Flavour pointer that
    // BuildFactory registered.
    return static_cast<IComponent*>(new CGainComponent(*static_cast<const Flavour*>(context)));
}

FUnknown* CreateController(void* /*context*/)
{
    return static_cast<IEditController*>(new CGainController());
}

FUnknown* CreateProgramsController(void* /*context*/)
{
    // True adds the program parameter, units and MIDI mapping, to match the components that name
    // this class.
    return static_cast<IEditController*>(new CGainController(true));
}

PClassInfo2 MakeClassInfo(const Uid& cid, const char* category, const char* name,
                          const char* subCategories = "Fx")
{
    PClassInfo2 info{};
    cid.CopyTo(info.cid);
    info.cardinality = PClassInfo::kManyInstances;
    CopyAscii(info.category, sizeof(info.category), category);
    Ascii(info.name, sizeof(info.name), name);
    // The variable counts as set even when its value is empty, and it is read while the factory is
    // being built, so changing it later does not alter existing class infos.
    const bool bare = std::getenv("ORLO_TEST_VST3_BARE_CLASSES") != nullptr;
    Ascii(info.subCategories, sizeof(info.subCategories), bare ? "" : subCategories);
    Ascii(info.vendor, sizeof(info.vendor), bare ? "" : "Orlo Tests");
    Ascii(info.version, sizeof(info.version), "1.0.0");
    Ascii(info.sdkVersion, sizeof(info.sdkVersion), "VST 3.7.9");
    return info;
}

CPluginFactory* BuildFactory()
{
    PFactoryInfo info{};
    Ascii(info.vendor, sizeof(info.vendor), "Orlo Tests");
    info.flags = PFactoryInfo::kUnicode;
    auto factory = MakeObject<CPluginFactory>(info);
    auto add = [&](const Flavour& flavour) {
        // The context parameter is not const, hence the const_cast; CreateComponent turns the
        // pointer back into a const Flavour and does not write to it.
        factory->RegisterClass(
            MakeClassInfo(flavour.cid, "Audio Module Class", flavour.name, flavour.subCategories),
            CreateComponent, const_cast<Flavour*>(&flavour));
    };
    // The first class goes in ahead of its controller class, so a host walking the list meets a
    // class that is not an audio module between two that are.
    add(kClasses[0]);
    factory->RegisterClass(MakeClassInfo(kControllerCid, "Component Controller Class", "Test Gain Controller"),
                           CreateController, nullptr);
    for (size_t i = 1; i < std::size(kClasses); ++i)
        add(kClasses[i]);
    factory->RegisterClass(
        MakeClassInfo(kProgramsControllerCid, "Component Controller Class", "Test Gain Programs Controller"),
        CreateProgramsController, nullptr);
    CPluginFactory* result = factory.Get();
    result->addRef(); // the caller's reference; `factory` releases its own
    return result;
}

// Entries minus exits; ModuleExit uses it to tell an exit without a matching entry.
std::atomic<int> s_moduleEntries{0};

// The module's factory as hosts get it while a factory call is asked to throw
// ("factory.release", "factory.getClassInfo2"): each call goes through the switch first.
class CThrowingFactory final : public IPluginFactory2
{
public:
    // Takes over the caller's reference to the inner factory without adding one, and the
    // destructor releases it. The query adds a second reference for m_inner2, released there as
    // well.
    explicit CThrowingFactory(IPluginFactory* inner) : m_inner(inner)
    {
        void* found = nullptr;
        if (m_inner->queryInterface(IPluginFactory2::iid.bytes, &found) == kResultOk)
            m_inner2 = static_cast<IPluginFactory2*>(found);
    }

    tresult queryInterface(const TUID iid, void** obj) override
    {
        ThrowIfAsked("factory.queryInterface");
        // IPluginFactory2 is offered only when the inner factory has it, which is why
        // getClassInfo2 can use m_inner2 without a check. Returning this object keeps the host's
        // later calls going through the switch.
        if (FUnknown::iid.Equals(iid) || IPluginFactory::iid.Equals(iid) ||
            (m_inner2 && IPluginFactory2::iid.Equals(iid))) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++m_refs; }
    uint32 release() override
    {
        // The count is kept in a local because the object may be gone when it is returned. After
        // the delete only module-level state is used, so the last release can throw once the
        // memory is already freed. "factory.release" throws on the last release too.
        const uint32 left = --m_refs;
        if (left == 0) {
            delete this;
            ThrowIfAsked("factory.release(last)");
        }
        ThrowIfAsked("factory.release");
        return left;
    }
    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        ThrowIfAsked("factory.getFactoryInfo");
        return m_inner->getFactoryInfo(info);
    }
    int32 countClasses() override
    {
        ThrowIfAsked("factory.countClasses");
        return m_inner->countClasses();
    }
    tresult getClassInfo(int32 index, PClassInfo* info) override
    {
        ThrowIfAsked("factory.getClassInfo");
        return m_inner->getClassInfo(index, info);
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override
    {
        ThrowIfAsked("factory.getClassInfo2");
        return m_inner2->getClassInfo2(index, info);
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        ThrowIfAsked("factory.createInstance");
        return m_inner->createInstance(cid, iid, obj);
    }

private:
    ~CThrowingFactory()
    {
        if (m_inner2)
            m_inner2->release();
        m_inner->release();
    }

    IPluginFactory* m_inner;
    IPluginFactory2* m_inner2 = nullptr;
    std::atomic<uint32> m_refs{1};
};

bool FactoryThrows()
{
    std::lock_guard<std::mutex> guard(s_journalLock);
    // rfind with position 0 can match only at the start, so this is a prefix test;
    // "GetPluginFactory" does not pass it.
    return s_throwingCall.rfind("factory.", 0) == 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory()
{
    ThrowIfAsked("GetPluginFactory");
    if (kGainFault == ORLO_FAULT_NULL_FACTORY)
        return nullptr;
    IPluginFactory* factory = GetModuleFactory(BuildFactory);
    // The wrapper is used only when a factory call is to throw; otherwise the host gets the real
    // factory. Each such call makes a new wrapper, which starts with one reference for the caller.
    if (factory && FactoryThrows())
        return new CThrowingFactory(factory);
    return factory;
}

__attribute__((visibility("default"))) bool ModuleEntry(void* /*sharedLibraryHandle*/)
{
    {
        // The inner scope ends before Journal is called, because Journal takes the same
        // non-recursive mutex and would otherwise deadlock. The settings are read again at each
        // entry, so they can change between loads.
        std::lock_guard<std::mutex> guard(s_journalLock);
        const char* journal = std::getenv("ORLO_TEST_VST3_JOURNAL");
        s_journalPath = journal ? journal : "";
        const char* throwing = std::getenv("ORLO_TEST_VST3_THROW");
        s_throwingCall = throwing ? throwing : "";
        s_processThrows = s_throwingCall == "component.process";
    }
    Journal("ModuleEntry");
    // Comes before the count goes up, so an entry that throws needs no matching exit.
    ThrowIfAsked("ModuleEntry");
    ++s_moduleEntries;
    return true;
}

__attribute__((visibility("default"))) bool ModuleExit()
{
    Journal("ModuleExit");
    // The count goes down before the requested throw, so an exit that throws still balances its
    // entry. Without an entry the count falls to -1 and the result is false.
    const bool entered = --s_moduleEntries >= 0;
    ThrowIfAsked("ModuleExit");
    return entered;
}

} // extern "C"
