#include "system/dpi.h"

namespace Orlo::System {

const CDpiFunctions* GetDpiFunctions()
{
    return nullptr;
}

const CDpiFunctions* LoadDpiFunctions()
{
    return nullptr;
}

void* UseWindowDpiAwareness(void*)
{
    return nullptr;
}

} // namespace Orlo::System
