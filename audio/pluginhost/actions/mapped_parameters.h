#pragma once

#include <atomic>

#include "core/command.h"
#include "datamodel/param_capture.h"

namespace Orlo::System {
class IThreadInvoker;
} // namespace Orlo::System

// Listeners of hosted plug-in parameters: a parameter's gesture events, arriving on any thread,
// replayed on the skin model's thread; and the mapped parameter that makes a mapping slot's skin
// parameter follow a hosted parameter.
namespace Orlo::Audio::PluginHost {

// Sets a parameter (when there is one) inside its own capture: one edit gesture.
void SetCapturedValue(DataModel::Objects::ICaptureParam* param, double value);

// Listens to one parameter's begin-capture, value-changed and end-capture events and posts the
// matching handler to the owner thread. The owner runs Disconnect before deleting a listener, and
// deletes it through the same invoker, so that handlers already posted run first. Without an
// owner no event is handled.
class CParameterListener
{
public:
    CParameterListener(System::IThreadInvoker* owner, DataModel::Objects::ICaptureParam* parameter);
    CParameterListener(const CParameterListener&) = delete;
    CParameterListener& operator=(const CParameterListener&) = delete;
    virtual ~CParameterListener();

    // Removes the listeners and forgets the parameter; owner thread.
    virtual void Disconnect();
    // Dropping events (read on any thread).
    void SetEnabled(bool enabled) { m_enabled.store(enabled); }
    bool IsEnabled() const { return m_enabled.load(); }
    DataModel::Objects::ICaptureParam* GetParameter() const { return m_parameter; }

protected:
    // Any thread: post the handlers.
    virtual void OnBeginCapture();
    virtual void OnValueChanged();
    virtual void OnEndCapture();
    // Owner thread.
    virtual void HandleBeginCapture() {}
    virtual void HandleValueChanged() {}
    virtual void HandleEndCapture() {}

private:
    void Post(Core::ICommand& handler);

    DataModel::Objects::ICaptureParam* m_parameter;
    System::IThreadInvoker* m_owner;
    std::atomic<bool> m_enabled{true};
    Core::TCommand<CParameterListener> m_onBegin{this, &CParameterListener::OnBeginCapture};
    Core::TCommand<CParameterListener> m_onValue{this, &CParameterListener::OnValueChanged};
    Core::TCommand<CParameterListener> m_onEnd{this, &CParameterListener::OnEndCapture};
    Core::TCommand<CParameterListener> m_handleBegin{this, &CParameterListener::HandleBeginCapture};
    Core::TCommand<CParameterListener> m_handleValue{this, &CParameterListener::HandleValueChanged};
    Core::TCommand<CParameterListener> m_handleEnd{this, &CParameterListener::HandleEndCapture};
};

// Drives a mapping slot's skin parameter (target) from a hosted parameter (source) while a gesture
// runs on the source: source positions rangeStart to rangeEnd cover the target's whole range.
class CMappedParameter final : public CParameterListener
{
public:
    // A source captured at this moment begins a capture on the target at once.
    CMappedParameter(System::IThreadInvoker* owner, DataModel::Objects::ICaptureParam* source,
                     DataModel::Objects::ICaptureParam* target, double rangeStart, double rangeEnd);

    // Ends the target's capture this mapping began, then forgets the target.
    void Disconnect() override;
    DataModel::Objects::ICaptureParam* GetTarget() const { return m_target; }
    bool IsInGesture() const { return m_gesture; }

    // The target position of a source position: 0 to 1, never NaN.
    static double MapPosition(double position, double rangeStart, double rangeEnd);

protected:
    void HandleBeginCapture() override;
    void HandleValueChanged() override;
    void HandleEndCapture() override;

private:
    DataModel::Objects::ICaptureParam* m_target;
    bool m_gesture = false;
    double m_rangeStart;
    double m_rangeEnd;
};

} // namespace Orlo::Audio::PluginHost
