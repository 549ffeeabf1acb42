/*
 * Turns the command line into a RenderOptions in one pass from left to right, then checks the
 * combinations that show only once every argument is read. The small parsers judge one text each
 * and return just true or false; the loop joins the option's name and its hint into the error
 * line, so a refusal is worded in one place. The first fault ends the parse and leaves in options
 * whatever was stored before it, so the result counts only when true is returned. Files are not
 * touched here: a name is only stored.
 */
#include "tools/render_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "tools/audio_file.h"
#include "tools/shell_quote.h"

namespace Orlo::Tools {

namespace {

// A decimal number: strtod's hexadecimal forms and leading spaces are not what anyone means.
bool ParseNumber(const std::string& text, double low, double high, double& value)
{
    // The character test comes first because strtod itself would take " 5", "0x10", "inf" and
    // "nan". Texts such as "1e" or "1-2" pass it, and are refused below because strtod stops
    // before their end.
    if (text.empty() || text.find_first_not_of("+-.0123456789eE") != std::string::npos)
        return false;
    char* end = nullptr;
    // strtod reports a result out of range ("1e999") through errno but does not reset it on
    // success, so a value left by an earlier call would refuse a good number.
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(parsed) || parsed < low || parsed > high)
        return false;
    // Written only on success: a refused text leaves the caller's value as it was.
    value = parsed;
    return true;
}

bool ParseInteger(const std::string& text, int low, int high, int& value)
{
    double parsed = 0.0;
    // "512.0" and "1e3" are whole numbers to ParseNumber; the last test refuses them, so only
    // digits and signs pass. The range is checked before the cast below, which therefore fits an
    // int.
    if (!ParseNumber(text, low, high, parsed) || parsed != std::floor(parsed) ||
        text.find_first_not_of("+-0123456789") != std::string::npos)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ParseTimeSignature(const std::string& text, int& numerator, int& denominator)
{
    const size_t slash = text.find('/');
    // The first slash splits the text, so "6/8/4" leaves "8/4" as the denominator, which
    // ParseInteger refuses. A power of two shares no bit with the number below it: 8 & 7 is 0,
    // while 6 & 5 is 4. The outputs may already be changed when this returns false, as with "3/6".
    if (slash == std::string::npos || !ParseInteger(text.substr(0, slash), 1, 64, numerator) ||
        !ParseInteger(text.substr(slash + 1), 1, 64, denominator))
        return false;
    // Note values only: 1, 2, 4, 8, 16, 32, 64.
    return (denominator & (denominator - 1)) == 0;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    // A text of blanks alone has no first character to keep; substr would throw if given npos as
    // its start.
    if (first == std::string::npos)
        return {};
    // For "  60 " first is 2 and the last kept character is at 3, so 3 - 2 + 1 = 2 characters
    // remain.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What each option with a value takes, for the message that refuses a value.
const char* WhatItTakes(const std::string& option)
{
    // The limits in these texts are written by hand and must change together with those the parser
    // passes to ParseInteger and ParseNumber. --preset and --plugin fall through to the last line.
    if (option == "--set")
        return "give Name=value, as in --set \"Position=60\"";
    if (option == "--block")
        return "give a whole number from 1 to 65536";
    if (option == "--rate")
        return "give a rate from 1000 to 768000 Hz, a whole number (files hold no fractions of a hertz)";
    if (option == "--tempo")
        return "give a tempo from 1 to 999 BPM";
    if (option == "--sig")
        return "give N/D, N from 1 to 64 and D one of 1, 2, 4, 8, 16, 32, 64";
    if (option == "--in" || option == "--out")
        return "give a file name, or - for standard input or output";
    return "give a file name";
}

// The options, so that one written where a value belongs ("--out --playing", a value forgotten) is
// not taken as a file name; a file of such a name is given as ./--playing.
bool IsOption(const std::string& text)
{
    // Only an exact match counts, so "-" stays usable as a file name, and so does an unknown
    // "--foo". A new option must be added here too, or it could be swallowed as the value of the
    // one before it.
    for (const char* option : {"--in", "--out", "--set", "--preset", "--block", "--rate", "--tempo", "--sig",
                               "--plugin", "--list", "--playing", "--help", "-h", "--version"})
        if (text == option)
            return true;
    return false;
}

} // namespace

bool ParseRenderOptions(const std::vector<std::string>& args, RenderOptions& options, std::string& error)
{
    // The options with a value seen so far, except --set. Flags are not recorded, since setting
    // one again changes nothing.
    std::vector<std::string> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--list") {
            options.list = true;
            continue;
        }
        if (option == "--playing") {
            options.playing = true;
            continue;
        }
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (option == "--version") {
            options.version = true;
            continue;
        }
        // Each name here needs its branch in the chain below: without one, valid would stay true
        // and the value would be dropped silently.
        const bool takesValue = option == "--in" || option == "--out" || option == "--set" || option == "--preset" ||
                                option == "--block" || option == "--rate" || option == "--tempo" ||
                                option == "--sig" || option == "--plugin";
        if (!takesValue) {
            error = "unknown option " + QuoteText(option) + " (--help lists the options)";
            return false;
        }
        // The bound is tested first, so that args[i + 1] is not read past the end when the option
        // comes last.
        if (i + 1 >= args.size() || IsOption(args[i + 1])) {
            error = "option " + option + " needs a value: " + WhatItTakes(option) +
                    (i + 1 < args.size() ? " (" + args[i + 1] + " is an option)" : std::string());
            return false;
        }
        // Given twice, one of the two would be dropped without a word (a render into the wrong
        // file); only --set repeats.
        if (option != "--set") {
            if (std::find(given.begin(), given.end(), option) != given.end()) {
                error = "option " + option + " is given twice: give it once (only --set repeats)";
                return false;
            }
            given.push_back(option);
        }
        // Stepping i here keeps the loop from reading the value as an option; option still refers
        // to the name before it.
        const std::string& value = args[++i];
        bool valid = true;
        if (option == "--in")
            options.inputFile = value;
        else if (option == "--out")
            options.outputFile = value;
        else if (option == "--preset")
            options.presetFile = value;
        else if (option == "--plugin")
            options.plugin = value;
        else if (option == "--set") {
            // Only the first equals sign splits, so "A=b=c" sets A to "b=c".
            const size_t equals = value.find('=');
            valid = equals != std::string::npos;
            if (valid) {
                std::string name = Trim(value.substr(0, equals));
                std::string text = Trim(value.substr(equals + 1));
                // Both sides must hold something once trimmed: "=60" and "Position= " are refused.
                valid = !name.empty() && !text.empty();
                if (valid)
                    options.settings.emplace_back(std::move(name), std::move(text));
            }
        } else if (option == "--block")
            valid = ParseInteger(value, 1, 1 << 16, options.blockSize);
        else if (option == "--rate") {
            int rate = 0;
            valid = ParseInteger(value, static_cast<int>(kMinSampleRate), static_cast<int>(kMaxSampleRate), rate);
            options.sampleRate = rate;
            // Tells a given 48000 from the default 48000, which the check against --in after the
            // loop depends on.
            options.sampleRateGiven = true;
        }
        else if (option == "--tempo")
            valid = ParseNumber(value, 1.0, 999.0, options.tempo);
        else if (option == "--sig")
            valid = ParseTimeSignature(value, options.timeSigNumerator, options.timeSigDenominator);
        // The file options have no parser of their own, so an empty value is caught here. Stored,
        // it would read as not given: an empty --in would render the test signal.
        if (!valid || value.empty()) {
            error = "invalid value " + QuoteText(value) + " for " + option + ": " + WhatItTakes(option);
            return false;
        }
    }
    // Checked after the loop, so that --rate and --in clash in either order. It also applies when
    // --help or --version is given.
    if (options.sampleRateGiven && !options.inputFile.empty()) {
        error = "--rate sets the rate of the generated test signal; with --in the file's own rate is used";
        return false;
    }
    // An empty outputFile can only mean that --out was not given, as the loop refuses empty
    // values. --list may stand alone because it prints without rendering.
    if (!options.help && !options.version && !options.list && options.outputFile.empty()) {
        error = "no output file: give --out FILE (--out - for standard output), or --list";
        return false;
    }
    return true;
}

const char* GetRenderUsage()
{
    // Limits and defaults are repeated here as plain text: a change to the parser's ranges or to
    // the initial values in RenderOptions must be made here as well. The pieces join into one
    // string literal, so the pointer stays valid for the whole run.
    return "usage: orlo-vst3-render [options]\n"
           "  --in FILE          input audio (any common format, 1000 .. 768000 Hz; - reads standard input:\n"
           "                     through a pipe, formats other than WAV, AIFF and AU are read whole into a\n"
           "                     spool file in TMPDIR, else /tmp, first); default: a generated test signal\n"
           "                     (4 s of stereo sawtooth waves)\n"
           "  --out FILE         output at the input's rate and channel count, in the format its extension\n"
           "                     names: .wav (or no extension; RF64 past 4 GiB), .w64, .caf, .aif, .aiff, .au\n"
           "                     (32-bit float), .flac (24-bit), .ogg, .oga (Vorbis). --out - writes a WAV\n"
           "                     to standard output. A FIFO or device is written directly; one that cannot\n"
           "                     seek (a FIFO, a pipe) gets the file once complete, made in a spool file in\n"
           "                     TMPDIR, else /tmp\n"
           "  --set Name=value   a parameter by name: a number in its units inside its range, as --list\n"
           "                     shows it (\"Hi Freq=2.2 kHz\", \"Attack=10\"; its unit may follow, with a metric\n"
           "                     prefix in either case but m (milli) and M (mega)), or one of its item texts\n"
           "                     (a switch: On, Off, 0 or 1); \"#ID=value\" picks a parameter by the ID\n"
           "                     --list shows\n"
           "  --preset FILE      a preset loaded first (.vstpreset, or the plug-in's own .preset file);\n"
           "                     \"--set Factory Preset=Name\" picks a factory preset instead\n"
           "  --block N          block size, 1 .. 65536 (default 512)\n"
           "  --rate HZ          rate of the generated signal, a whole 1000 .. 768000 (default 48000); not\n"
           "                     with --in\n"
           "  --tempo BPM        tempo reported to the plug-in, 1 .. 999 (default 120)\n"
           "  --sig N/D          time signature reported to the plug-in, N 1 .. 64, D 1, 2, 4 .. 64\n"
           "                     (default 4/4)\n"
           "  --playing          report the transport as playing (default: stopped)\n"
           "  --plugin PATH      the .vst3 bundle to load (default: the built Pellow Wah)\n"
           "  --list             print the parameters with their ranges and their values after --preset\n"
           "                     and --set; with --out the render follows\n"
           "  --version          print the product, its version and the build\n"
           "  --help             print this text\n"
           "Every option but --set is given at most once. Settings win over presets: the preset file,\n"
           "then any \"Factory Preset=...\", then the other --set settings in their order. On a terminal\n"
           "the render shows its progress; a summary line ends it. Errors print one line and exit with 1,\n"
           "leaving an existing output as it was.\n";
}

} // namespace Orlo::Tools
