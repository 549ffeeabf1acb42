#include "tools/render_tool.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <sys/stat.h>

#include "core/bounded_file.h"
#include "formats/vst3/host/plugin_instance.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host/preset_file.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/host_objects.h"
#include "tools/audio_file.h"
#include "tools/render_options.h"
#include "tools/shell_quote.h"
#include "tools/status_line.h"

namespace Orlo::Tools {

using namespace Audio::VST3Host;
using VST3::ParameterInfo;

namespace {

constexpr double kTestSignalSeconds = 4.0;
constexpr int kTestSignalChannels = 2;
// Presets are small XML texts; anything far larger is not one.
constexpr size_t kMaxPresetBytes = size_t{16} << 20;
// How long a program change may take to reach the plug-in's state before the render is refused.
constexpr int kProgramChangeWaitMs = 3000;
// Runs of 10 ms with the state unchanged after it changed: a plug-in may apply a program change
// twice, once from its controller and once from the block.
constexpr int kQuietRuns = 20;

// A preset file is either a VST 3 preset (".vstpreset": component and controller state for one
// class) or the plug-in's own state text, which the component takes framed as its state blob:
// a 32-bit length (text + NUL), the text and a NUL.
struct PresetStates
{
    std::vector<char> component;
    std::vector<char> controller;
    bool vst3 = false;
    VST3::Uid classId{};
};

bool ReadPreset(const std::string& path, PresetStates& preset, std::string& error)
{
    std::string text;
    std::string reason;
    if (!CoreUtilities::ReadBoundedFile(path.c_str(), kMaxPresetBytes, text, &reason)) {
        error = "cannot read preset " + QuoteName(path) + ": " + reason;
        return false;
    }
    if (text.empty()) {
        error = "cannot read preset " + QuoteName(path) + ": the file is empty";
        return false;
    }
    std::vector<char> bytes(text.begin(), text.end());
    if (IsVST3Preset(bytes)) {
        VST3Preset parsed;
        if (!ReadVST3Preset(bytes, parsed, error)) {
            error = QuoteName(path) + ": " + error;
            return false;
        }
        preset = {std::move(parsed.componentState), std::move(parsed.controllerState), true, parsed.classId};
        return true;
    }
    if (bytes.back() != '\0')
        bytes.push_back('\0');
    const int32_t length = static_cast<int32_t>(bytes.size());
    preset.component.resize(4);
    std::memcpy(preset.component.data(), &length, 4);
    preset.component.insert(preset.component.end(), bytes.begin(), bytes.end());
    return true;
}

int Fail(std::ostream& err, const std::string& message)
{
    err << "error: " << message << '\n';
    return 1;
}

std::string FormatNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

bool SameText(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string TrimEnd(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The metric letters the parameters' texts end in ("2.20 k"), with their factors. People write
// them in either case ("2.5 KHz"); only m and M differ by case (milli, mega).
double MetricFactor(char letter)
{
    switch (letter) {
    case 'm':
        return 1e-3;
    case 'M':
        return 1e6;
    default:
        break;
    }
    switch (std::tolower(static_cast<unsigned char>(letter))) {
    case 'p':
        return 1e-9; // what the converters write for 10^-9
    case 'u':
        return 1e-6;
    case 'k':
        return 1e3;
    case 'g':
        return 1e9;
    case 't':
        return 1e12;
    default:
        return 0.0;
    }
}

// A value text as a person reads it: the parameter's text with its units joined, so "400 " and
// "2.20 k" read "400 Hz" and "2.20 kHz" (the texts end in their metric letter or in the space
// before one that was not needed).
std::string WithUnits(const std::string& text, const std::string& units)
{
    const std::string trimmed = TrimEnd(text);
    if (trimmed.empty() || units.empty())
        return trimmed;
    if (trimmed.size() >= units.size() && SameText(trimmed.substr(trimmed.size() - units.size()), units))
        return trimmed;
    const size_t n = trimmed.size();
    const bool endsInPrefix = n >= 2 && trimmed[n - 2] == ' ' && MetricFactor(trimmed[n - 1]) != 0.0;
    return trimmed + (endsInPrefix ? "" : " ") + units;
}

// Whether the parameter shows its values with metric letters ("22.0 k").
bool ShowsMetricLetters(CPluginInstance& instance, const ParameterDescription& parameter)
{
    for (double position : {0.0, 0.5, 1.0}) {
        const std::string text = TrimEnd(instance.GetValueText(parameter.id, position));
        const size_t n = text.size();
        if (n >= 2 && text[n - 2] == ' ' && MetricFactor(text[n - 1]) != 0.0)
            return true;
    }
    return false;
}

// A decimal number as the whole text, as the parameters' texts show them: perhaps a metric
// letter (when the parameter shows them) and the parameter's units after it. Hexadecimal,
// "inf", "nan" and other forms no parameter text takes are refused.
bool ReadNumber(const std::string& text, const std::string& units, bool metric, double& value)
{
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t digitsStart = i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    size_t digits = i - digitsStart;
    if (i < n && text[i] == '.') {
        ++i;
        const size_t fraction = i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        digits += i - fraction;
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        const size_t exponent = j;
        while (j < n && std::isdigit(static_cast<unsigned char>(text[j])))
            ++j;
        if (j > exponent)
            i = j;
    }
    value = std::strtod(text.substr(0, i).c_str(), nullptr);
    if (!std::isfinite(value))
        return false;
    std::string rest = text.substr(i);
    rest.erase(0, rest.find_first_not_of(' '));
    rest = TrimEnd(rest);
    if (rest.empty() || (!units.empty() && SameText(rest, units)))
        return true;
    if (!metric)
        return false;
    const double factor = MetricFactor(rest[0]);
    const std::string after = rest.substr(1);
    if (factor == 0.0 || !(after.empty() || (!units.empty() && SameText(after, units))))
        return false;
    value *= factor;
    return std::isfinite(value);
}

bool HasItemTexts(CPluginInstance& instance, const ParameterDescription& parameter)
{
    if (parameter.stepCount <= 0)
        return false;
    for (int32_t step = 0; step <= parameter.stepCount; ++step)
        if (TrimEnd(instance.GetValueText(parameter.id, static_cast<double>(step) / parameter.stepCount)).empty())
            return false;
    return true;
}

// The normalised value of a --set text: a parameter with item texts takes one of them or the
// plain value of one of its steps (a switch: "On", "Off", 0 or 1); any other takes a number (a
// metric letter and its units may follow, as its texts show them) inside its range as hosts
// see it. False with the message naming the parameter and what it takes.
bool ReadSetting(CPluginInstance& instance, const ParameterDescription& parameter, const std::string& name,
                 const std::string& text, double& normalized, std::string& error)
{
    VST3::IEditController* controller = instance.GetController();
    const std::string refused = "cannot read " + QuoteText(text) + " as a value of " + QuoteText(name);
    const double first = controller->normalizedParamToPlain(parameter.id, 0.0);
    const double last = controller->normalizedParamToPlain(parameter.id, 1.0);
    const double low = std::min(first, last);
    const double high = std::max(first, last);
    const bool metric = ShowsMetricLetters(instance, parameter);
    double number = 0.0;
    const bool isNumber = ReadNumber(text, parameter.units, metric, number);
    if (parameter.stepCount > 0) {
        const bool items = HasItemTexts(instance, parameter);
        std::string list;
        for (int32_t step = 0; step <= parameter.stepCount; ++step) {
            const double position = static_cast<double>(step) / parameter.stepCount;
            const std::string item = TrimEnd(instance.GetValueText(parameter.id, position));
            const double plain = controller->normalizedParamToPlain(parameter.id, position);
            if ((items && SameText(item, text)) ||
                (isNumber && std::fabs(plain - number) <= 1e-9 * std::max(1.0, std::fabs(plain)))) {
                normalized = position;
                return true;
            }
            list += (step ? ", " : "") + item;
        }
        error = refused + (items ? ": it takes one of " + list + " (or " + FormatNumber(first) + " .. " +
                                       FormatNumber(last) + ")"
                                 : ": it takes a whole number from " + FormatNumber(low) + " .. " +
                                       FormatNumber(high));
        return false;
    }
    const std::string range = FormatNumber(low) + " .. " + FormatNumber(high) +
                              (parameter.units.empty() ? "" : " " + parameter.units);
    const std::string unitMayFollow =
        parameter.units.empty() ? std::string()
                                : std::string(" (the unit may follow the number") +
                                      (metric ? ", with a metric prefix: \"2.5 k" + parameter.units + "\")" : ")");
    if (!isNumber) {
        error = refused + ": it takes a number from " + range + unitMayFollow;
        return false;
    }
    // The ends as hosts see them may carry rounding from the parameter's mapping.
    const double slack = 1e-9 * std::max(1.0, high - low);
    if (number < low - slack || number > high + slack) {
        error = QuoteText(name) + " cannot be " + text + ": its range is " + range + unitMayFollow;
        return false;
    }
    normalized =
        std::clamp(controller->plainParamToNormalized(parameter.id, std::clamp(number, low, high)), 0.0, 1.0);
    return true;
}

// The parameter a --set name picks: "#ID" by its ID, otherwise by title (case does not matter).
// A title many parameters share is refused, saying how to pick one.
bool FindSettingParameter(CPluginInstance& instance, const std::string& name, ParameterDescription& parameter,
                          std::string& error)
{
    const std::vector<ParameterDescription> parameters = instance.GetParameters();
    if (name.size() > 1 && name[0] == '#' && name.find_first_not_of("0123456789", 1) == std::string::npos &&
        name.size() <= 11) {
        const unsigned long long id = std::strtoull(name.c_str() + 1, nullptr, 10);
        for (const ParameterDescription& candidate : parameters)
            if (candidate.id == id) {
                parameter = candidate;
                return true;
            }
        error = "no parameter has the ID " + name.substr(1);
        return false;
    }
    size_t matches = 0;
    for (const ParameterDescription& candidate : parameters)
        if (SameText(candidate.title, name)) {
            if (matches++ == 0)
                parameter = candidate;
        }
    if (matches == 0) {
        error = "unknown parameter " + QuoteText(name);
        return false;
    }
    if (matches > 1) {
        error = QuoteText(name) + " names " + std::to_string(matches) +
                " parameters: pick one by its ID, as in --set \"#" + std::to_string(parameter.id) +
                "=value\" (--list shows the IDs)";
        return false;
    }
    return true;
}

// A parameter that picks one of a list of presets (a program list as hosts see it).
bool IsPresetList(CPluginInstance& instance, const ParameterDescription& parameter)
{
    return parameter.programChange && HasItemTexts(instance, parameter);
}

// A value as --list shows it: the parameter's text with its units, or its plain number.
std::string ValueText(CPluginInstance& instance, const ParameterDescription& parameter, double position)
{
    const std::string shown = WithUnits(instance.GetValueText(parameter.id, position), parameter.units);
    return shown.empty() ? FormatNumber(instance.GetController()->normalizedParamToPlain(parameter.id, position))
                         : shown;
}

// The items ("Off;On") or the range ("0 .. 1") as --list shows them.
std::string RangeText(CPluginInstance& instance, const ParameterDescription& parameter)
{
    if (!HasItemTexts(instance, parameter) || parameter.stepCount > 32)
        return ValueText(instance, parameter, 0.0) + " .. " + ValueText(instance, parameter, 1.0);
    std::string items;
    for (int32_t step = 0; step <= parameter.stepCount; ++step)
        items += (step ? ";" : "") + ValueText(instance, parameter, static_cast<double>(step) / parameter.stepCount);
    return items;
}

// noPresetChosen: a preset file was loaded and no preset of a list chosen since, so the value a
// preset list reads (its first item) names none.
void ListParameters(CPluginInstance& instance, bool noPresetChosen, std::ostream& out)
{
    VST3::IEditController* controller = instance.GetController();
    const std::vector<ParameterDescription> parameters = instance.GetParameters();
    // Titles many parameters share (one per MIDI channel and controller) get one line each.
    std::vector<std::string> shared;
    for (size_t i = 0; i < parameters.size(); ++i)
        for (size_t j = i + 1; j < parameters.size(); ++j)
            if (SameText(parameters[i].title, parameters[j].title) &&
                std::find(shared.begin(), shared.end(), parameters[i].title) == shared.end()) {
                shared.push_back(parameters[i].title);
                break;
            }
    out << "ID\tName\tRange or items\tValue\n";
    for (const ParameterDescription& parameter : parameters) {
        if ((parameter.flags & ParameterInfo::kIsHidden) ||
            std::find(shared.begin(), shared.end(), parameter.title) != shared.end())
            continue;
        const double current = controller->getParamNormalized(parameter.id);
        out << parameter.id << '\t' << parameter.title << '\t' << RangeText(instance, parameter) << '\t'
            << (noPresetChosen && IsPresetList(instance, parameter) ? "none (a preset file)"
                                                                     : ValueText(instance, parameter, current));
        if (parameter.flags & ParameterInfo::kIsReadOnly)
            out << "\t(output)";
        out << '\n';
    }
    for (const std::string& title : shared) {
        size_t count = 0;
        const ParameterDescription* firstOne = nullptr;
        const ParameterDescription* lastOne = nullptr;
        for (const ParameterDescription& parameter : parameters)
            if (parameter.title == title) {
                ++count;
                firstOne = firstOne ? firstOne : &parameter;
                lastOne = &parameter;
            }
        // Program changes reach a plug-in only on the channel chosen in its settings, which the
        // tool cannot choose: they are listed as not working from it.
        out << firstOne->id << ".." << lastOne->id << '\t' << title << '\t' << RangeText(instance, *firstOne) << '\t'
            << count << " parameters, "
            << (firstOne->programChange
                    ? "one per MIDI channel, for hosts that send program changes; they do not work from the tool, "
                      "which cannot choose the channel the plug-in listens on: load a preset with --preset FILE\n"
                    : "one per MIDI channel and controller, for hosts that map MIDI controllers to parameters; set "
                      "one by its ID: --set \"#" + std::to_string(firstOne->id) + "=value\"\n");
    }
}

// Runs the host's run loop until the plug-in's state differs from before and has then stayed
// the same for a while (a plug-in may apply a program change twice, once from its controller
// and once from the block), or the wait ends. False when it never changed.
bool WaitForStateChange(CPluginInstance& instance, CHostRunLoop& runLoop, const std::vector<char>& before)
{
    std::vector<char> now;
    bool changed = false;
    int quietRuns = 0;
    for (int waited = 0; waited < kProgramChangeWaitMs && quietRuns < kQuietRuns; waited += 10) {
        runLoop.RunOnce(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<char> state;
        instance.SaveState(state);
        if (state != (changed ? now : before)) {
            changed = true;
            quietRuns = 0;
            now = std::move(state);
        } else if (changed) {
            ++quietRuns;
        }
    }
    return changed;
}

// Hosts hand a program change to the plug-in with a block (or to its controller), and plug-ins
// load the preset on a thread of their own. Before the first block of audio, the changes go out
// in an empty block, and the host's run loop runs until the plug-in's state shows the preset or
// the wait ends.
// before: the state from just before the first program change was set.
bool ApplyProgramChanges(CPluginInstance& instance, CHostRunLoop& runLoop, VST3::ProcessContext* context,
                         const std::string& names, const std::vector<char>& before, std::string& error)
{
    std::vector<float> samples(static_cast<size_t>(instance.GetChannels()) * 2);
    std::vector<float*> channels;
    for (int32_t c = 0; c < instance.GetChannels(); ++c)
        channels.push_back(samples.data() + c * 2);
    if (!instance.ProcessBlock(channels.data(), channels.data(), 0, context)) {
        error = "the plug-in failed to take " + names + " before the first block";
        return false;
    }
    if (!WaitForStateChange(instance, runLoop, before)) {
        error = "the plug-in applied no preset for " + names +
                " before the first block (it may listen to program changes only once a channel is chosen in "
                "its settings): load the preset with --preset FILE";
        return false;
    }
    return true;
}

// Whether two paths name one file (through links too); a terminal or a device may be both the
// input and the output (the reader refuses a terminal in its own words).
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first;
    struct stat second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && !S_ISCHR(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether the path is a bundle (or a module file) that is there, in the tool's words; the loader's
// own ("cannot open shared object file") name neither the bundle nor what it lacks.
bool CheckBundle(const std::string& bundle, std::string& error)
{
    const std::string cannot = "cannot load the plug-in " + QuoteName(bundle) + ": ";
    struct stat status;
    if (::stat(bundle.c_str(), &status) != 0) {
        error = cannot + (errno == ENOENT ? "there is no such bundle (a .vst3 folder)" : std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(status.st_mode))
        return true;
    const std::string module = CPluginModule::GetModuleFile(bundle);
    if (::stat(module.c_str(), &status) != 0) {
        error = cannot + "it is not a VST 3 bundle for Linux: it holds no " +
                QuoteName(module.substr(module.rfind("/Contents/") + 1));
        return false;
    }
    return true;
}

// "4.0 s", "2:03.5", "1:02:03.5".
std::string FormatDuration(double seconds)
{
    char text[48];
    if (seconds < 60.0)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else if (seconds < 3600.0)
        std::snprintf(text, sizeof text, "%d:%04.1f", static_cast<int>(seconds / 60.0),
                      std::fmod(seconds, 60.0));
    else
        std::snprintf(text, sizeof text, "%d:%02d:%04.1f", static_cast<int>(seconds / 3600.0),
                      static_cast<int>(std::fmod(seconds, 3600.0) / 60.0), std::fmod(seconds, 60.0));
    return text;
}

// How far the render is, on one line of a terminal that is written over.
class CProgressLine
{
public:
    CProgressLine(std::ostream& err, bool shown, double sampleRate, int64_t length)
        : m_line(&err, shown), m_sampleRate(sampleRate), m_length(length)
    {
    }
    void Update(int64_t done)
    {
        if (!m_line.IsDue())
            return;
        std::string line = "rendering: " + FormatDuration(static_cast<double>(done) / m_sampleRate);
        if (m_length > 0)
            line += " of " + FormatDuration(static_cast<double>(m_length) / m_sampleRate) + " (" +
                    std::to_string(done * 100 / m_length) + " %)";
        m_line.Show(line);
    }
    void Clear() { m_line.Clear(); }

private:
    CStatusLine m_line;
    double m_sampleRate;
    int64_t m_length;
};

// A setting as the plug-in takes it.
struct ResolvedSetting
{
    VST3::ParamID id;
    double normalized;
    bool program;    // a program change: loads a preset
    bool presetList; // a program change that names its presets
    std::string text;
};

// Picks the preset of a list parameter through the controller, as a host's list of presets does;
// false when the controller did not load it (a plug-in may load it with the next block instead).
// The plug-in skips a preset the parameter reads as current already (hosts send back what they
// read), but after a preset file or an edit that value need not be what is loaded: another preset
// is chosen first, so that the wanted one loads whatever came before.
bool ChooseListPreset(CPluginInstance& instance, CHostRunLoop& runLoop, const ParameterDescription& parameter,
                      double normalized)
{
    VST3::IEditController* controller = instance.GetController();
    const int32_t steps = parameter.stepCount;
    const long wanted = std::lround(normalized * steps);
    std::vector<char> before;
    if (steps > 0 && std::lround(controller->getParamNormalized(parameter.id) * steps) == wanted) {
        instance.SaveState(before);
        controller->setParamNormalized(parameter.id, static_cast<double>(wanted == 0 ? 1 : wanted - 1) / steps);
        WaitForStateChange(instance, runLoop, before);
    }
    instance.SaveState(before);
    controller->setParamNormalized(parameter.id, normalized);
    return WaitForStateChange(instance, runLoop, before);
}

} // namespace

int RunRenderTool(const std::vector<std::string>& args, const RenderToolSetup& setup, std::ostream& out,
                  std::ostream& err)
{
    RenderOptions options;
    std::string error;
    if (!ParseRenderOptions(args, options, error))
        return Fail(err, error);
    if (options.help) {
        out << GetRenderUsage();
        return 0;
    }
    if (options.version) {
        out << setup.versionText << '\n';
        return 0;
    }
    const bool rendering = !options.outputFile.empty();
    if (rendering && options.list && options.outputFile == "-")
        return Fail(err, "--list prints to standard output, which --out - takes for the audio: give --out a file");
    // Before anything is read: a render into its own input would destroy it.
    auto pathOf = [](const std::string& path, const char* standard) { return path == "-" ? standard : path; };
    if (rendering && !options.inputFile.empty() &&
        SameFile(pathOf(options.inputFile, "/dev/stdin"), pathOf(options.outputFile, "/dev/stdout")))
        return Fail(err, (options.outputFile == "-" ? std::string("standard output") : QuoteName(options.outputFile)) +
                             " is the input file: give --out another name");

    // What the command line alone decides is checked before the input, which may be a pipe that
    // takes its time, is read: the output's name and folder, the preset, the plug-in and the
    // settings.
    if (rendering && !CheckOutputPath(options.outputFile, error))
        return Fail(err, error);
    PresetStates preset;
    if (!options.presetFile.empty() && !ReadPreset(options.presetFile, preset, error))
        return Fail(err, error);

    CPluginModule module;
    const std::string bundle = options.plugin.empty() ? setup.defaultPlugin : options.plugin;
    if (!CheckBundle(bundle, error))
        return Fail(err, error);
    // A name without a folder is the bundle in the current one, not a library the system looks up.
    if (!module.Load(bundle.find('/') == std::string::npos ? "./" + bundle : bundle, error))
        return Fail(err, error);
    const ClassDescription* description = module.FindClass("Audio Module Class");
    if (!description)
        return Fail(err, QuoteName(bundle) + " has no audio effect class");
    if (preset.vst3 && !(preset.classId == description->cid))
        return Fail(err, QuoteName(options.presetFile) + " belongs to another plug-in (class " +
                             ClassIdToText(preset.classId) + ")");

    // The host's main thread is this one: plug-ins reach it through the run loop, which is pumped
    // between blocks.
    auto runLoop = VST3::MakeObject<CHostRunLoop>();
    auto host = VST3::MakeObject<VST3::CHostApplication>("Orlo VST3 Render");
    host->Offer(VST3::Linux::IRunLoop::iid, static_cast<VST3::Linux::IRunLoop*>(runLoop.Get()));
    auto handler = VST3::MakeObject<VST3::CRecordingComponentHandler>();
    CPluginInstance instance;
    if (!instance.Open(module, *description, static_cast<VST3::IHostApplication*>(host.Get()),
                       static_cast<VST3::IComponentHandler*>(handler.Get()), error))
        return Fail(err, error);
    if (!preset.component.empty() && !instance.LoadState(preset.component, error, preset.controller))
        return Fail(err, QuoteName(options.presetFile) + " is not a preset of this plug-in (" + error + ")");

    // Every setting is read before any is applied, so that a bad one changes nothing.
    std::vector<ResolvedSetting> settings;
    std::vector<ParameterDescription> descriptions;
    for (const auto& [name, text] : options.settings) {
        ParameterDescription parameter{};
        if (!FindSettingParameter(instance, name, parameter, error))
            return Fail(err, error);
        if (parameter.flags & ParameterInfo::kIsReadOnly)
            return Fail(err, "parameter " + QuoteText(name) + " cannot be set");
        double normalized = 0.0;
        if (!ReadSetting(instance, parameter, name, text, normalized, error))
            return Fail(err, error);
        const bool program = parameter.programChange;
        settings.push_back({parameter.id, normalized, program, program && IsPresetList(instance, parameter),
                            name + "=" + text});
        descriptions.push_back(parameter);
    }

    std::unique_ptr<IAudioSource> source;
    const CAudioFileReader* fileReader = nullptr;
    if (!options.inputFile.empty()) {
        auto reader = std::make_unique<CAudioFileReader>();
        if (!reader->Open(options.inputFile, error, {&err, setup.showProgress}))
            return Fail(err, error);
        fileReader = reader.get();
        source = std::move(reader);
    } else {
        source = std::make_unique<CTestSignal>(options.sampleRate, kTestSignalChannels, kTestSignalSeconds);
    }
    const int fileChannels = source->GetChannels();
    const double sampleRate = source->GetSampleRate();
    // Everything about the output is checked before the render starts.
    CAudioFileWriter writer;
    if (rendering && !writer.Open(options.outputFile, fileChannels, sampleRate, error, source->GetLength()))
        return Fail(err, error);
    // Settings win over presets: the preset file, then the presets chosen from a list, then the
    // other settings in their order; program changes that load with a block (MIDI) come with the
    // first one, and the settings are given again after them.
    bool presetChosen = false;
    std::vector<const ResolvedSetting*> programChangesByBlock;
    for (size_t i = 0; i < settings.size(); ++i) {
        if (!settings[i].program)
            continue;
        if (settings[i].presetList &&
            ChooseListPreset(instance, *runLoop.Get(), descriptions[i], settings[i].normalized))
            presetChosen = true;
        else
            programChangesByBlock.push_back(&settings[i]);
    }
    auto applySettings = [&] {
        for (const ResolvedSetting& setting : settings)
            if (!setting.program)
                instance.SetParameter(setting.id, setting.normalized);
    };
    applySettings();
    std::string programChanges;
    std::vector<char> beforeProgramChange;
    instance.SaveState(beforeProgramChange);
    for (const ResolvedSetting* setting : programChangesByBlock) {
        instance.SetParameter(setting->id, setting->normalized);
        programChanges += (programChanges.empty() ? "'" : ", '") + setting->text + "'";
    }
    if (options.list)
        ListParameters(instance, !preset.component.empty() && !presetChosen, out);
    if (!rendering)
        return 0;

    VST3::CProcessContextBuilder transport(sampleRate);
    transport.SetTempo(options.tempo);
    transport.SetTimeSignature(options.timeSigNumerator, options.timeSigDenominator);
    transport.SetPlaying(options.playing);
    if (!instance.Prepare(sampleRate, options.blockSize, fileChannels, error))
        return Fail(err, error);
    const int32_t channels = instance.GetChannels();
    if (fileChannels > channels)
        return Fail(err, "the plug-in processes at most " + std::to_string(channels) + " channels, the input has " +
                             std::to_string(fileChannels));
    if (!programChanges.empty()) {
        if (!ApplyProgramChanges(instance, *runLoop.Get(), &transport.Get(), programChanges, beforeProgramChange,
                                 error))
            return Fail(err, error);
        applySettings();
    }

    // One block at a time: in from the source, through the plug-in, out into the writer.
    const size_t block = static_cast<size_t>(options.blockSize);
    std::vector<std::vector<float>> inBlocks(static_cast<size_t>(channels), std::vector<float>(block));
    std::vector<std::vector<float>> outBlocks = inBlocks;
    std::vector<float*> inPointers;
    std::vector<float*> outPointers;
    for (int32_t c = 0; c < channels; ++c) {
        inPointers.push_back(inBlocks[static_cast<size_t>(c)].data());
        outPointers.push_back(outBlocks[static_cast<size_t>(c)].data());
    }
    CProgressLine progress(err, setup.showProgress, sampleRate, source->GetLength());
    int64_t done = 0;
    for (;;) {
        const int64_t frames = source->Read(inPointers.data(), options.blockSize, error);
        if (frames < 0)
            return Fail(err, error);
        if (frames == 0)
            break;
        // A plug-in channel the input lacks takes the input's last channel.
        for (int32_t c = fileChannels; c < channels; ++c)
            std::copy_n(inBlocks[static_cast<size_t>(fileChannels - 1)].begin(), frames,
                        inBlocks[static_cast<size_t>(c)].begin());
        if (!instance.ProcessBlock(inPointers.data(), outPointers.data(), static_cast<int32_t>(frames),
                                   &transport.Get()))
            return Fail(err, "the plug-in failed to process the block at sample " + std::to_string(done));
        if (!writer.Write(outPointers.data(), frames, error))
            return Fail(err, error);
        transport.Advance(static_cast<int32_t>(frames));
        runLoop->RunOnce(0);
        done += frames;
        progress.Update(done);
        if (setup.afterBlock)
            setup.afterBlock(done);
    }
    progress.Clear();
    if (!writer.Commit(error))
        return Fail(err, error);
    const float peak = writer.GetPeak();
    char peakText[48];
    if (peak > 0.0f)
        std::snprintf(peakText, sizeof peakText, "peak %.1f dBFS%s", 20.0 * std::log10(peak),
                      peak <= 1.0f ? "" : writer.Clips() ? " (above full scale: clipped)" : " (above full scale)");
    else
        std::snprintf(peakText, sizeof peakText, "silent");
    // A .wav past 4 GiB is RF64, which some programs do not read: the line says so.
    err << "wrote " << writer.GetName() << (writer.IsRF64() ? " (RF64: a WAV past 4 GiB)" : "") << ": "
        << FormatDuration(static_cast<double>(done) / sampleRate) << " (" << done << " frames) of " << fileChannels
        << (fileChannels == 1 ? " channel" : " channels") << " at " << FormatNumber(sampleRate) << " Hz, " << peakText
        << (writer.IsSpooled() ? ", through a spool file in " + QuoteName(GetSpoolFolder()) : std::string()) << '\n';
    // A file cut short renders what it holds; the frames it lacks are said.
    if (fileReader && fileReader->GetHeaderLength() > fileReader->GetFramesRead())
        err << "warning: " << fileReader->GetName() << " holds " << fileReader->GetFramesRead() << " of the "
            << fileReader->GetHeaderLength() << " frames its header claims: the render is as long as what it holds\n";
    // A plug-in that gave NaN or infinities has not rendered what was asked: it is said.
    if (const int64_t nonFinite = writer.GetNonFiniteCount())
        err << "warning: the plug-in gave " << nonFinite << " samples that are NaN or infinite"
            << " (a float format keeps them; the others hold 0 for NaN and full scale for infinite)\n";
    return 0;
}

} // namespace Orlo::Tools
