#pragma once

#include <string>

// The "Presets" sub-menu of the plug-in menu: the plug-in's programs and its preset files.
namespace Orlo::Audio::PluginHost {

// One preset file dialog as the load-plug-in action asks for it.
struct SPresetFileRequest
{
    bool save = false;
    std::string title;
    // Where it starts: on fileName when it is set, else in folder ("" none).
    std::string fileName;
    std::string folder;
    // The plug-in's ';'-separated patterns as description and pattern; "" none.
    std::string types;
    // save only: the first pattern without "*." ("" none).
    std::string defaultExtension;
};

// The first pattern of a ';'-separated list without its "*.": "fxp" for "*.fxp;*.fxb".
std::string DefaultPresetExtension(const char* types);

} // namespace Orlo::Audio::PluginHost
