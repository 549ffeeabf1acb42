// A module whose constructor leaves a mark (the file ORLO_TEST_MODULE_MARK names) as soon as the
// loader opens it, before any entry point could be checked.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMark()
{
    if (const char* path = std::getenv("ORLO_TEST_MODULE_MARK")) {
        if (std::FILE* file = std::fopen(path, "w"))
            std::fclose(file);
    }
}

} // namespace
