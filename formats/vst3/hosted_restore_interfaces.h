#pragma once

#include "formats/vst3/funknown.h"

// Interfaces of our own, not VST 3's (identifiers of ours): a host built on this framework offers
// them through the context it gives a plug-in's initialize, so that a plug-in of this framework it
// hosts counts what it loads from its state against the host's restore, also when it is another
// copy of the module (modules are loaded RTLD_LOCAL and share nothing else). Other hosts answer
// kNoInterface and the plug-in counts alone.
namespace Orlo::VST3 {

// The count of hosted plug-ins one state restore of the host has loaded. Any thread; valid only
// until the call the plug-in got it in (its setState) returns.
class IHostedLoadCount : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x6F726C6F, 0x484C4331, 0x9B1E53A7, 0x2C40D85E);

    // kResultTrue while the restore may load one more hosted plug-in, else kResultFalse.
    virtual tresult hasRoom() = 0;
    // Counts one hosted plug-in loaded.
    virtual tresult countLoad() = 0;
};

// Offered by the host's context.
class IHostedRestoreHost : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x6F726C6F, 0x48524831, 0x8E4A0F26, 0x71D3B95C);

    // The count of the restore the host is reading the calling thread's plug-in state in, with a
    // reference for the caller; kResultFalse and null outside one.
    virtual tresult getRestoreCount(IHostedLoadCount** count) = 0;
};

} // namespace Orlo::VST3
