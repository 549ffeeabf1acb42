/*
 * Gives tests temporary state that undoes itself: a uniquely named folder to fill, and an
 * environment variable overridden for a scope. Each class makes its change in the constructor and
 * reverts it in the destructor. Copying is deleted because a copy would revert the same change a
 * second time.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class CTempFolder
{
public:
    CTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orlo_system_XXXXXX").string();
        // mkdtemp writes the chosen name over the six X in place. On failure the path stays empty,
        // which the destructor takes as nothing to remove.
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~CTempFolder()
    {
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

    void MakeFile(const std::string& relative, const std::string& content = "x") const
    {
        std::ofstream(*this / relative, std::ios::binary) << content;
    }
    void MakeFolder(const std::string& relative) const
    {
        std::filesystem::create_directories(*this / relative);
    }

private:
    std::string m_path;
};

// Sets an environment variable for a scope and puts the old value back.
class CScopedEnvironment
{
public:
    CScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        const char* old = ::getenv(name);
        // Kept apart from the value, so that a variable that was set but empty comes back empty
        // and not unset.
        m_hadValue = old != nullptr;
        if (m_hadValue)
            m_oldValue = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~CScopedEnvironment()
    {
        if (m_hadValue)
            ::setenv(m_name.c_str(), m_oldValue.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::string m_oldValue;
    bool m_hadValue = false;
};
