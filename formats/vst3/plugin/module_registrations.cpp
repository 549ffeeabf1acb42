/*
 * Keeps one atomic pointer, null until the first set, which the setter stores and the getter loads
 * without taking or dropping a reference.
 */
#include "formats/vst3/plugin/module_registrations.h"

#include <atomic>

namespace Orlo::VST3 {

namespace {

std::atomic<IModuleRegistrations*>& Registrations()
{
    static std::atomic<IModuleRegistrations*> registrations{nullptr};
    return registrations;
}

} // namespace

void SetModuleRegistrations(IModuleRegistrations* registrations)
{
    Registrations() = registrations;
}

IModuleRegistrations* GetModuleRegistrations()
{
    return Registrations();
}

} // namespace Orlo::VST3
