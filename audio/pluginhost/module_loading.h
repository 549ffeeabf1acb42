#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A module path from a state or preset is only a hint: it may be loaded when it lies, links
// resolved, inside one of the format's plug-in folders (those the user's scan covers), or when
// the user picked that module in a dialog on this machine. Nothing else is ever opened because
// a state said so: dlopen runs a module's constructors before any entry point is checked.
bool IsModulePathTrusted(const char* path, const std::vector<std::string>& folders);
// The user chose the module (or bundle) in a dialog: remembered in the user's settings folder
// for later runs.
void AddUserPickedModule(const char* path);
// The product's per-user settings folder: the picks are remembered there, in "picked plug-in
// modules" (a list an earlier version kept under "<user app data>/Orlo/" is taken over once).
// Without it they last for the process only. Forgets the picks read so far.
void SetUserSettingsFolder(const char* folder);
// A file of their own for the picks, before the settings folder ("" : none given); tests move it.
// Forgets the picks read so far.
void SetUserPickedModulesFile(const char* path);

} // namespace Orlo::Audio::PluginHost
