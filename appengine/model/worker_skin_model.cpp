#include "appengine/model/worker_skin_model.h"

#include <algorithm>

#include "appengine/model/model_exposure.h"
#include "datamodel/object_groups.h"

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
    *m_alive = false;
    for (size_t slot = 0; slot < m_imported.size(); ++slot)
        Unimport(int(slot));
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
    m_started = true;
    m_loop.InvokeAsync(&m_enableCommand, false);
}

void CWorkerSkinModel::RunOnModelThread(const std::function<void()>& work)
{
    auto command = Core::MakeCommand([&] { work(); });
    if (!m_started || !m_loop.IsAlive() || !m_loop.InvokeSync(command.get(), false))
        work();
}

bool CWorkerSkinModel::Import(int slot, ISkinModel& other)
{
    if (slot < 0 || IsImported(slot))
        return slot >= 0;
    if (m_imported.size() <= size_t(slot))
        m_imported.resize(size_t(slot) + 1);
    auto added = std::make_unique<Added>();
    bool result = false;
    RunOnModelThread([&] {
        std::vector<std::string> before = DataModel::GetObjectIds(m_model.GetObjects());
        std::sort(before.begin(), before.end());
        result = ExposeModel(m_model, other, &m_model.GetWantedIds());
        for (const std::string& id : DataModel::GetObjectIds(m_model.GetObjects())) {
            if (!std::binary_search(before.begin(), before.end(), id))
                Runtime::WithObject(m_model.GetObjects(), id.c_str(), [&](Runtime::IDynamicObject& object) {
                    added->emplace_back(id, &object);
                });
        }
    });
    m_imported[size_t(slot)] = std::move(added);
    return result;
}

void CWorkerSkinModel::Unimport(int slot)
{
    if (!IsImported(slot))
        return;
    const std::unique_ptr<Added> added = std::move(m_imported[size_t(slot)]);
    RunOnModelThread([&] {
        // Only what is still the import's own: the identifier may have changed hands meanwhile.
        for (const auto& [id, object] : *added)
            if (Runtime::HoldsObject(m_model.GetObjects(), id.c_str(), object))
                m_model.Remove(id.c_str());
    });
}

bool CWorkerSkinModel::IsImported(int slot) const
{
    return slot >= 0 && size_t(slot) < m_imported.size() && m_imported[size_t(slot)];
}

void CWorkerSkinModel::Disconnect()
{
    for (size_t slot = 0; slot < m_imported.size(); ++slot)
        Unimport(int(slot));
    if (m_loop.IsAlive() && m_loop.InvokeSync(&m_disableCommand, false))
        return;
    Disable();
}

} // namespace Orlo::AppEngine
