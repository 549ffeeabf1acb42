// A PNG file as skins bring it in, through libpng into a bitmap (the loader reads files only:
// each input is written to one temporary file of the process first).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "graphics/cairo_bitmap.h"

using namespace Orlo;

namespace {

class CScratchFile
{
public:
    CScratchFile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orlo_fuzz_XXXXXX.png").string();
        m_descriptor = ::mkstemps(pattern.data(), 4);
        if (m_descriptor >= 0)
            m_path = pattern;
    }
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CScratchFile file;
    const char* path = file.Write(data, size);
    if (!path)
        return 0;
    bool transparent = false;
    Graphics::CBitmapAdapter bitmap(Graphics::LoadPNGFile(path, &transparent));
    return 0;
}
