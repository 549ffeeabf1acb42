#pragma once

#include <cstdlib>
#include <string>

inline std::string TestDataPath(const char* name)
{
    const char* root = std::getenv("ORLO_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/graphics/" + name;
}
