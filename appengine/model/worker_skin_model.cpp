#include "appengine/model/worker_skin_model.h"

namespace Orlo::AppEngine {

CWorkerSkinModel::CWorkerSkinModel(const System::IPerformanceCounter* counter)
    : m_loop(counter), m_model(&m_loop.GetTimerSerializer(), &m_loop, nullptr, nullptr),
      m_enableCommand(this, &CWorkerSkinModel::Enable), m_disableCommand(this, &CWorkerSkinModel::Disable)
{
    // The loop has no thread yet: nothing ticks the serializer while it is switched off.
    m_loop.GetTimerSerializer().SetEnabled(false);
    // The loop's thread runs no windows: actions may do their work there inline.
    m_model.SetThreadOwnsWindows(false);
}

CWorkerSkinModel::~CWorkerSkinModel()
{
    m_loop.Stop();
    // The model's own destructor disconnects and clears it here, the loop being stopped.
}

void CWorkerSkinModel::Enable()
{
    m_model.SetEnabled(true);
    m_loop.GetTimerSerializer().SetEnabled(true);
}

void CWorkerSkinModel::Disable()
{
    m_loop.GetTimerSerializer().SetEnabled(false);
    m_model.SetEnabled(false);
}

void CWorkerSkinModel::Start()
{
    m_loop.InvokeAsync(&m_enableCommand, false);
}

void CWorkerSkinModel::Disconnect()
{
    if (m_loop.IsAlive() && m_loop.InvokeSync(&m_disableCommand, false))
        return;
    Disable();
}

} // namespace Orlo::AppEngine
