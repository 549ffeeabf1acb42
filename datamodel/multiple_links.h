#pragma once

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/char_string.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/memory_share.h"
#include "core/ownership.h"
#include "core/work_clock.h"
#include "datamodel/function_captures.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "math/compositions.h"

namespace Orlo::DataModel {

// What a multi-link refreshes once a hold ends.
class IDeferredRefresh
{
public:
    virtual void RefreshDeferred() = 0;

protected:
    ~IDeferredRefresh() = default;
};

// While one lives on a thread, multi-links of that thread whose ends change (a build adding a
// document's lists, an item's names leaving or coming back) or whose sources' values change put
// their refresh off; when the outermost ends, each refreshes once, and what those refreshes write
// is put off the same way until nothing is left. A refresh walks every end: one per changed end
// cost the product of the lists' lengths, and links in layers that product at every layer. A
// source's change that no hold covers opens one.
class CLinkRefreshHold
{
public:
    CLinkRefreshHold();
    ~CLinkRefreshHold();
    CLinkRefreshHold(const CLinkRefreshHold&) = delete;
    CLinkRefreshHold& operator=(const CLinkRefreshHold&) = delete;

    static bool IsHeld();
    // false: the refresh under way comes from link (through the links it wrote to), which then
    // refreshes no more in this pass.
    static bool Defer(IDeferredRefresh& link);
    // A link going before the hold ends.
    static void Forget(IDeferredRefresh& link);
};

// Ties a list of sources to a list of targets: a source change computes one value from all the
// sources and writes it into every target but the one that changed; source gestures open and
// close gestures on the targets. An object may stand in both lists, which makes a group that
// follows itself, and more than once in a list: each entry counts in the value, but a source is
// listened to once, so one change computes once (a list repeating one id n times cost n x n at
// every change). Borrows every object; starts disabled; no lock, everything runs inside the
// source's notification on its thread.
template <class ISource, class ITarget>
class TMultipleCaptureObjectLink : public virtual Core::IEnable,
                                   public virtual IDisconnectAndPause,
                                   private IDeferredRefresh
{
public:
    // The entries a document may list in each of "from" and "to": every change of a source
    // walks them all.
    static constexpr int kMaxListedObjects = 1024;

    struct CItem
    {
        ISource* object;
        int rank; // the place in the sources' order
    };

    TMultipleCaptureObjectLink() = default;
    TMultipleCaptureObjectLink(const TMultipleCaptureObjectLink&) = delete;
    TMultipleCaptureObjectLink& operator=(const TMultipleCaptureObjectLink&) = delete;
    ~TMultipleCaptureObjectLink() override
    {
        if (m_deferred)
            CLinkRefreshHold::Forget(*this);
        TMultipleCaptureObjectLink::SetEnabled(false);
        EndOpenedGestures();
        RemoveConnectedObjects();
    }

    // Adds a source (null: nothing) after those of a lower or equal rank (the last one by
    // default); an enabled link then refreshes every target.
    void AddConnectedObject(ISource* source, int rank = std::numeric_limits<int>::max())
    {
        if (!source)
            return;
        auto [listened, first] = m_sources.try_emplace(source);
        if (first) {
            CSource& listeners = listened->second;
            listeners.beginListener =
                Core::MakeCommand([this, source] { OnConnectedObjectBeginCapture(source); });
            listeners.endListener =
                Core::MakeCommand([this, source] { OnConnectedObjectEndCapture(source); });
            listeners.valueListener =
                Core::MakeCommand([this, source] { OnConnectedObjectValueChanged(source); });
            source->GetBeginCaptureEvent()->AddListener(listeners.beginListener.get());
            source->GetEndCaptureEvent()->AddListener(listeners.endListener.get());
            source->GetValueChangedEvent()->AddListener(listeners.valueListener.get());
        }
        ++listened->second.entries;
        auto item = std::make_unique<CItem>();
        item->object = source;
        item->rank = rank;
        auto place = std::upper_bound(m_items.begin(), m_items.end(), rank,
                                      [](int r, const std::unique_ptr<CItem>& it) { return r < it->rank; });
        CItem& added = **m_items.insert(place, std::move(item));
        OnConnectedObjectAdded(added);
        if (m_enabled && !m_triggerOnModify && !m_paused && !m_updating)
            RefreshNowOrHeld(true, source);
    }

    // Adds a target (null: nothing); an enabled link then refreshes every target.
    void AddObject(ITarget* target)
    {
        if (!target)
            return;
        m_targets.push_back({target, false});
        if (m_enabled && !m_triggerOnModify && !m_paused && !m_updating)
            RefreshNowOrHeld(true, nullptr);
    }

    // Forgets one source (its first entry), which is about to go; an enabled link then refreshes
    // every target from the others.
    void RemoveConnectedObject(ISource* source)
    {
        auto it = std::find_if(m_items.begin(), m_items.end(),
                               [source](const std::unique_ptr<CItem>& item) { return item->object == source; });
        if (it == m_items.end())
            return;
        m_items.erase(it);
        if (auto listened = m_sources.find(source);
            listened != m_sources.end() && --listened->second.entries == 0) {
            DisconnectSource(source, listened->second);
            m_sources.erase(listened);
            if (m_deferredSource == source)
                m_deferredSource = nullptr;
        }
        if (m_enabled && !m_triggerOnModify && !m_paused && !m_updating && !m_items.empty())
            RefreshNowOrHeld(false, nullptr);
    }

    // Forgets one target (its first entry), which is about to go: a gesture the link opened on it
    // ends there while it still lives.
    void RemoveObject(ITarget* target)
    {
        auto it = std::find_if(m_targets.begin(), m_targets.end(),
                               [target](const CTarget& entry) { return entry.object == target; });
        if (it == m_targets.end())
            return;
        const bool opened = it->opened;
        m_targets.erase(it);
        if (opened && target->IsCaptured())
            target->EndCapture();
    }

    void RemoveConnectedObjects()
    {
        for (auto& [source, listeners] : m_sources)
            DisconnectSource(source, listeners);
        m_sources.clear();
        m_items.clear();
        m_deferredSource = nullptr;
        OnConnectedObjectsCleared();
    }

    // What the link copies is charged to share (null: none) under the name what, and each turn's
    // copies to its work: a copy past either is refused and the targets keep their values.
    void SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share, const char* what)
    {
        m_share = std::move(share);
        m_shareName = what ? what : "";
    }

    int GetConnectedObjectCount() const { return int(m_items.size()); }
    int GetObjectCount() const { return int(m_targets.size()); }

    // Written by the creator before enabling.
    void SetTriggerOnModify(bool triggerOnModify) { m_triggerOnModify = triggerOnModify; }
    bool GetTriggerOnModify() const { return m_triggerOnModify; }
    void SetCaptureForwarding(bool forwarding) { m_captureForwarding = forwarding; }

    // IConstEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }

    // IEnable: disabling ends every forwarded gesture.
    void SetEnabled(bool enabled) override
    {
        const bool old = m_enabled;
        if (enabled && !m_enabled) {
            m_enabled = true;
            for (auto& [source, listeners] : m_sources) {
                if (source->IsCaptured()) {
                    OnConnectedObjectBeginCapture(nullptr);
                    break;
                }
            }
            if (!m_triggerOnModify && !m_paused && !m_updating)
                RunUpdate(nullptr);
        } else if (!enabled) {
            if (m_captured)
                OnConnectedObjectEndCapture(nullptr);
            m_enabled = false;
        }
        m_enabled = enabled;
        if (enabled != old)
            m_enableChangedEvent.Notify();
    }

    // IDisconnectAndPause: resuming disables and enables again through IEnable.
    void SetPaused(bool paused) override
    {
        if (paused == m_paused)
            return;
        m_paused = paused;
        if (paused || !m_enabled)
            return;
        static_cast<Core::IEnable*>(this)->SetEnabled(false);
        static_cast<Core::IEnable*>(this)->SetEnabled(true);
    }

    // IDisconnect: forgets every target and source. Gestures the link opened on its targets are
    // ended first, so no target stays inside a gesture that nothing will close.
    void Disconnect() override
    {
        EndOpenedGestures();
        m_targets.clear();
        RemoveConnectedObjects();
    }

protected:
    struct CTarget
    {
        ITarget* object;
        bool opened; // the link began the gesture the target is in
    };

    // Writes the combined value into the targets; source is the object that changed, or null
    // for a refresh.
    virtual void Update(ISource* source) = 0;
    virtual void OnConnectedObjectAdded(CItem&) {}
    virtual void OnConnectedObjectsCleared() {}

    const std::vector<std::unique_ptr<CItem>>& GetItems() const { return m_items; }
    const std::vector<CTarget>& GetTargets() const { return m_targets; }
    bool IsUpdating() const { return m_updating; }

    // Calls visit with the entry of each target listed when the walk starts that is still listed
    // when its turn comes. A visit calls out (values, gestures), and a listener may add, remove
    // or delete targets or disconnect the link: visit must not keep its entry past the call.
    template <class Visit> void ForEachTarget(Visit visit)
    {
        const std::vector<CTarget> walked = m_targets;
        for (size_t i = 0; i < walked.size(); ++i) {
            // Layers of links write each other: past the skin's turn the targets left keep their values.
            if (!Core::WorkCheck("a link refresh"))
                break;
            if (CTarget* entry = FindTarget(walked[i].object, i))
                visit(*entry);
        }
    }

    static bool IsSame(ITarget* target, ISource* source) { return static_cast<ISource*>(target) == source; }
    bool IsSource(ITarget* target) const { return m_sources.count(static_cast<ISource*>(target)) != 0; }

    // What each source's entries copy, counted once per source however often it is listed:
    // bytesOf(source) times its entries, summed.
    template <class BytesOf> uint64_t CountSourceBytes(BytesOf bytesOf) const
    {
        uint64_t total = 0;
        for (const auto& [source, listeners] : m_sources)
            total += bytesOf(source) * uint64_t(listeners.entries);
        return total;
    }

    // Opens charge on the link's share and takes bytes of it and of the turn's work; false when
    // either refuses.
    bool TakeCopy(Core::CMemoryCharge& charge, uint64_t bytes, uint64_t work) const
    {
        charge.Open(m_share, m_shareName.GetString());
        return charge.Take(bytes) && (!m_share || m_share->TakeTurnWork(work, m_shareName.GetString()));
    }
    const std::shared_ptr<Core::CMemoryShare>& GetMemoryShare() const { return m_share; }
    const char* GetShareName() const { return m_shareName.GetString(); }

private:
    // The listeners on one source, however many entries name it.
    struct CSource
    {
        int entries = 0;
        std::unique_ptr<Core::ICommand> beginListener;
        std::unique_ptr<Core::ICommand> endListener;
        std::unique_ptr<Core::ICommand> valueListener;
    };

    // Only what would refresh now waits for a hold: a link disabled or paused meanwhile (a
    // worker's, not started yet) is refreshed by its own enabling, on its own thread.
    void RefreshNowOrHeld(bool added, ISource* source)
    {
        if (!CLinkRefreshHold::IsHeld()) {
            RunUpdate(source);
            return;
        }
        if (!Defer())
            return;
        m_deferredEnds = true;
        m_deferredAdd = m_deferredAdd || added;
    }
    bool Defer()
    {
        if (!m_deferred)
            m_deferred = CLinkRefreshHold::Defer(*this);
        return m_deferred;
    }
    void RefreshDeferred() override
    {
        m_deferred = false;
        const bool ends = std::exchange(m_deferredEnds, false);
        const bool added = std::exchange(m_deferredAdd, false);
        const bool value = std::exchange(m_deferredValue, false);
        ISource* source = std::exchange(m_deferredSource, nullptr);
        if (m_paused || !m_enabled || m_updating)
            return;
        if (ends && !m_triggerOnModify && (added || !m_items.empty()))
            RunUpdate(nullptr);
        else if (value)
            RunUpdate(source);
    }

    static void DisconnectSource(ISource* source, CSource& listeners)
    {
        source->GetBeginCaptureEvent()->Disconnect(listeners.beginListener.get());
        source->GetEndCaptureEvent()->Disconnect(listeners.endListener.get());
        source->GetValueChangedEvent()->Disconnect(listeners.valueListener.get());
    }

    void RunUpdate(ISource* source)
    {
        m_updating = true;
        Update(source);
        m_updating = false;
    }

    // One refresh per pass however many sources changed: the last source changed is the one
    // that keeps its value.
    void OnConnectedObjectValueChanged(ISource* source)
    {
        if (m_paused || !m_enabled || m_updating)
            return;
        std::optional<CLinkRefreshHold> pass;
        if (!CLinkRefreshHold::IsHeld())
            pass.emplace();
        if (!Defer())
            return;
        m_deferredValue = true;
        m_deferredSource = source;
    }

    void OnConnectedObjectBeginCapture(ISource* source)
    {
        if (m_paused || !m_enabled)
            return;
        m_captured = true;
        if (!m_captureForwarding || m_forwardingBegin)
            return;
        m_forwardingBegin = true;
        ForEachTarget([source](CTarget& entry) {
            ITarget* target = entry.object;
            if (IsSame(target, source) || target->IsCaptured())
                return;
            entry.opened = true;
            target->BeginCapture();
        });
        m_forwardingBegin = false;
    }

    void OnConnectedObjectEndCapture(ISource* source)
    {
        if (m_paused || !m_enabled)
            return;
        m_captured = false;
        if (!m_captureForwarding || m_forwardingEnd)
            return;
        m_forwardingEnd = true;
        ForEachTarget([source](CTarget& entry) {
            ITarget* target = entry.object;
            if (IsSame(target, source) || !target->IsCaptured())
                return;
            entry.opened = false;
            target->EndCapture();
        });
        m_forwardingEnd = false;
    }

    void EndOpenedGestures()
    {
        m_captured = false;
        ForEachTarget([](CTarget& entry) {
            if (!entry.opened)
                return;
            entry.opened = false;
            if (entry.object->IsCaptured())
                entry.object->EndCapture();
        });
    }

    // The entry of target at index when it is still there (as a walk left it), else its first.
    CTarget* FindTarget(ITarget* target, size_t index)
    {
        if (index < m_targets.size() && m_targets[index].object == target)
            return &m_targets[index];
        for (CTarget& entry : m_targets) {
            if (entry.object == target)
                return &entry;
        }
        return nullptr;
    }

    std::vector<std::unique_ptr<CItem>> m_items;
    std::unordered_map<ISource*, CSource> m_sources;
    std::vector<CTarget> m_targets;
    bool m_enabled = false;
    bool m_paused = false;
    bool m_triggerOnModify = false;
    bool m_updating = false;
    bool m_deferred = false;
    bool m_deferredEnds = false; // the ends changed
    bool m_deferredAdd = false;  // an end was added: refreshed even without sources, as an add is
    bool m_deferredValue = false;
    ISource* m_deferredSource = nullptr; // the last source whose value changed
    bool m_forwardingBegin = false;
    bool m_forwardingEnd = false;
    Core::CEventProvider m_enableChangedEvent;
    bool m_captureForwarding = true;
    bool m_captured = false;
    std::shared_ptr<Core::CMemoryShare> m_share;
    Core::CCharString m_shareName;
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

// Combines the sources' values, in list order; the list is never empty when a link calls it.
using MuxFunction = double (*)(const std::vector<double>& values);

double MuxMax(const std::vector<double>& values);  // 0 for no value
double MuxMin(const std::vector<double>& values);  // 0 for no value
double MuxMean(const std::vector<double>& values); // 0 for no value
double MuxNegMax(const std::vector<double>& values);
double MuxNegMin(const std::vector<double>& values);
double MuxNegMean(const std::vector<double>& values);
// Order tests: 1.0 when every neighbouring pair passes, else 0.0 (1.0 for one value, 0.0 for
// none).
double MuxIncreasing(const std::vector<double>& values);
double MuxNonDecreasing(const std::vector<double>& values);
double MuxDecreasing(const std::vector<double>& values);
double MuxNonIncreasing(const std::vector<double>& values);
double MuxAllEqual(const std::vector<double>& values); // a NaN counts as equal
// The function a skin names ("max", "min", "mean", "-max", "-min", "-mean", "<", "<=", ">",
// ">=", "="); null or any other name gives the mean.
MuxFunction GetMuxFunction(const char* name);

// Parameters: the sources' values (or positions when normalized) are combined by the mux
// function, mapped by a function or response curve, reversed on request, and written when the
// triggering value lies in the optional trigger range.
class CMultipleCaptureParamLink final : public TMultipleCaptureObjectLink<IConstCaptureParam, ICaptureParam>,
                                        public virtual IReverse
{
public:
    CMultipleCaptureParamLink();
    ~CMultipleCaptureParamLink() override;

    // owned: deleted when replaced or with the link. Refreshes when trigger on modify is clear.
    void SetFunction(const Math::IFunction* function, bool owned);
    // These refresh an enabled link unless it triggers on modification only.
    void SetResponseCurve(int kind);
    void SetMuxFunction(MuxFunction mux);
    void SetNormalized(bool normalized);
    void SetTriggerMinEnabled(bool enabled) { m_triggerMinEnabled = enabled; }
    void SetTriggerMin(double minimum) { m_triggerMin = minimum; }
    void SetTriggerMaxEnabled(bool enabled) { m_triggerMaxEnabled = enabled; }
    void SetTriggerMax(double maximum) { m_triggerMax = maximum; }

    // IReverse
    void SetReverse(bool reverse) override;
    bool IsReverse() const override { return m_reverse; }
    Core::IEventProvider* GetReverseChangedEvent() override { return &m_reverseChangedEvent; }

protected:
    void Update(IConstCaptureParam* source) override;

private:
    double ComputeMuxedValue(bool apply) const;
    bool IsTriggered(IConstCaptureParam* source) const;
    void Refresh();

    Core::TOwnership<const Math::IFunction> m_function;
    bool m_reverse = false;
    MuxFunction m_mux = &MuxMax;
    Core::CEventProvider m_reverseChangedEvent;
    bool m_normalized = false;
    double m_triggerMin = 0.0;
    double m_triggerMax = 0.0;
    bool m_triggerMinEnabled = false;
    bool m_triggerMaxEnabled = false;
};

// Curves: the sources' functions are combined by an n-ary operation (a sum unless another is
// set) and every other target receives a copy of the combination. A target that is also a source
// is left as it is: the combination holds its own function, so each refresh would nest its old
// tree in the new one, as many times as it is listed. The copies the targets keep are charged to
// the link's share until the next write.
class CMultipleCaptureCurveLink final : public TMultipleCaptureObjectLink<IConstCaptureCurve, ICaptureCurve>
{
public:
    CMultipleCaptureCurveLink();
    ~CMultipleCaptureCurveLink() override;

    // Keeps an owning copy of operation, without functions.
    void SetOperation(const Math::TNFunctionsAggregate<Math::IFunction>& operation);

protected:
    void Update(IConstCaptureCurve* source) override;

private:
    std::unique_ptr<Math::TNFunctionsAggregate<Math::IFunction>> m_operation;
    Core::CMemoryCharge m_written; // what the targets' copies of the last write hold
};

// Strings: the sources' texts joined by the separator; every target, the changed one included,
// receives the joined text.
class CMultipleCaptureStringLink final
    : public TMultipleCaptureObjectLink<IConstCaptureString, ICaptureString>
{
public:
    CMultipleCaptureStringLink() = default;
    ~CMultipleCaptureStringLink() override = default;

    // A null text counts as "". The joined text is charged to the share while it is made: past
    // the share, its turn's work or what a string holds, the targets keep their texts.
    void SetSeparator(const char* separator);

protected:
    void Update(IConstCaptureString* source) override;

private:
    Core::CCharString m_separator;
};

} // namespace Orlo::DataModel::Objects
