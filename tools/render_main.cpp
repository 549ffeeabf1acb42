/*
 * Hands the arguments after the program name to RunRenderTool, with the build's default bundle,
 * its version text and whether standard error is a terminal, and exits with the code that comes
 * back.
 */
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/render_tool.h"

int main(int argc, char** argv)
{
    Orlo::Tools::RenderToolSetup setup;
    setup.defaultPlugin = ORLO_DEFAULT_VST3_BUNDLE;
    setup.versionText = "orlo-vst3-render of " ORLO_PRODUCT_NAME " " ORLO_PRODUCT_VERSION " (build " ORLO_BUILD_ID ")";
    setup.showProgress = ::isatty(STDERR_FILENO) == 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    return Orlo::Tools::RunRenderTool(args, setup, std::cout, std::cerr);
}
