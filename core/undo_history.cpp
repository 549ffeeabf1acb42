/*
 * Keeps a chain of snapshots of one object and moves a current position along it. AddState
 * serializes the object against the current snapshot and, if something changed, replaces the redo
 * branch with the new one and trims the chain to the depth. Undo and Redo go through MoveTo, which
 * reads the neighbouring snapshot, or the difference to it, back into the object. Snapshots
 * removed meanwhile pass through Dispose, which delays their destruction until the outermost
 * restore ends.
 */
#include "core/undo_history.h"

#include <utility>

namespace Orlo::Serialization {

CIncrementalHistoryManager::CIncrementalHistoryManager(ISerializable* object) : m_object(object)
{
    m_context.SetValue("ApplicativeContext", "Undo");
}

CIncrementalHistoryManager::~CIncrementalHistoryManager()
{
    Clear();
}

Core::IEventProvider& CIncrementalHistoryManager::GetHistoryChangedEvent()
{
    return m_historyEvent;
}

void CIncrementalHistoryManager::SetDepth(int32_t depth)
{
    m_depth = depth;
}

void CIncrementalHistoryManager::SetDifferenceRestore(bool on)
{
    m_differenceRestore = on;
}

bool CIncrementalHistoryManager::CanRedo() const
{
    return !IsEmpty() && m_current + 1 < GetCount();
}

bool CIncrementalHistoryManager::CanUndo() const
{
    return !IsEmpty() && m_current > 0;
}

void CIncrementalHistoryManager::Redo()
{
    if (!m_object || !CanRedo())
        return;
    // Both answers are taken before the move so that an event fires only when its answer changed.
    // Undoing from index 1 to 0 among three snapshots ends CanUndo but leaves CanRedo true, so one
    // event fires.
    const bool couldUndo = CanUndo();
    const bool couldRedo = CanRedo();
    MoveTo(m_current + 1);
    if (couldRedo != CanRedo())
        m_canRedoEvent.Notify();
    if (couldUndo != CanUndo())
        m_canUndoEvent.Notify();
}

void CIncrementalHistoryManager::Undo()
{
    if (!m_object || !CanUndo())
        return;
    const bool couldUndo = CanUndo();
    const bool couldRedo = CanRedo();
    MoveTo(m_current - 1);
    if (couldUndo != CanUndo())
        m_canUndoEvent.Notify();
    if (couldRedo != CanRedo())
        m_canRedoEvent.Notify();
}

void CIncrementalHistoryManager::AddState()
{
    const bool couldUndo = CanUndo();
    const bool couldRedo = CanRedo();
    if (!m_object || m_depth == 0)
        return;

    // The reference is the snapshot at the current position, not the newest: after an undo the
    // ones behind it are the redo branch, which goes if this step is kept.
    const CIncrementalMemDataObject* reference = IsEmpty() ? nullptr : m_history[m_current].get();
    auto snapshot = std::make_unique<CIncrementalMemDataObject>(reference, false, &m_context);
    m_object->SerializeTo(*snapshot);
    if (snapshot->IsUnchanged())
        return; // nothing changed: no step, and the redo branch stays

    DeleteRedoBranch();
    m_history.push_back(std::move(snapshot));
    m_current = GetCount() - 1;

    // A loop, not a single step, so that a depth lowered since the last step is honoured too.
    while (m_depth > 0 && GetCount() > m_depth) {
        // The next snapshot becomes a full one; the values it shared stay alive by their counts.
        m_history[1]->SetReference(nullptr);
        Snapshot oldest = std::move(m_history.front());
        m_history.pop_front();
        // Removing the front shifts the indices down, so the position follows its snapshot: at
        // depth 3 a fourth snapshot has index 3 and ends at index 2.
        --m_current;
        Dispose(std::move(oldest));
    }

    m_historyEvent.Notify();
    if (couldUndo != CanUndo())
        m_canUndoEvent.Notify();
    if (couldRedo != CanRedo())
        m_canRedoEvent.Notify();
}

void CIncrementalHistoryManager::UpdateCurrentState()
{
    if (!m_object)
        return;
    if (IsEmpty()) {
        AddState();
        return;
    }
    // The snapshots after this one keep it as their reference; they hold their own shares.
    CIncrementalMemDataObject& current = *m_history[m_current];
    // The snapshot is rewritten in place, so position and count stay and no event is needed.
    current.Clear();
    current.RestartComparison();
    m_object->SerializeTo(current);
}

void CIncrementalHistoryManager::Clear()
{
    const bool couldUndo = CanUndo();
    const bool couldRedo = CanRedo();
    // Newest first, so a snapshot goes before the one it refers to.
    while (!m_history.empty()) {
        Snapshot newest = std::move(m_history.back());
        m_history.pop_back();
        Dispose(std::move(newest));
    }
    m_current = -1;
    // An empty history can do neither, so an answer that was true before has changed.
    if (couldRedo)
        m_canRedoEvent.Notify();
    if (couldUndo)
        m_canUndoEvent.Notify();
}

bool CIncrementalHistoryManager::IsRestoring() const
{
    return m_restoring;
}

Core::IEventProvider& CIncrementalHistoryManager::GetCanRedoChangedEvent()
{
    return m_canRedoEvent;
}

Core::IEventProvider& CIncrementalHistoryManager::GetCanUndoChangedEvent()
{
    return m_canUndoEvent;
}

void CIncrementalHistoryManager::MoveTo(int32_t index)
{
    const bool outerRestore = m_restoring; // a listener may undo again while a restore runs
    m_restoring = true;

    CIncrementalMemDataObject& from = *m_history[m_current];
    CIncrementalMemDataObject& to = *m_history[index];
    // The position moves before the object reads, so a listener called during the read already
    // sees the new one. from and to refer to the snapshots themselves, which Dispose keeps alive
    // if that listener drops them from the chain.
    m_current = index;
    if (m_differenceRestore) {
        CIncrementalMemDataObject difference(&m_context);
        if (from.BuildDifference(to, difference))
            m_object->DeSerializeFrom(difference);
        else
            m_object->DeSerializeFrom(to); // not adjacent: cannot happen in one chain, but stay correct
    } else {
        m_object->DeSerializeFrom(to);
    }

    m_restoring = outerRestore;
    if (!m_restoring)
        m_disposed.clear();
}

void CIncrementalHistoryManager::Dispose(Snapshot snapshot)
{
    // Outside a restore the parameter is simply destroyed on return.
    if (m_restoring)
        m_disposed.push_back(std::move(snapshot));
}

void CIncrementalHistoryManager::DeleteRedoBranch()
{
    // With five snapshots and position 2, indices 4 and 3 go. An empty history has position -1 and
    // count 0, so nothing happens.
    while (GetCount() > m_current + 1) {
        Snapshot newest = std::move(m_history.back());
        m_history.pop_back();
        Dispose(std::move(newest));
    }
}

} // namespace Orlo::Serialization
