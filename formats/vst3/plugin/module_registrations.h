#pragma once

#include "formats/vst3/funknown.h"

// Our own extension of a built module's audio component, for the project's check of the module a
// user installs: whether the module's object registry holds a class under an interface, and
// whether a hosting skin action type has its maker. Asked at run time, through the component's
// queryInterface, so that it holds for a stripped release module too. Hosts never ask for it.
namespace Orlo::VST3 {

class IModuleRegistrations : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x6F726C6F, 0x52454753, 0x9B3E51A7, 0x0C4D2E81);

    // kResultTrue when registered, kResultFalse otherwise (also for null arguments).
    virtual tresult isClassRegistered(FIDString classId, FIDString interfaceId) = 0;
    // kResultTrue when the hosting skin action type of that name has its maker.
    virtual tresult hasHostingActionMaker(FIDString typeName) = 0;
};

// The module's answer, which its product sets when it builds its factory (a static object:
// adding and releasing references do nothing); null: components do not offer the interface.
void SetModuleRegistrations(IModuleRegistrations* registrations);
IModuleRegistrations* GetModuleRegistrations();

} // namespace Orlo::VST3
