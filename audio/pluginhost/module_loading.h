#pragma once

#include <cstdint>

#include "core/char_string.h"

// Loading plug-in modules (shared libraries) for every hosted format. Modules are opened with
// their symbols bound at once and kept local, so a plug-in's symbols never satisfy another
// module's. The process keeps its own table of the references it took, so a format can run a
// module's initialisation only on a fresh load and its exit only when its last reference goes.
// Any thread; the table locks itself.
namespace Orlo::Audio::PluginHost {

// An opened module; null for none.
using ModuleHandle = void*;

// Opens the module at path (UTF-8) and takes one reference. freshlyLoaded, when given, tells
// whether the module was not loaded in the process before. Null on failure, with the loader's
// reason in error when given.
ModuleHandle LoadPluginModule(const char* path, bool* freshlyLoaded = nullptr,
                              Core::CCharString* error = nullptr);
// Gives back one reference; the module is unloaded with its last one. Null is ignored.
void ReleasePluginModule(ModuleHandle module);
// The exported symbol, or null.
void* GetModuleSymbol(ModuleHandle module, const char* name);
// The references this process holds through LoadPluginModule; 0 for an unknown module.
uint32_t GetModuleLoadCount(ModuleHandle module);

// Checks a module path that came from outside the user's own choice (a saved state, a preset,
// the clipboard): after normalising it must be absolute and name an existing regular file whose
// extension is extension (with the dot, compared byte for byte). On success path holds the
// normalised form; otherwise error says why.
bool ValidateModulePath(Core::CCharString& path, const char* extension, Core::CCharString& error);

} // namespace Orlo::Audio::PluginHost
