#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/event_provider.h"
#include "core/incremental_data_object.h"
#include "core/named_attributes.h"

namespace Orlo::Serialization {

// Undo and redo over the saved state of one object.
class IHistoryManager
{
public:
    // There is a current snapshot and one after it.
    virtual bool CanRedo() const = 0;
    // There is a current snapshot and it is not the oldest.
    virtual bool CanUndo() const = 0;
    virtual void Redo() = 0;
    virtual void Undo() = 0;
    // Records the object's present state as a new step (none when nothing changed).
    virtual void AddState() = 0;
    // Rewrites the current snapshot with the present state without adding a step.
    virtual void UpdateCurrentState() = 0;
    virtual void Clear() = 0;
    // True while Undo or Redo reads a state into the object, so that its owner can tell those
    // changes from the user's.
    virtual bool IsRestoring() const = 0;
    virtual Core::IEventProvider& GetCanRedoChangedEvent() = 0;
    virtual Core::IEventProvider& GetCanUndoChangedEvent() = 0;
    virtual ~IHistoryManager() = default;
};

// The undo history of one serializable object: a chain of incremental snapshots, each sharing
// the values it did not change with the one before, and a current position in it. Snapshots are
// written with the stream context "ApplicativeContext" = "Undo", so the persistency policy
// decides what a step holds. Not thread-safe: the history, its snapshots and the tracked object
// belong to one thread, and notifications run synchronously on it.
class CIncrementalHistoryManager : public virtual IHistoryManager
{
public:
    // object: borrowed, may be null (nothing is then recorded or restored); it must outlive the
    // history. The history starts empty, unlimited, without difference restore.
    explicit CIncrementalHistoryManager(ISerializable* object);
    CIncrementalHistoryManager(const CIncrementalHistoryManager&) = delete;
    CIncrementalHistoryManager& operator=(const CIncrementalHistoryManager&) = delete;
    // Clears the history, with its notifications.
    ~CIncrementalHistoryManager() override;

    // Notified after a step was added.
    virtual Core::IEventProvider& GetHistoryChangedEvent();

    // The maximum number of snapshots (so depth - 1 undo steps); -1 (or any negative value) is
    // unlimited, 0 stops recording. Applies from the next AddState.
    void SetDepth(int32_t depth);
    int32_t GetDepth() const { return m_depth; }
    // With difference restore, undo and redo read only the values that differ between the two
    // snapshots (an incremental stream unless every value differed); otherwise the whole
    // neighbouring snapshot.
    void SetDifferenceRestore(bool on);
    bool GetDifferenceRestore() const { return m_differenceRestore; }

    int32_t GetCount() const { return static_cast<int32_t>(m_history.size()); }
    const Containers::IConstNamedAttributes& GetContext() const { return m_context; }

    // IHistoryManager
    bool CanRedo() const override;
    bool CanUndo() const override;
    void Redo() override;
    void Undo() override;
    void AddState() override;
    void UpdateCurrentState() override;
    void Clear() override;
    bool IsRestoring() const override;
    Core::IEventProvider& GetCanRedoChangedEvent() override;
    Core::IEventProvider& GetCanUndoChangedEvent() override;

private:
    using Snapshot = std::unique_ptr<CIncrementalMemDataObject>;

    bool IsEmpty() const { return m_current < 0; }
    // Reads the state of the snapshot at index into the object, moving the position there.
    void MoveTo(int32_t index);
    // Snapshots leave through here: one dropped while a restore reads from the chain (a listener
    // calling back into the history) stays alive until that restore has finished.
    void Dispose(Snapshot snapshot);
    void DeleteRedoBranch();

    ISerializable* m_object;
    // Declared before the snapshots, which point to it.
    Containers::CNamedAttributes m_context;
    Core::CEventProvider m_canUndoEvent;
    Core::CEventProvider m_canRedoEvent;
    Core::CEventProvider m_historyEvent;
    std::deque<Snapshot> m_history; // oldest first; each refers to the one before it
    int32_t m_current = -1;         // index into m_history, -1 when empty
    int32_t m_depth = -1;
    bool m_differenceRestore = false;
    bool m_restoring = false;
    std::vector<Snapshot> m_disposed;
};

} // namespace Orlo::Serialization
