#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Orlo::Tools {

// The command-line host: loads a VST 3 bundle as a host does, applies a preset and parameter
// settings, renders the input (or a test signal) through it and writes a float WAV; or lists the
// parameters. Returns the exit code: 0 on success; otherwise 1 after one line on err, and no
// output file is left behind. defaultPlugin is the bundle used without --plugin.
int RunRenderTool(const std::vector<std::string>& args, const std::string& defaultPlugin, std::ostream& out,
                  std::ostream& err);

} // namespace Orlo::Tools
