#include "win32/platform/window_backend.h"

namespace Orlo::Win32::Detail {

std::unique_ptr<IWindowBackend> CreateX11Backend()
{
    return nullptr;
}

} // namespace Orlo::Win32::Detail
