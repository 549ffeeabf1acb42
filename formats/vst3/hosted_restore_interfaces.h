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

// Answered by the host's IHostedLoadCount (queryInterface) when the host keeps a bound of the hosted
// plug-ins loaded from states that live at once: a plug-in of this framework takes its places
// there, so the copies of the module one process holds share one bound. Any thread.
class IHostedPluginPlaces : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x6F726C6F, 0x48505031, 0xA35C1D84, 0x5B02E97F);

    // kResultTrue and a place, with a reference for the caller, while the bound has room; its last
    // release (any thread, after the call too) gives the place back. kResultFalse and null when
    // the bound is full.
    virtual tresult takePlace(FUnknown** place) = 0;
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
