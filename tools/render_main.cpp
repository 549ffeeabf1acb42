#include <iostream>
#include <string>
#include <vector>

#include "tools/render_tool.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return Orlo::Tools::RunRenderTool(args, ORLO_DEFAULT_VST3_BUNDLE, std::cout, std::cerr);
}
