#include "tools/render_tool.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "formats/vst3/host/plugin_instance.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host/preset_file.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/host_objects.h"
#include "tools/audio_file.h"
#include "tools/render_options.h"

namespace Orlo::Tools {

using namespace Audio::VST3Host;
using VST3::ParameterInfo;

namespace {

constexpr double kTestSignalSeconds = 4.0;
constexpr int kTestSignalChannels = 2;
// Presets are small XML texts; anything far larger is not one.
constexpr std::streamoff kMaxPresetBytes = 16 << 20;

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
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read preset " + path;
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || bytes.empty() || static_cast<std::streamoff>(bytes.size()) > kMaxPresetBytes) {
        error = "cannot read preset " + path + (bytes.empty() ? ": the file is empty" : "");
        return false;
    }
    if (IsVST3Preset(bytes)) {
        VST3Preset parsed;
        if (!ReadVST3Preset(bytes, parsed, error)) {
            error = path + ": " + error;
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

void ListParameters(CPluginInstance& instance, std::ostream& out)
{
    VST3::IEditController* controller = instance.GetController();
    for (const ParameterDescription& parameter : instance.GetParameters()) {
        if (parameter.flags & ParameterInfo::kIsHidden)
            continue;
        const double current = controller->getParamNormalized(parameter.id);
        out << parameter.id << '\t' << parameter.title;
        if (!parameter.units.empty())
            out << " [" << parameter.units << "]";
        out << '\t';
        if (parameter.stepCount > 0 && parameter.stepCount <= 32) {
            for (int32_t step = 0; step <= parameter.stepCount; ++step)
                out << (step ? ";" : "") << instance.GetValueText(parameter.id, static_cast<double>(step) / parameter.stepCount);
        } else {
            out << instance.GetValueText(parameter.id, 0.0) << " .. " << instance.GetValueText(parameter.id, 1.0);
        }
        out << '\t' << instance.GetValueText(parameter.id, current);
        if (parameter.flags & ParameterInfo::kIsReadOnly)
            out << "\t(output)";
        out << '\n';
    }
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

// A finite number as the whole text, perhaps followed by the parameter's units.
bool ReadNumber(const std::string& text, const std::string& units, double& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    value = std::strtod(start, &end);
    if (end == start || !std::isfinite(value))
        return false;
    std::string rest(end);
    rest.erase(0, rest.find_first_not_of(' '));
    return rest.empty() || (!units.empty() && SameText(rest, units));
}

// The normalised value of a --set text, read strictly as the README promises: a parameter with
// steps takes one of its item texts or the plain value of one of its steps (a switch: "On", "Off",
// 0 or 1); any other takes a number (its units may follow) inside its range as hosts see it.
// False with the message naming the parameter and what it takes.
bool ReadSetting(CPluginInstance& instance, const ParameterDescription& parameter, const std::string& name,
                 const std::string& text, double& normalized, std::string& error)
{
    VST3::IEditController* controller = instance.GetController();
    const std::string refused = "cannot read '" + text + "' as a value of '" + name + "'";
    if (parameter.stepCount > 0) {
        std::string items;
        double number = 0.0;
        const bool isNumber = ReadNumber(text, parameter.units, number);
        for (int32_t step = 0; step <= parameter.stepCount; ++step) {
            const double position = static_cast<double>(step) / parameter.stepCount;
            const std::string item = instance.GetValueText(parameter.id, position);
            const double plain = controller->normalizedParamToPlain(parameter.id, position);
            if (SameText(item, text) ||
                (isNumber && std::fabs(plain - number) <= 1e-9 * std::max(1.0, std::fabs(plain)))) {
                normalized = position;
                return true;
            }
            items += (step ? ", " : "") + item;
        }
        const double first = controller->normalizedParamToPlain(parameter.id, 0.0);
        const double last = controller->normalizedParamToPlain(parameter.id, 1.0);
        error = refused + ": it takes one of " + items + " (or " + FormatNumber(first) + " .. " +
                FormatNumber(last) + ")";
        return false;
    }
    const double first = controller->normalizedParamToPlain(parameter.id, 0.0);
    const double last = controller->normalizedParamToPlain(parameter.id, 1.0);
    const double low = std::min(first, last);
    const double high = std::max(first, last);
    const std::string range = FormatNumber(low) + " .. " + FormatNumber(high) +
                              (parameter.units.empty() ? "" : " " + parameter.units);
    double value = 0.0;
    if (!ReadNumber(text, parameter.units, value)) {
        error = refused + ": it takes a number from " + range;
        return false;
    }
    // The ends as hosts see them may carry rounding from the parameter's mapping.
    const double slack = 1e-9 * std::max(1.0, high - low);
    if (value < low - slack || value > high + slack) {
        error = "'" + name + "' cannot be " + text + ": its range is " + range;
        return false;
    }
    normalized =
        std::clamp(controller->plainParamToNormalized(parameter.id, std::clamp(value, low, high)), 0.0, 1.0);
    return true;
}

} // namespace

int RunRenderTool(const std::vector<std::string>& args, const std::string& defaultPlugin, std::ostream& out,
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

    AudioData input;
    if (!options.inputFile.empty()) {
        if (!ReadAudioFile(options.inputFile, input, error))
            return Fail(err, error);
    } else {
        input = MakeTestSignal(options.sampleRate, kTestSignalChannels, kTestSignalSeconds);
    }
    PresetStates preset;
    if (!options.presetFile.empty() && !ReadPreset(options.presetFile, preset, error))
        return Fail(err, error);

    CPluginModule module;
    const std::string bundle = options.plugin.empty() ? defaultPlugin : options.plugin;
    if (!module.Load(bundle, error))
        return Fail(err, error);
    const ClassDescription* description = module.FindClass("Audio Module Class");
    if (!description)
        return Fail(err, bundle + " has no audio effect class");
    if (preset.vst3 && !(preset.classId == description->cid))
        return Fail(err, options.presetFile + " belongs to another plug-in (class " + ClassIdToText(preset.classId) + ")");

    // The host's main thread is this one: plug-ins reach it through the run loop, which is pumped
    // between blocks.
    auto runLoop = VST3::MakeObject<CHostRunLoop>();
    auto host = VST3::MakeObject<VST3::CHostApplication>("Orlo VST3 Render");
    host->Offer(VST3::Linux::IRunLoop::iid, static_cast<VST3::Linux::IRunLoop*>(runLoop.Get()));
    auto handler = VST3::MakeObject<VST3::CRecordingComponentHandler>();
    int result = 0;
    {
        CPluginInstance instance;
        if (!instance.Open(module, *description, static_cast<VST3::IHostApplication*>(host.Get()),
                           static_cast<VST3::IComponentHandler*>(handler.Get()), error))
            return Fail(err, error);
        if (!preset.component.empty() && !instance.LoadState(preset.component, error, preset.controller))
            return Fail(err, options.presetFile + ": " + error);
        for (const auto& [name, text] : options.settings) {
            ParameterDescription parameter{};
            if (!instance.FindParameter(name, parameter))
                return Fail(err, "unknown parameter '" + name + "'");
            if (parameter.flags & ParameterInfo::kIsReadOnly)
                return Fail(err, "parameter '" + name + "' cannot be set");
            double normalized = 0.0;
            if (!ReadSetting(instance, parameter, name, text, normalized, error))
                return Fail(err, error);
            instance.SetParameter(parameter.id, normalized);
        }
        if (options.list)
            ListParameters(instance, out);
        if (options.outputFile.empty())
            return 0;

        AudioData output;
        VST3::CProcessContextBuilder transport(input.sampleRate);
        if (options.tempo > 0.0)
            transport.SetTempo(options.tempo);
        if (options.timeSigNumerator > 0)
            transport.SetTimeSignature(options.timeSigNumerator, options.timeSigDenominator);
        transport.SetPlaying(options.playing);
        if (!instance.Prepare(input.sampleRate, options.blockSize, static_cast<int32_t>(input.channels.size()), error) ||
            !Render(instance, input, output, options.blockSize, &transport, error, [&] { runLoop->RunOnce(0); }))
            result = Fail(err, error);
        else if (!WriteFloatWav(options.outputFile, output, error))
            result = Fail(err, error);
    }
    return result;
}

} // namespace Orlo::Tools
