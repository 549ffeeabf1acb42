/*
 * Checks the callers' arguments, then hands file opening and environment lookup to the C library,
 * adding close-on-exec to each open mode.
 */
#include "system/win32utf8/kernel_functions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Orlo::System {

namespace {

// Files the framework opens are not inherited by the commands and openers it starts.
std::string CloseOnExecMode(const char* mode)
{
    std::string result(mode);
    // "rb" becomes "rbe"; a mode that already has an e passes unchanged.
    if (result.find('e') == std::string::npos)
        result += 'e';
    return result;
}

} // namespace

FILE* fopen(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(path, CloseOnExecMode(mode).c_str());
}

int fopen_s(FILE** file, const char* path, const char* mode)
{
    if (file == nullptr)
        return EINVAL;
    *file = nullptr;
    if (path == nullptr || mode == nullptr)
        return EINVAL;
    // Cleared first, so that an error left by an earlier call is not reported for this one.
    errno = 0;
    *file = std::fopen(path, CloseOnExecMode(mode).c_str());
    if (*file == nullptr)
        return errno != 0 ? errno : EINVAL;
    return 0;
}

unsigned GetEnvironmentVariableA(const char* name, char* buffer, unsigned size)
{
    if (name == nullptr)
        return 0;
    const char* value = std::getenv(name);
    if (value == nullptr)
        return 0;
    const size_t length = std::strlen(value);
    // The length leaves out the NUL: "abc" with size 3 returns 4 and writes nothing, with size 4
    // it copies 4 bytes and returns 3.
    if (buffer == nullptr || length >= size)
        return unsigned(length + 1);
    std::memcpy(buffer, value, length + 1);
    return unsigned(length);
}

} // namespace Orlo::System
