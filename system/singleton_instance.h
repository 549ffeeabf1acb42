#pragma once

#include "system/message_loop.h"

namespace Orlo::Core {

// One process-wide object per owner class, shared by reference count: the first holder that
// asks creates it, the last holder that lets go deletes it. Any thread.
template <class T, class Owner, class Lock> class TSingletonInstance final
{
public:
    TSingletonInstance() = default;
    TSingletonInstance(const TSingletonInstance&) = delete;
    TSingletonInstance& operator=(const TSingletonInstance&) = delete;
    ~TSingletonInstance() { Release(); }

    using Create = T* (*)();

    // The shared object, created (by create, else new T) when nobody held it; one reference
    // per holder.
    T* Get(Create create = nullptr)
    {
        if (!m_instance) {
            CRecord& record = GetRecord();
            record.lock.Lock();
            if (++record.useCount == 1)
                record.instance = create ? create() : new T();
            m_instance = record.instance;
            record.lock.Unlock();
        }
        return m_instance;
    }

    bool IsHeld() const { return m_instance != nullptr; }

    void Release()
    {
        if (!m_instance)
            return;
        CRecord& record = GetRecord();
        record.lock.Lock();
        if (--record.useCount == 0) {
            // Deleting a message loop waits for its thread; nothing it runs takes this lock.
            delete record.instance;
            record.instance = nullptr;
        }
        record.lock.Unlock();
        m_instance = nullptr;
    }

    // The shared object or null, without taking a reference (tests, diagnostics).
    static T* Peek()
    {
        CRecord& record = GetRecord();
        record.lock.Lock();
        T* instance = record.instance;
        record.lock.Unlock();
        return instance;
    }

private:
    struct CRecord
    {
        T* instance = nullptr;
        int useCount = 0;
        Lock lock;
    };

    static CRecord& GetRecord()
    {
        static CRecord record;
        return record;
    }

    T* m_instance = nullptr;
};

} // namespace Orlo::Core
