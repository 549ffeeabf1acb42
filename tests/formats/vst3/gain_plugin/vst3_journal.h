#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/system/temp_folder.h"

namespace Orlo::Test {

// The test bundle's journal while this object lives: the modules entered meanwhile append their
// lifecycle calls and any controller call made off the main thread.
class CVST3Journal
{
public:
    CVST3Journal() : m_path(m_folder / "journal") { setenv("ORLO_TEST_VST3_JOURNAL", m_path.c_str(), 1); }
    ~CVST3Journal() { unsetenv("ORLO_TEST_VST3_JOURNAL"); }
    CVST3Journal(const CVST3Journal&) = delete;
    CVST3Journal& operator=(const CVST3Journal&) = delete;

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream file(m_path);
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
    int Count(const std::string& line) const
    {
        const auto lines = Lines();
        return int(std::count(lines.begin(), lines.end(), line));
    }
    std::vector<std::string> OffTheMainThread() const
    {
        std::vector<std::string> found;
        for (const std::string& line : Lines())
            if (line.rfind("off the main thread", 0) == 0)
                found.push_back(line);
        return found;
    }

private:
    CTempFolder m_folder;
    std::filesystem::path m_path;
};

} // namespace Orlo::Test
