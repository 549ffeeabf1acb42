#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Orlo::Tools {

// What the command-line host takes from the program around it.
struct RenderToolSetup
{
    std::string defaultPlugin;  // the bundle used without --plugin
    std::string versionText;    // what --version prints
    bool showProgress = false;  // err is a terminal: the render shows how far it is on it
    // Runs after each block is written, with the frames done so far (tests watch the render).
    std::function<void(int64_t)> afterBlock;
};

// The command-line host: loads a VST 3 bundle as a host does, applies a preset and parameter
// settings, renders the input (or a test signal) through it block by block into the output, and
// ends with a summary line on err; or lists the parameters. Returns the exit code: 0 on success;
// otherwise 1 after one line on err, and an existing output stays as it was.
int RunRenderTool(const std::vector<std::string>& args, const RenderToolSetup& setup, std::ostream& out,
                  std::ostream& err);

} // namespace Orlo::Tools
