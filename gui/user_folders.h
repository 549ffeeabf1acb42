#pragma once

// The per-user folders of the plug-in: the module's folder under the user's application data and
// Documents folders, and a named folder under Documents. Every result is a new[] UTF-8 text the
// caller frees with delete[]; create makes every missing level on the way (failures ignored: the
// path is returned anyway). Any thread.
// The Get... forms return null when the user's base folder cannot be had.
namespace Orlo::GUI {

// base, then sub when not null or empty, then leaf, joined with single separators.
char* BuildFolderPath(const char* base, const char* sub, const char* leaf, bool create);
// The module is the one holding this code; its file name without extension is the leaf.
char* GetUserAppDataModuleFolder(const char* sub, bool create);
char* GetUserDocumentsModuleFolder(const char* sub, bool create);
char* GetUserDocumentsSubFolder(const char* sub, const char* leaf, bool create);

} // namespace Orlo::GUI
