#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Orlo::Tools {

// What the command-line host was asked to do.
struct RenderOptions
{
    std::string inputFile;                                 // empty: a generated test signal
    std::string outputFile;
    std::vector<std::pair<std::string, std::string>> settings; // "Name=value", in order
    std::string presetFile;
    int blockSize = 512;
    double sampleRate = 48000.0;                           // of the generated signal
    bool sampleRateGiven = false;
    // Hosts always report a tempo and a time signature; these are what they default to.
    double tempo = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    bool playing = false;
    std::string plugin;                                    // empty: the default bundle
    bool list = false;
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. False with one line naming the bad option (or
// the pair that does not go together) and what it takes. Names and values of --set lose the
// spaces around them ("Position = 60").
bool ParseRenderOptions(const std::vector<std::string>& args, RenderOptions& options, std::string& error);

// The usage text printed for --help.
const char* GetRenderUsage();

} // namespace Orlo::Tools
