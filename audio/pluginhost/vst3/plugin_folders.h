#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/vst3/funknown.h"

namespace Orlo::Audio::VST3Host {

// The hosting layer's module path check (`PluginHost::ValidateModulePath`: normalised, absolute,
// an existing regular file with the extension) for std::string callers; extension without the dot.
// False with one line saying why; normalized receives the folded path.
bool CheckModuleFilePath(const std::string& path, const char* extension, std::string& normalized,
                         std::string& error);

// As above for VST 3, where the module may also be a bundle: a folder "X.vst3" holding
// "Contents/x86_64-linux/X.so" as a regular file.
bool CheckVST3ModulePath(const std::string& path, std::string& normalized, std::string& error);

// "vst3", without the dot.
const char* GetVST3PluginExtension();
// The Linux VST 3 folders in search order: those of VST3_PATH (':'-separated), ~/.vst3,
// /usr/lib/vst3, /usr/local/lib/vst3.
const std::vector<std::string>& GetVST3Folders();
// Tests and hosts with folders of their own replace the list (empty: the standard ones).
void SetVST3Folders(const std::vector<std::string>& folders);

// A module path as saved: relative to the first folder that holds it, else absolute, without
// the extension, with '/' separators.
std::string MakeSavedVST3Path(const std::string& path);
// A saved path back to a module path: an absolute one as it stands, a relative one under the
// first folder where it exists (else under the first folder); the extension appended.
std::string ResolveSavedVST3Path(const std::string& saved);

// Least recently used map from a missing module path to where it was found; 64 entries. Any
// thread.
class CVST3RelocationCache final
{
public:
    static constexpr size_t kCapacity = 64;

    bool TryGet(const std::string& missing, std::string& found);
    void Insert(const std::string& missing, const std::string& found);

private:
    using Entry = std::pair<std::string, std::string>;
    std::mutex m_mutex;
    std::list<Entry> m_order; // most recent first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_entries;
};

CVST3RelocationCache& GetVST3RelocationCache();

// Accepts a file named like the missing module (more than half of its base name in common, at
// least three bytes), with its extension (same case), whose module holds the class.
class CVST3PluginFileChecker final
{
public:
    CVST3PluginFileChecker(const std::string& path, const VST3::Uid& classId);
    bool Check(const std::string& folder, const std::string& name) const;

private:
    VST3::Uid m_classId;
    std::string m_fileName;
    std::string m_extension;
    size_t m_threshold;
};

// Where a missing module went: the cache, then a file or bundle of the same name in the VST 3
// folders, then a similar name holding the class (the folders walked once per restore). The path
// itself when nothing is found; notFound (may be null) then says why when the walk stopped at
// its bound.
std::string RelocateVST3Module(const std::string& path, const VST3::Uid& classId, std::string* notFound = nullptr);

} // namespace Orlo::Audio::VST3Host
