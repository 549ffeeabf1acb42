#pragma once

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/capture_object.h"

// Interfaces of the objects that tie model objects together (links, connections, animations)
// and of the model objects computed from other model objects.
namespace Orlo::DataModel {

// A link that can also be paused: a paused link ignores source changes until it is resumed,
// which re-synchronises its targets.
class IDisconnectAndPause : public virtual Core::IDisconnect
{
public:
    virtual void SetPaused(bool paused) = 0;
};

// A reverse flag with its change event (links and connections mirror the mapped value).
class IReverse
{
public:
    virtual void SetReverse(bool reverse) = 0; // notifies only when the flag changes
    virtual bool IsReverse() const = 0;
    virtual Core::IEventProvider* GetReverseChangedEvent() = 0;
    virtual ~IReverse() = default;
};

// A model object computed from, or standing in front of, other model objects; Disconnect
// unbinds it from its sources.
template <class T, class IInfo>
class TIConstCaptureObjectWrapper : public virtual TIConstCaptureObject<T, IInfo>,
                                    public virtual Core::IDisconnect
{
};

template <class T, class IInfo>
class TICaptureObjectWrapper : public virtual TIConstCaptureObjectWrapper<T, IInfo>,
                               public virtual TICaptureObject<T, IInfo>
{
};

} // namespace Orlo::DataModel
