#include "appengine/model/worker_skin_model.h"

namespace Orlo::AppEngine {

CWorkerSkinModel::CWorkerSkinModel()
    : m_model(&m_loop, &m_loop, nullptr, nullptr),
      m_enableCommand(this, &CWorkerSkinModel::Enable),
      m_disableCommand(this, &CWorkerSkinModel::Disable)
{
}

CWorkerSkinModel::~CWorkerSkinModel()
{
    m_loop.Stop();
    // The model's own destructor disconnects and clears it here, the loop being stopped.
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
