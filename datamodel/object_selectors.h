#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/capture_object.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"

namespace Orlo::DataModel {

// A model object that stands for one of several objects of one kind, chosen by an index:
// reads (and, in the writable form, writes and gestures) go to the selected object, and
// listeners connected to the selector hear whichever object is selected. Its description is a
// copy of the selected object's, kept up to date. The listed objects are borrowed: they must
// outlive the selector or it must be disconnected first. One thread.
template <class IInfo, class CInfo,
          class T = TIConstCaptureObject<typename TCaptureObjectTraits<IInfo>::ValueType, IInfo>>
class TConstCaptureObjectSelector
    : public virtual TIConstCaptureObject<typename TCaptureObjectTraits<IInfo>::ValueType, IInfo>,
      public virtual Core::IDisconnect
{
public:
    using ValueType = typename TCaptureObjectTraits<IInfo>::ValueType;

    TConstCaptureObjectSelector() : m_infoListener(this, &TConstCaptureObjectSelector::UpdateInfo) {}
    TConstCaptureObjectSelector(const TConstCaptureObjectSelector&) = delete;
    TConstCaptureObjectSelector& operator=(const TConstCaptureObjectSelector&) = delete;
    // Deselects (with its notifications) before anything goes.
    ~TConstCaptureObjectSelector() override
    {
        SetSelectedIndex(-1);
        DetachInfo();
    }

    // Selectors listing selectors form chains that every read walks: longer ones are refused.
    static constexpr int kMaxChain = 64;

    // Appends (null too: it keeps the place of a missing object); the selection is not
    // re-evaluated. An object that would loop back to this selector, or make a chain longer than
    // kMaxChain with the selectors above or below, keeps its place as null: selecting it would
    // recurse without end.
    virtual void AddObject(T* object)
    {
        T* kept = WouldLoop(object) ? nullptr : object;
        m_objects.push_back(kept);
        RaiseLevels(kept, m_levelsAbove + 1);
    }

    // Puts object (null too) in the place index (one AddObject made); a selected place is
    // selected again, with its notifications.
    void ReplaceObject(int index, T* object)
    {
        if (index < 0 || index >= GetObjectCount())
            return;
        const int selected = m_index;
        if (selected == index)
            SetSelectedIndex(-1);
        T* kept = WouldLoop(object) ? nullptr : object;
        m_objects[static_cast<size_t>(index)] = kept;
        RaiseLevels(kept, m_levelsAbove + 1);
        if (selected == index)
            SetSelectedIndex(selected);
    }

    // True when object is this selector, or a selector whose lists reach this one or go deeper
    // than kMaxChain below the selectors that list this one.
    bool WouldLoop(const T* object) const
    {
        std::vector<SSeen> seen;
        return Reaches(object, m_levelsAbove + 1, seen);
    }

    // Indices are clamped to [-1, count]; count and null entries select nothing.
    virtual void SetSelectedIndex(int index)
    {
        const int n = std::max(std::min(index, GetObjectCount()), -1);
        if (n == m_index)
            return;
        if (T* old = GetSelected())
            old->GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
        const bool wasCaptured = IsCaptured();
        m_index = n;
        if (T* now = GetSelected()) {
            m_beginCaptureEvent.SetProvider(now->GetBeginCaptureEvent());
            m_endCaptureEvent.SetProvider(now->GetEndCaptureEvent());
            m_valueChangedEvent.SetProvider(now->GetValueChangedEvent());
            now->GetInfo().GetChangedEvent().Connect(&m_infoListener);
        } else {
            SetProviders(nullptr);
        }
        UpdateInfo();
        const bool nowCaptured = IsCaptured();
        if (!wasCaptured && nowCaptured)
            m_beginCaptureEvent.Notify();
        m_valueChangedEvent.Notify();
        if (wasCaptured && !nowCaptured)
            m_endCaptureEvent.Notify();
    }
    virtual int GetSelectedIndex() const { return m_index; }
    virtual bool IsTargetValid() const { return GetSelected() != nullptr; }

    int GetObjectCount() const { return static_cast<int>(m_objects.size()); }

    // IValueChangedEventProvider / IConstCapture: the selector's own events, which re-fire the
    // selected object's.
    Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChangedEvent; }
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCaptureEvent; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCaptureEvent; }
    bool IsCaptured() const override
    {
        const T* selected = GetSelected();
        return selected && selected->IsCaptured();
    }
    // TIConstValue: the selected object's value, else the description's default.
    ValueType GetValue() const override
    {
        if (const T* selected = GetSelected())
            return selected->GetValue();
        return TCaptureObjectTraits<IInfo>::GetDefault(m_info);
    }
    // TIConstCaptureObject
    const IInfo& GetInfo() const override { return m_info; }
    char* GetValueText() const override
    {
        const T* selected = GetSelected();
        return selected ? selected->GetValueText() : nullptr;
    }
    // IDisconnect: forgets every object without notifying.
    void Disconnect() override
    {
        if (T* selected = GetSelected())
            selected->GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
        SetProviders(nullptr);
        m_objects.clear();
        m_index = -1;
        DetachInfo();
    }

protected:
    // Depth-first over the selectors that object lists; seen holds the deepest place each was
    // walked from, so a shared branch is walked again only from deeper (a longer path through
    // it may pass the bound), at most kMaxChain times.
    using SSeen = std::pair<const TConstCaptureObjectSelector*, int>;
    bool Reaches(const T* object, int depth, std::vector<SSeen>& seen) const
    {
        const auto* selector = dynamic_cast<const TConstCaptureObjectSelector*>(object);
        if (selector == nullptr)
            return false;
        if (selector == this || depth >= kMaxChain)
            return true;
        auto it = std::find_if(seen.begin(), seen.end(), [&](const SSeen& s) { return s.first == selector; });
        if (it != seen.end() && it->second >= depth)
            return false;
        if (it != seen.end())
            it->second = depth;
        else
            seen.emplace_back(selector, depth);
        for (const T* listed : selector->m_objects)
            if (Reaches(listed, depth + 1, seen))
                return true;
        return false;
    }

    T* GetSelected() const
    {
        return m_index >= 0 && m_index < GetObjectCount() ? m_objects[static_cast<size_t>(m_index)] : nullptr;
    }

private:
    // A chain built from the top down is only seen from above: each selector keeps the length of
    // the longest chain listing it.
    static void RaiseLevels(T* object, int levels)
    {
        auto* selector = dynamic_cast<TConstCaptureObjectSelector*>(object);
        if (selector == nullptr || selector->m_levelsAbove >= levels)
            return;
        selector->m_levelsAbove = levels;
        for (T* listed : selector->m_objects)
            RaiseLevels(listed, levels + 1);
    }

    void SetProviders(Core::IEventProvider* provider)
    {
        m_valueChangedEvent.SetProvider(provider);
        m_beginCaptureEvent.SetProvider(provider);
        m_endCaptureEvent.SetProvider(provider);
    }

    // The copy's metadata is the selected object's own, so metadata reads reach its factory.
    void UpdateInfo()
    {
        if (T* selected = GetSelected()) {
            const IInfo& source = selected->GetInfo();
            m_info.CopyFrom(&source);
            m_info.AttachMetadata(source.GetMetadata(), false);
        } else {
            const CInfo blank;
            m_info.CopyFrom(static_cast<const IInfo*>(&blank));
        }
    }

    // The attached metadata is the old selection's: let it go (silently) before the copy outlives
    // it.
    void DetachInfo() { m_info.SetMetadataSilently(nullptr); }

    Core::CEventProviderWrapper m_valueChangedEvent;
    Core::CEventProviderWrapper m_beginCaptureEvent;
    Core::CEventProviderWrapper m_endCaptureEvent;
    CInfo m_info;
    Core::TCommand<TConstCaptureObjectSelector> m_infoListener;
    std::vector<T*> m_objects;
    int m_index = -1;
    // Selectors in the longest chain that listed this one; a place emptied since still counts,
    // which refuses more, never less.
    int m_levelsAbove = 0;
};

// The writable selector: writes, texts and gestures go to the selected object; with nothing
// selected they are ignored.
template <class IInfo, class CInfo>
class TCaptureObjectSelector
    : public TConstCaptureObjectSelector<IInfo, CInfo,
                                         TICaptureObject<typename TCaptureObjectTraits<IInfo>::ValueType, IInfo>>,
      public virtual TICaptureObject<typename TCaptureObjectTraits<IInfo>::ValueType, IInfo>
{
    using Base = TConstCaptureObjectSelector<IInfo, CInfo,
                                             TICaptureObject<typename TCaptureObjectTraits<IInfo>::ValueType, IInfo>>;

public:
    using ValueType = typename Base::ValueType;

    // TIValue
    void SetValue(ValueType value) override
    {
        if (auto* selected = this->GetSelected())
            selected->SetValue(value);
    }
    // ICapture
    void BeginCapture() override
    {
        if (auto* selected = this->GetSelected())
            selected->BeginCapture();
    }
    void EndCapture() override
    {
        if (auto* selected = this->GetSelected())
            selected->EndCapture();
    }
    // TICaptureObject
    void SetValueText(const char* text) override
    {
        if (auto* selected = this->GetSelected())
            selected->SetValueText(text);
    }
};

namespace Objects {

using CConstParamSelector = TConstCaptureObjectSelector<IConstParamInfo, CParamInfo>;
using CParamSelector = TCaptureObjectSelector<IConstParamInfo, CParamInfo>;
using CConstStringSelector = TConstCaptureObjectSelector<IConstStringInfo, CStringInfo>;
using CStringSelector = TCaptureObjectSelector<IConstStringInfo, CStringInfo>;
using CConstCustomPropertySelector = TConstCaptureObjectSelector<IConstCustomPropertyInfo, CCustomPropertyInfo>;
using CCustomPropertySelector = TCaptureObjectSelector<IConstCustomPropertyInfo, CCustomPropertyInfo>;

} // namespace Objects

} // namespace Orlo::DataModel
