#pragma once

#include "formats/vst3/view_interfaces.h"

// The gain plug-in's "editor": an X11 window embedded by X window id ("X11EmbedWindowID"). While
// attached it watches its own display connection and runs a timer through the frame's
// Linux::IRunLoop; each tick changes a property of its window, so the connection's descriptor
// becomes readable and its handler reads the event. It asks the frame for a larger size inside
// attached. Tests read what the module's views saw through IGainViewStats, which every view
// answers (one made only to ask is never attached).
// In the module's ThrowsLater variant, attached throws.
Orlo::VST3::IPlugView* CreateGainView(Orlo::VST3::FIDString name);

// What the views of the module saw, in this order.
enum GainViewStat
{
    kGainViewAttached,      // successful attached calls
    kGainViewRemoved,       // removed calls
    kGainViewRegistrations, // descriptor and timer registrations held now
    kGainViewDescriptorCalls,
    kGainViewTimerCalls,
    kGainViewEventsRead,    // X events read in the descriptor's handler
    kGainViewForeignThread, // handler calls on another thread than attached's
    kGainViewStatCount
};

class IGainViewStats : public Orlo::VST3::FUnknown
{
public:
    using Base = Orlo::VST3::FUnknown;
    static constexpr Orlo::VST3::Uid iid =
        Orlo::VST3::Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000010);

    // One of GainViewStat; 0 for others.
    virtual Orlo::VST3::int32 getStat(Orlo::VST3::int32 which) = 0;
};
