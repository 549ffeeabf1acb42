#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/xml_data_object.h"

// What the fuzz targets share: the input taken apart into a few choice bytes and a text.
namespace Orlo::Fuzz {

class CInput
{
public:
    CInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The next byte, or 0 once the input is used up.
    uint8_t TakeByte()
    {
        if (m_size == 0)
            return 0;
        --m_size;
        return *m_data++;
    }
    // Up to the next NUL byte (dropped), or the rest.
    std::string TakeText()
    {
        size_t length = 0;
        while (length < m_size && m_data[length] != 0)
            ++length;
        std::string text(reinterpret_cast<const char*>(m_data), length);
        const size_t used = length < m_size ? length + 1 : length;
        m_data += used;
        m_size -= used;
        return text;
    }
    std::string TakeRest() { return TakeText(); }

    // A document from a choice byte (storage mode, bit 2 incremental) and the rest; null when
    // it does not parse. The choice byte is left in flags for the target's own choices.
    std::unique_ptr<Serialization::CXmlDataObject> TakeDocument(uint8_t& flags)
    {
        flags = TakeByte();
        const std::string text = TakeRest();
        auto xml =
            std::make_unique<Serialization::CXmlDataObject>("Root", int32_t(flags % 3), (flags & 4) != 0);
        if (!xml->Parse(text.c_str(), text.size()))
            return nullptr;
        return xml;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// The object's text as its own writer puts it into a document with this root and storage mode.
template <class TObject>
std::string WriteDocument(const TObject& object, const char* root, int32_t mode = 0)
{
    Serialization::CXmlDataObject xml(root, mode);
    object.SerializeTo(xml);
    char* text = nullptr;
    if (!xml.ToString(&text) || !text)
        return {};
    const std::unique_ptr<char[]> owned(text);
    return owned.get();
}

// The text read into the object through a document with this root; false when either refuses.
template <class TObject>
bool ReadDocument(const std::string& text, const char* root, TObject& object)
{
    Serialization::CXmlDataObject xml(root);
    return xml.Parse(text.c_str(), text.size()) && object.DeSerializeFrom(xml);
}

// One temporary file of the process, for loaders that read files only: each input is written to
// it in turn. suffix: the file name's ending (".png"), which some loaders look at.
class CScratchFile
{
public:
    explicit CScratchFile(const std::string& suffix)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("orlo_fuzz_XXXXXX" + suffix)).string();
        m_descriptor = ::mkstemps(pattern.data(), int(suffix.size()));
        if (m_descriptor >= 0)
            m_path = pattern;
    }
    CScratchFile(const CScratchFile&) = delete;
    CScratchFile& operator=(const CScratchFile&) = delete;
    ~CScratchFile()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
            ::unlink(m_path.c_str());
        }
    }
    // The path of a file holding exactly the bytes, or null.
    const char* Write(const uint8_t* data, size_t size)
    {
        if (m_descriptor < 0 || ::ftruncate(m_descriptor, 0) != 0)
            return nullptr;
        if (size > 0 && ::pwrite(m_descriptor, data, size, 0) != ssize_t(size))
            return nullptr;
        return m_path.c_str();
    }

private:
    int m_descriptor = -1;
    std::string m_path;
};

// The input handed to a loader of files, through a scratch file of that suffix (one per loader).
template <class Load> void LoadThroughFile(const uint8_t* data, size_t size, const std::string& suffix, Load load)
{
    static CScratchFile file(suffix);
    if (const char* path = file.Write(data, size))
        load(path);
}

// A seed corpus made by the project's own writers: with ORLO_FUZZ_WRITE_SEEDS=<folder> in the
// environment, the target's first input writes each (file name, bytes) that make gives into that
// folder and ends the process. Run the target so to remake its corpus after a format changes.
template <class Make> void WriteSeedsIfAsked(Make make)
{
    const char* folder = std::getenv("ORLO_FUZZ_WRITE_SEEDS");
    if (!folder)
        return;
    const std::vector<std::pair<std::string, std::string>> seeds = make();
    for (const auto& [name, bytes] : seeds)
        std::ofstream(std::filesystem::path(folder) / name, std::ios::binary) << bytes;
    std::exit(0);
}

// A check that the corpus holds every seed a target's registries call for: with
// ORLO_FUZZ_CHECK_SEEDS=<folder> in the environment, the target's first input looks for each file
// name that names gives in that folder and, failing that, among the lines of the file that
// ORLO_FUZZ_HELD_SEEDS names (seeds held back while they fail; '#' starts a comment), prints the
// names found in neither and ends the process, with status 1 when there were any.
template <class Names> void CheckSeedsIfAsked(Names names)
{
    const char* folder = std::getenv("ORLO_FUZZ_CHECK_SEEDS");
    if (!folder)
        return;
    std::vector<std::string> held;
    if (const char* list = std::getenv("ORLO_FUZZ_HELD_SEEDS")) {
        std::ifstream in(list);
        for (std::string line; std::getline(in, line);) {
            line = line.substr(0, line.find('#'));
            line.erase(line.find_last_not_of(" \t\r") + 1);
            if (!line.empty())
                held.push_back(line);
        }
    }
    int missing = 0;
    for (const std::string& name : names()) {
        std::error_code error;
        if (std::filesystem::is_regular_file(std::filesystem::path(folder) / name, error) ||
            std::find(held.begin(), held.end(), name) != held.end())
            continue;
        std::fprintf(stderr, "missing seed: %s (regenerate the corpus with ORLO_FUZZ_WRITE_SEEDS)\n",
                     name.c_str());
        ++missing;
    }
    std::exit(missing == 0 ? 0 : 1);
}

// A choice byte followed by the bytes of a text, as a seed.
inline std::string Seed(uint8_t flags, const std::string& text)
{
    return std::string(1, char(flags)) + text;
}

} // namespace Orlo::Fuzz
