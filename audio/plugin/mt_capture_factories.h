#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "audio/plugin/deferred_events.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/locks.h"
#include "core/ref_count.h"
#include "datamodel/capture_object.h"
#include "datamodel/curve_surface_info.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/custom_property_info.h"
#include "datamodel/function_captures.h"
#include "datamodel/persistency_policy.h"
#include "datamodel/string_capture.h"
#include "datamodel/string_info.h"
#include "system/thread_object.h"

// The strings, curves, surfaces and custom properties an instance exchanges between the
// GUI/model side and the audio thread. Input objects are written by the GUI, the model, the state
// and the presets and read by the audio thread; output objects are written by the filter and read
// by the GUI. Values are objects (texts, functions, custom-property values) held by reference.
namespace Orlo::Audio::Plugin {

namespace Detail {

// How a kind's values are held: texts by copy, objects (V) by an owned clone.
template <class ValueType> struct TMTFactoryValue;

template <> struct TMTFactoryValue<const char*>
{
    using Object = char;
    static bool Equal(const char* a, const char* b) { return DataModel::Objects::StringEquals()(a, b); }
    static Core::IRefCountItem<const char*>* MakeItem(const char* text)
    {
        return new Core::MTRefCountItem<const char*>(text ? text : "");
    }
    static const char* Address(const char* text) { return text; }
};

template <class V> struct TMTFactoryValue<const V&>
{
    using Object = V;
    static bool Equal(const V& a, const V& b)
    {
        if constexpr (std::is_same_v<V, DataModel::Objects::IDynamicPropertyValue>)
            return &a == &b || a.IsEqual(b);
        else
            return &a == &b; // functions differ unless they are one object
    }
    // Takes object over.
    static Core::IRefCountItem<const V&>* MakeItem(V* object) { return new Core::MTRefCountItem<const V&>(object); }
    static const V* Address(const V& value) { return &value; }
};

} // namespace Detail

// What input and output elements share: the description copy, the shared lock, the value and
// gesture events (thread-safe) and the captured flag.
template <class IInfo, class CInfo>
class TMTCaptureElement
    : public virtual DataModel::TICaptureObject<typename DataModel::TCaptureObjectTraits<IInfo>::ValueType, IInfo>,
      public virtual Core::ILock
{
public:
    TMTCaptureElement(const TMTCaptureElement&) = delete;
    TMTCaptureElement& operator=(const TMTCaptureElement&) = delete;

    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChangedEvent; }

    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCaptureEvent; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCaptureEvent; }
    bool IsCaptured() const override { return m_captured.load(std::memory_order_acquire); }

    // ICapture: a second begin, or an end while free, does nothing.
    void BeginCapture() override
    {
        if (!m_captured.exchange(true))
            m_beginCaptureEvent.Notify();
    }
    void EndCapture() override
    {
        if (m_captured.exchange(false))
            m_endCaptureEvent.Notify();
    }

    // TIConstCaptureObject
    const IInfo& GetInfo() const override { return m_info; }

    // ILock: the shared lock.
    void Lock() override
    {
        if (m_sharedLock)
            m_sharedLock->Lock();
    }
    void Unlock() override
    {
        if (m_sharedLock)
            m_sharedLock->Unlock();
    }

protected:
    TMTCaptureElement(const IInfo& info, Core::ILock* sharedLock) : m_sharedLock(sharedLock)
    {
        m_info.CopyFrom(info);
    }
    ~TMTCaptureElement() override = default;

    Core::ILock* m_sharedLock;
    CInfo m_info;
    System::CMTEventProvider m_valueChangedEvent;

private:
    System::CMTEventProvider m_beginCaptureEvent;
    System::CMTEventProvider m_endCaptureEvent;
    std::atomic<bool> m_captured{false};
};

// One input object. The current value sits in a reference-counted holder: the audio thread takes
// its own reference when it hands a changed value to the filter, so a writer may replace the value
// while a block still uses the old one. Superseded holders wait in a release list until only the
// list holds them, and are freed by a sweep on a writer's thread (never on the audio thread).
// The shared lock (the instance's changes lock) guards the swap of the current holder; events fire
// with no lock held.
template <class IInfo, class CInfo>
class TMTRefCountCaptureObjectFactory final : public TMTCaptureElement<IInfo, CInfo>
{
public:
    using ValueType = typename DataModel::TCaptureObjectTraits<IInfo>::ValueType;
    using Kind = Detail::TMTFactoryValue<ValueType>;
    using Object = typename Kind::Object;
    using Item = Core::IRefCountItem<ValueType>;
    static constexpr bool kText = std::is_same_v<ValueType, const char*>;

    // Starts at a copy of the description's default, flagged changed so that the first change
    // collection hands it to the filter.
    TMTRefCountCaptureObjectFactory(const IInfo& info, Core::ILock* sharedLock)
        : TMTCaptureElement<IInfo, CInfo>(info, sharedLock)
    {
        m_current = MakeItemFrom(DataModel::TCaptureObjectTraits<IInfo>::GetDefault(m_info));
    }
    TMTRefCountCaptureObjectFactory(const TMTRefCountCaptureObjectFactory&) = delete;
    TMTRefCountCaptureObjectFactory& operator=(const TMTRefCountCaptureObjectFactory&) = delete;
    ~TMTRefCountCaptureObjectFactory() override
    {
        if (m_current)
            m_current->Release();
        for (Item* item : m_releaseList)
            item->Release();
    }

    // Objects only: the element takes value over instead of cloning it.
    void SetOwnedValue(Object* value)
        requires(!kText)
    {
        if (value)
            Store(value, false);
    }
    // Objects only: runs on every clone the element makes, before it becomes the value
    // (borrowed; null removes it).
    void SetPostCreateCallback(Core::TIArgCommand<Object*>* callback)
        requires(!kText)
    {
        m_postCreate.store(callback);
    }

    // Frees the superseded holders nobody else holds. With the owner-thread restriction on, only
    // the owner thread sweeps.
    void ReleaseUnusedValues()
    {
        Core::CScopedLock guard(&m_listLock);
        if (m_ownerRestricted && m_ownerThread != System::CThread::GetCurrentThreadId())
            return;
        std::size_t kept = 0;
        for (Item* item : m_releaseList) {
            if (item->GetRefCount() == 1)
                item->Release();
            else
                m_releaseList[kept++] = item;
        }
        m_releaseList.resize(kept);
    }
    void SetOwnerThread(uint32_t threadId, bool restricted)
    {
        Core::CScopedLock guard(&m_listLock);
        m_ownerThread = threadId;
        m_ownerRestricted = restricted;
    }
    std::size_t GetReleaseListSize() const
    {
        Core::CScopedLock guard(&m_listLock);
        return m_releaseList.size();
    }
    // The values in the release list, under the list lock (Shutdown detaches them).
    template <class F> void ForEachReleasedValue(F function)
    {
        Core::CScopedLock guard(&m_listLock);
        for (Item* item : m_releaseList)
            function(item->Get());
    }

    // Borrowed; set with the element's own flag by every new value (under the shared lock), so
    // that the change collection walks the elements only after a write. Before any write.
    void SetChangeNotice(std::atomic<bool>* notice) { m_changeNotice = notice; }

    // The change collection, under the shared lock: the current holder and the changed flag.
    Item* GetCurrentItem() const { return m_current; }
    bool TakeChanged() { return m_changed.exchange(false, std::memory_order_acq_rel); }
    bool IsChanged() const { return m_changed.load(std::memory_order_acquire); }

    // TIConstValue: under the shared lock. The value lives until a later write supersedes it and
    // the next sweep finds nobody else holding it.
    ValueType GetValue() const override
    {
        Core::CScopedLock guard(m_sharedLock);
        return m_current->Get();
    }

    // TIValue: a copy of value (texts) or a clone on which the post-create callback ran.
    void SetValue(ValueType value) override { Store(Kind::Address(value), true); }

    // TIConstCaptureObject
    char* GetValueText() const override
    {
        if constexpr (kText) {
            Core::CScopedLock guard(m_sharedLock);
            return CopyText(m_current->Get());
        } else {
            return CopyText(m_info.GetName());
        }
    }

    // TICaptureObject: texts only; ignored for objects.
    void SetValueText(const char* text) override
    {
        if constexpr (kText)
            SetValue(text);
    }

private:
    using TMTCaptureElement<IInfo, CInfo>::m_sharedLock;
    using TMTCaptureElement<IInfo, CInfo>::m_info;
    using TMTCaptureElement<IInfo, CInfo>::m_valueChangedEvent;

    static char* CopyText(const char* text)
    {
        if (!text)
            text = "";
        const std::size_t length = std::char_traits<char>::length(text);
        char* copy = new char[length + 1];
        std::char_traits<char>::copy(copy, text, length + 1);
        return copy;
    }

    Item* MakeItemFrom(ValueType value)
    {
        if constexpr (kText) {
            return Kind::MakeItem(value);
        } else {
            std::unique_ptr<Object> clone(value.Clone());
            return clone ? Kind::MakeItem(clone.release()) : nullptr;
        }
    }

    // copy: value is the caller's (copied or cloned); otherwise the element owns it.
    void Store(const Object* value, bool copy)
    {
        (void)copy; // texts are always copied
        bool differs = true;
        {
            Core::CScopedLock guard(m_sharedLock);
            if constexpr (kText)
                differs = !Kind::Equal(m_current->Get(), value ? value : "");
            else
                differs = !Kind::Equal(m_current->Get(), *value);
        }
        Item* made = nullptr;
        Item* toRelease = nullptr;
        if (differs) {
            if constexpr (kText) {
                made = Kind::MakeItem(value);
            } else {
                Object* object = copy ? value->Clone() : const_cast<Object*>(value);
                if (object && copy)
                    if (Core::TIArgCommand<Object*>* callback = m_postCreate.load())
                        callback->Execute(object);
                made = object ? Kind::MakeItem(object) : nullptr;
            }
        } else if constexpr (!kText) {
            // An owned object equal to the value: it is only queued for release.
            if (!copy)
                toRelease = Kind::MakeItem(const_cast<Object*>(value));
        }
        if (made) {
            Core::CScopedLock guard(m_sharedLock);
            toRelease = m_current;
            m_current = made;
            m_changed.store(true, std::memory_order_release);
            if (m_changeNotice)
                m_changeNotice->store(true, std::memory_order_release);
        }
        if (toRelease) {
            {
                Core::CScopedLock guard(&m_listLock);
                m_releaseList.push_back(toRelease);
            }
            ReleaseUnusedValues();
        }
        if (made)
            m_valueChangedEvent.Notify();
    }

    Item* m_current = nullptr;
    mutable System::CCriticalSection m_listLock;
    std::vector<Item*> m_releaseList;
    uint32_t m_ownerThread = 0;
    bool m_ownerRestricted = false;
    std::atomic<bool> m_changed{true};
    std::atomic<bool>* m_changeNotice = nullptr;
    std::atomic<Core::TIArgCommand<Object*>*> m_postCreate{nullptr};
};

// One output object: refers to the filter's own value object (not owned), read under the shared
// lock (the instance's output objects lock), which the audio thread holds while the filter writes.
// Bind marks the element; the owner notifies marked elements once it has left the lock.
template <class IInfo, class CInfo>
class TMTCaptureObjectFactory final : public TMTCaptureElement<IInfo, CInfo>
{
public:
    using ValueType = typename DataModel::TCaptureObjectTraits<IInfo>::ValueType;
    using Kind = Detail::TMTFactoryValue<ValueType>;
    using Object = typename Kind::Object;
    static constexpr bool kText = std::is_same_v<ValueType, const char*>;

    TMTCaptureObjectFactory(const IInfo& info, ValueType value, Core::ILock* sharedLock)
        : TMTCaptureElement<IInfo, CInfo>(info, sharedLock)
    {
        m_value = Kind::Address(value);
    }
    TMTCaptureObjectFactory(const TMTCaptureObjectFactory&) = delete;
    TMTCaptureObjectFactory& operator=(const TMTCaptureObjectFactory&) = delete;
    ~TMTCaptureObjectFactory() override = default;

    // Under the shared lock: refer to value (not owned), dropping an owned previous value, and
    // mark the element for notification. True when the value differs from the one held.
    bool BindValue(ValueType value)
    {
        const Object* address = Kind::Address(value);
        bool differs = address != m_value;
        if constexpr (kText)
            differs = !Kind::Equal(m_value, address);
        m_value = address;
        m_ownedText = Core::CCharString();
        m_ownedObject.reset();
        m_changed.store(true, std::memory_order_release);
        m_pending.store(true, std::memory_order_release);
        return differs;
    }
    // Fires the value-changed event when the element was marked; no lock held. On the audio
    // thread the event runs after the block.
    bool NotifyIfPending()
    {
        if (!m_pending.exchange(false, std::memory_order_acq_rel))
            return false;
        m_changed.store(false, std::memory_order_release);
        NotifyAfterBlock(m_valueChangedEvent);
        return true;
    }
    bool IsChanged() const { return m_changed.load(std::memory_order_acquire); }

    // TIConstValue: under the shared lock.
    ValueType GetValue() const override
    {
        Core::CScopedLock guard(m_sharedLock);
        if constexpr (kText)
            return m_value ? m_value : "";
        else
            return *m_value;
    }

    // TIValue (the filter side): the element keeps its own copy.
    void SetValue(ValueType value) override
    {
        {
            Core::CScopedLock guard(m_sharedLock);
            if constexpr (kText) {
                Core::CCharString copy(value ? value : "");
                m_ownedText = copy;
                m_ownedObject.reset();
                m_value = m_ownedText.GetString();
            } else {
                std::unique_ptr<const Object> clone(value.Clone());
                if (!clone)
                    return;
                m_ownedObject = std::move(clone);
                m_value = m_ownedObject.get();
            }
            m_changed.store(true, std::memory_order_release);
        }
        m_valueChangedEvent.Notify();
    }

    // TIConstCaptureObject
    char* GetValueText() const override
    {
        Core::CCharString text;
        if constexpr (kText)
            text = GetValue();
        else
            text = m_info.GetName();
        return text.Detach();
    }
    // TICaptureObject: outputs are not set from text.
    void SetValueText(const char*) override {}

private:
    using TMTCaptureElement<IInfo, CInfo>::m_sharedLock;
    using TMTCaptureElement<IInfo, CInfo>::m_info;
    using TMTCaptureElement<IInfo, CInfo>::m_valueChangedEvent;

    const Object* m_value = nullptr;
    Core::CCharString m_ownedText;
    std::unique_ptr<const Object> m_ownedObject;
    std::atomic<bool> m_changed{true};
    std::atomic<bool> m_pending{false};
};

// A fixed list of elements built from a filter's description list, exposed through the capture
// interface I (writable for inputs, read-only for outputs).
template <class Element, class I> class TMTCaptureObjectFactories final : public Containers::IVector<I>
{
public:
    TMTCaptureObjectFactories() = default;
    TMTCaptureObjectFactories(const TMTCaptureObjectFactories&) = delete;
    TMTCaptureObjectFactories& operator=(const TMTCaptureObjectFactories&) = delete;

    void Add(std::unique_ptr<Element> element) { m_elements.push_back(std::move(element)); }
    Element& GetElement(int index) { return *m_elements[std::size_t(index)]; }
    const Element& GetElement(int index) const { return *m_elements[std::size_t(index)]; }

    // IConstCount
    int GetCount() const override { return int(m_elements.size()); }
    // IConstVector, IVector
    const I* GetAt(int index) const override { return m_elements[std::size_t(index)].get(); }
    I* GetAt(int index) override { return m_elements[std::size_t(index)].get(); }

private:
    std::vector<std::unique_ptr<Element>> m_elements;
};

template <class IInfo, class CInfo>
using TMTRefCountCaptureObjectFactories =
    TMTCaptureObjectFactories<TMTRefCountCaptureObjectFactory<IInfo, CInfo>,
                              DataModel::TICaptureObject<typename DataModel::TCaptureObjectTraits<IInfo>::ValueType, IInfo>>;
template <class IInfo, class CInfo>
using TConstMTCaptureObjectFactories = TMTCaptureObjectFactories<
    TMTCaptureObjectFactory<IInfo, CInfo>,
    DataModel::TIConstCaptureObject<typename DataModel::TCaptureObjectTraits<IInfo>::ValueType, IInfo>>;

// Builds an input collection from a description list (each element at its default).
template <class IInfo, class CInfo>
void BuildInputFactories(TMTRefCountCaptureObjectFactories<IInfo, CInfo>& factories,
                         const Containers::IConstVector<IInfo>& infos, Core::ILock* sharedLock)
{
    for (int i = 0; i < infos.GetCount(); ++i)
        factories.Add(std::make_unique<TMTRefCountCaptureObjectFactory<IInfo, CInfo>>(*infos.GetAt(i), sharedLock));
}

// Builds an output collection bound to the filter's value objects of the same index.
template <class IInfo, class CInfo, class Values>
void BuildOutputFactories(TConstMTCaptureObjectFactories<IInfo, CInfo>& factories,
                          const Containers::IConstVector<IInfo>& infos, const Values& values, Core::ILock* sharedLock)
{
    const int count = std::min(infos.GetCount(), values.GetCount());
    for (int i = 0; i < count; ++i)
        factories.Add(
            std::make_unique<TMTCaptureObjectFactory<IInfo, CInfo>>(*infos.GetAt(i), values.GetAt(i), sharedLock));
}

using CInputStrings = TMTRefCountCaptureObjectFactories<DataModel::Objects::IConstStringInfo, DataModel::Objects::CStringInfo>;
using CInputCurves = TMTRefCountCaptureObjectFactories<DataModel::Objects::IConstCurveInfo, DataModel::Objects::CCurveInfo>;
using CInputSurfaces =
    TMTRefCountCaptureObjectFactories<DataModel::Objects::IConstSurfaceInfo, DataModel::Objects::CSurfaceInfo>;
using CInputCustomProperties = TMTRefCountCaptureObjectFactories<DataModel::Objects::IConstCustomPropertyInfo,
                                                                 DataModel::Objects::CCustomPropertyInfo>;
using COutputStrings = TConstMTCaptureObjectFactories<DataModel::Objects::IConstStringInfo, DataModel::Objects::CStringInfo>;
using COutputCurves = TConstMTCaptureObjectFactories<DataModel::Objects::IConstCurveInfo, DataModel::Objects::CCurveInfo>;
using COutputSurfaces =
    TConstMTCaptureObjectFactories<DataModel::Objects::IConstSurfaceInfo, DataModel::Objects::CSurfaceInfo>;
using COutputCustomProperties = TConstMTCaptureObjectFactories<DataModel::Objects::IConstCustomPropertyInfo,
                                                               DataModel::Objects::CCustomPropertyInfo>;

// Tells the format adapter that an input object changed, unless the object is not persistent.
// Listens to one element's value-changed event for as long as it lives.
class CItemDirtyCallback final : public Core::ICommand
{
public:
    // dirty, object: borrowed; they must outlive the callback.
    CItemDirtyCallback(Core::ICommand* dirty, Core::IValueChangedEventProvider& object,
                       const DataModel::IConstObjectInfo& info);
    CItemDirtyCallback(const CItemDirtyCallback&) = delete;
    CItemDirtyCallback& operator=(const CItemDirtyCallback&) = delete;
    ~CItemDirtyCallback() override;

    // ICommand
    void Execute() override;

private:
    Core::ICommand* m_dirty;
    Core::IValueChangedEventProvider& m_object;
    const DataModel::IConstObjectInfo& m_info;
};

} // namespace Orlo::Audio::Plugin
