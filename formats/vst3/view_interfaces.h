/*
 * Declares the interfaces by which a host embeds a plug-in's editor and calls back into its code.
 * Calls run both ways: the host drives the view, and the view asks its frame for a new size. On
 * Linux the plug-in registers handlers with the host's run loop, which then calls them until they
 * are unregistered.
 */
#pragma once

#include "formats/vst3/funknown.h"

// The editor view, the host frame around it, and the Linux run loop a host hands its views
// (through the frame or the host context) so that plug-ins can watch descriptors and run timers
// on the host's main thread.
namespace Orlo::VST3 {

inline constexpr const char8* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char8* kEditorViewName = "editor";

// Holds edges, not a size: left 100 and right 900 make a width of 800.
struct ViewRect
{
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};
static_assert(sizeof(ViewRect) == 16);

// Declared ahead because the view and the frame name each other in their methods.
class IPlugFrame;

class IPlugView : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

    virtual tresult setContentScaleFactor(float factor) = 0;
};

namespace Linux {

using FileDescriptor = int;
using TimerInterval = uint64;

class IEventHandler : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

    virtual void onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

    virtual void onTimer() = 0;
};

// Unregistering identifies a registration by the handler pointer alone, so keep the pointer that
// was registered. CRunLoopPump does so, and remembers which of the two kinds it used to pick the
// matching call.
class IRunLoop : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    // CRunLoopPump falls back to this when it has no descriptor or registerEventHandler returns
    // anything but kResultOk; its interval of 10 asks for about 100 calls a second.
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

} // namespace Linux

} // namespace Orlo::VST3
