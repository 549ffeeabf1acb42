#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "formats/vst3/funknown.h"

namespace Orlo::VST3 {

namespace Detail {

// Finds iid among I and the interfaces it extends (I::Base, I::Base::Base, ... up to FUnknown).
template <class I, class Self> bool QueryChain(Self* self, const char8* iid, void** obj)
{
    if (I::iid.Equals(iid)) {
        *obj = static_cast<I*>(self);
        return true;
    }
    if constexpr (!std::is_same_v<I, FUnknown>)
        return QueryChain<typename I::Base>(static_cast<I*>(self), iid, obj);
    else
        return false;
}

} // namespace Detail

// Reference counting and interface queries for an object that implements the listed interfaces.
// The count starts at 1 (the creator's reference); the object deletes itself at the release()
// that brings it to 0. FUnknown and every base interface of the list are answered through the
// first interface that has them. Derived classes add further answers by overriding QueryMore.
template <class... Interfaces> class TUnknownImpl : public Interfaces...
{
public:
    TUnknownImpl() = default;
    TUnknownImpl(const TUnknownImpl&) = delete;
    TUnknownImpl& operator=(const TUnknownImpl&) = delete;

    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        if (!iid)
            return kNoInterface;
        if ((Detail::QueryChain<Interfaces>(this, iid, obj) || ...)) {
            addRef();
            return kResultOk;
        }
        if (QueryMore(iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++m_refCount; }
    uint32 release() override
    {
        const uint32 count = --m_refCount;
        if (count == 0)
            delete this;
        return count;
    }

    uint32 GetRefCount() const { return m_refCount.load(); }
    // Adds a reference only while the object is alive (count above 0): a registry that keeps a
    // pointer without a reference uses it to avoid reviving an object that is being destroyed.
    bool TryAddRef()
    {
        uint32 count = m_refCount.load();
        while (count != 0)
            if (m_refCount.compare_exchange_weak(count, count + 1))
                return true;
        return false;
    }

protected:
    virtual ~TUnknownImpl() = default;
    // Further answers (another object, such as a component's own controller): set *obj to an
    // interface pointer that already carries the caller's new reference and return true.
    virtual bool QueryMore(const char8* /*iid*/, void** /*obj*/) { return false; }

private:
    std::atomic<uint32> m_refCount{1};
};

// Creates a reference-counted object and hands over its first reference.
template <class T, class... Args> TPtr<T> MakeObject(Args&&... args)
{
    return TPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// An object owned by something else (a host's list, a member, the stack): it answers its own
// interface and FUnknown, and ignores reference counting, so the owner alone decides its life.
template <class I> class TEmbeddedUnknown : public I
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        if (!iid)
            return kNoInterface;
        if (Detail::QueryChain<I>(this, iid, obj))
            return kResultOk;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }

protected:
    ~TEmbeddedUnknown() = default;
};

} // namespace Orlo::VST3
