#pragma once

#include <cstdio>

// The file and environment functions of the UTF-8 layer that the framework calls by the Windows
// and C runtime names. This system takes UTF-8 natively, so paths and values pass as they are;
// what remains is the callers' contract (UTF-8 in and out, null stays null, bounded results).
// Any thread.
namespace Orlo::System {

// Opens a file by UTF-8 path. Null for a null path or mode (errno EINVAL) or when the system
// cannot open it.
FILE* fopen(const char* path, const char* mode);
// As fopen; 0 and *file on success, else the error number and *file null (EINVAL for null
// arguments, when file is not null).
int fopen_s(FILE** file, const char* path, const char* mode);

// Copies the value of an environment variable into buffer and returns its length without the
// NUL. A value that does not fit writes nothing and returns the size it needs, NUL included, so
// the result is below size only on success. 0 for a null name or a variable that is not set.
unsigned GetEnvironmentVariableA(const char* name, char* buffer, unsigned size);

} // namespace Orlo::System
