#include "scripting/threads/script_thread.h"

#include "core/output_budget.h"
#include "core/scope_tree.h"
#include "scripting/libraries/engine_host.h"
#include "scripting/libraries/file_access.h"
#include "scripting/libraries/script_memory.h"
#include "scripting/libraries/script_sandbox.h"
#include "scripting/libraries/script_wait.h"

#include <scriptany.h>
#include <scriptarray.h>
#include <scriptdictionary.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace Orlo::AngelScriptEngine {

namespace {

thread_local bool t_isScriptThread = false;

using Clock = std::chrono::steady_clock;

constexpr asPWORD kThreadContextData = 550;
// Timeouts beyond this many milliseconds (about 30 years) wait without limit.
constexpr asINT64 kUnlimitedTimeout = asINT64{1} << 40;
constexpr int kMaxCopyDepth = 64;

std::atomic<int> g_maxThreads{kDefaultMaxScriptThreads};

// Threads that outlived their engine's stop; joined when the module unloads.
struct SDetachedThreads
{
    std::mutex lock;
    std::vector<std::thread> threads;
};

SDetachedThreads& GetDetachedThreads()
{
    static SDetachedThreads detached;
    return detached;
}

// Messages

// A copy of value (an object of type) that shares nothing with it, or null when it holds
// something other than numbers, strings, arrays and dictionaries.
void* CopyObject(asIScriptEngine* engine, void* object, asITypeInfo* type, int depth);

bool IsCopyablePrimitive(int typeId)
{
    return (typeId & (asTYPEID_MASK_OBJECT | asTYPEID_OBJHANDLE)) == 0;
}

bool IsString(asIScriptEngine* engine, int typeId)
{
    return typeId == engine->GetTypeIdByDecl("string");
}

CScriptArray* CopyArray(asIScriptEngine* engine, CScriptArray* source, int depth)
{
    const int elementTypeId = source->GetElementTypeId();
    if (IsCopyablePrimitive(elementTypeId) || IsString(engine, elementTypeId))
        return static_cast<CScriptArray*>(
            engine->CreateScriptObjectCopy(source, source->GetArrayObjectType()));
    asITypeInfo* elementType = engine->GetTypeInfoById(elementTypeId);
    if (elementType == nullptr)
        return nullptr;
    CScriptArray* copy = CScriptArray::Create(source->GetArrayObjectType(), source->GetSize());
    // Refused by the memory budget: the run is ending.
    if (copy == nullptr)
        return nullptr;
    for (asUINT i = 0; i < source->GetSize(); ++i) {
        void* element = source->At(i);
        if (elementTypeId & asTYPEID_OBJHANDLE)
            element = *static_cast<void**>(element);
        if (element == nullptr)
            continue;
        void* elementCopy = CopyObject(engine, element, elementType, depth + 1);
        if (elementCopy == nullptr) {
            copy->Release();
            return nullptr;
        }
        if (elementTypeId & asTYPEID_OBJHANDLE) {
            *static_cast<void**>(copy->At(i)) = elementCopy; // the array takes the reference
        } else {
            engine->AssignScriptObject(copy->At(i), elementCopy, elementType);
            engine->ReleaseScriptObject(elementCopy, elementType);
        }
    }
    return copy;
}

CScriptDictionary* CopyDictionary(asIScriptEngine* engine, CScriptDictionary* source, int depth)
{
    CScriptDictionary* copy = CScriptDictionary::Create(engine);
    for (auto it = source->begin(); it != source->end(); ++it) {
        const int typeId = it.GetTypeId();
        if (IsCopyablePrimitive(typeId)) {
            if (typeId == asTYPEID_DOUBLE || typeId == asTYPEID_FLOAT) {
                double value = 0;
                it.GetValue(value);
                copy->Set(it.GetKey(), value);
            } else {
                asINT64 value = 0;
                it.GetValue(value);
                copy->Set(it.GetKey(), value);
            }
            continue;
        }
        if (IsString(engine, typeId)) {
            std::string value;
            it.GetValue(&value, typeId);
            copy->Set(it.GetKey(), &value, typeId);
            ReleaseScriptString(value);
            continue;
        }
        void* object = const_cast<void*>(it.GetAddressOfValue());
        if (typeId & asTYPEID_OBJHANDLE)
            object = *static_cast<void**>(object);
        asITypeInfo* type = engine->GetTypeInfoById(typeId);
        if (object == nullptr || type == nullptr) {
            copy->Release();
            return nullptr;
        }
        void* objectCopy = CopyObject(engine, object, type, depth + 1);
        if (objectCopy == nullptr) {
            copy->Release();
            return nullptr;
        }
        copy->Set(it.GetKey(), &objectCopy, type->GetTypeId() | asTYPEID_OBJHANDLE);
        engine->ReleaseScriptObject(objectCopy, type);
    }
    return copy;
}

void* CopyObject(asIScriptEngine* engine, void* object, asITypeInfo* type, int depth)
{
    if (depth > kMaxCopyDepth || type == nullptr)
        return nullptr;
    const char* name = type->GetName();
    if (std::string(name) == "array")
        return CopyArray(engine, static_cast<CScriptArray*>(object), depth);
    if (std::string(name) == "dictionary")
        return CopyDictionary(engine, static_cast<CScriptDictionary*>(object), depth);
    return nullptr;
}

// A new any holding a copy of the message's value, or null with a script exception raised.
CScriptAny* CopyMessage(asIScriptEngine* engine, CScriptAny& message)
{
    const int typeId = message.GetTypeId();
    auto* copy = new CScriptAny(engine);
    if (IsCopyablePrimitive(typeId)) {
        copy->CopyFrom(&message);
        return copy;
    }
    if (IsString(engine, typeId)) {
        std::string value;
        message.Retrieve(&value, typeId);
        copy->Store(&value, typeId);
        ReleaseScriptString(value);
        return copy;
    }
    asITypeInfo* type = engine->GetTypeInfoById(typeId);
    void* object = nullptr;
    void* objectCopy = nullptr;
    if (type != nullptr && message.Retrieve(&object, type->GetTypeId() | asTYPEID_OBJHANDLE) &&
        object != nullptr) {
        objectCopy = CopyObject(engine, object, type, 0);
        engine->ReleaseScriptObject(object, type);
    }
    if (objectCopy == nullptr) {
        copy->Release();
        RaiseScriptException("Messages may hold only numbers, strings, and arrays and dictionaries of those");
        return nullptr;
    }
    copy->Store(&objectCopy, type->GetTypeId() | asTYPEID_OBJHANDLE);
    engine->ReleaseScriptObject(objectCopy, type);
    return copy;
}

// A first-in first-out queue of messages, one reference each.
class CScriptMessageQueue
{
public:
    ~CScriptMessageQueue() { Clear(); }

    enum class EPush
    {
        kQueued,
        kFull,
        kClosed,
    };

    // Takes over the message's reference in every case.
    EPush Push(CScriptAny* message)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_closed && m_messages.size() < kMaxQueuedMessages) {
                m_messages.push_back(message);
                message = nullptr;
            }
        }
        if (message == nullptr) {
            m_available.notify_one();
            return EPush::kQueued;
        }
        const bool closed = IsClosed();
        message->Release();
        return closed ? EPush::kClosed : EPush::kFull;
    }

    // The oldest message, or null after the timeout (negative: none), once closed, or when the
    // calling run's waits have lasted its limit (the run is stopped then).
    CScriptAny* Pop(asINT64 timeout)
    {
        CScriptWait wait;
        const bool unlimited = timeout < 0 || timeout >= kUnlimitedTimeout;
        CScriptAny* message = TakeBefore(
            wait.Until(unlimited ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout)));
        if (message == nullptr)
            wait.Ended();
        return message;
    }

    // Waits until a message arrives; null once the queue is closed or the calling run's waits
    // have lasted its limit.
    CScriptAny* PopForever()
    {
        CScriptWait wait;
        CScriptAny* message = TakeBefore(wait.Until(Clock::time_point::max()));
        if (message == nullptr)
            wait.Ended();
        return message;
    }

    void Close()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_closed = true;
        }
        m_available.notify_all();
        Clear();
    }

    bool IsClosed() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_closed;
    }

    void Clear()
    {
        std::deque<CScriptAny*> messages;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            messages.swap(m_messages);
        }
        for (CScriptAny* message : messages)
            message->Release();
    }

    void EnumReferences(asIScriptEngine* engine)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (CScriptAny* message : m_messages)
            engine->GCEnumCallback(message);
    }

private:
    CScriptAny* TakeLocked()
    {
        if (m_closed || m_messages.empty())
            return nullptr;
        CScriptAny* message = m_messages.front();
        m_messages.pop_front();
        return message;
    }

    // The oldest message once one is there, or null when the queue is closed or until passes.
    CScriptAny* TakeBefore(Clock::time_point until)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        const auto ready = [this] { return m_closed || !m_messages.empty(); };
        if (until == Clock::time_point::max())
            m_available.wait(guard, ready);
        else
            m_available.wait_until(guard, until, ready);
        return TakeLocked();
    }

    mutable std::mutex m_lock;
    std::condition_variable m_available;
    std::deque<CScriptAny*> m_messages;
    bool m_closed = false;
};

class CScriptThread;

// What the threads an engine started in one scope share with that scope's member: whether the
// scope runs, and who is in it. Any thread.
class CScopeGate : public std::enable_shared_from_this<CScopeGate>
{
public:
    explicit CScopeGate(bool paused) : m_paused(paused) {}

    // False once the scope ended: the thread does not start.
    bool Join(CScriptThread* thread)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_ended)
            return false;
        m_threads.push_back(thread);
        return true;
    }
    void Leave(CScriptThread* thread)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
        }
        m_changed.notify_all();
    }
    // Blocks the calling thread while the scope is stopped, unless aborted is set (Wake tells it
    // so); false once the scope ended or aborted is set.
    bool WaitWhileStopped(const std::atomic<bool>& aborted)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] { return !m_paused || m_ended || aborted.load(); });
        return !m_ended && !aborted.load();
    }
    bool IsEnded() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ended;
    }
    void Wake()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
        }
        m_changed.notify_all();
    }
    // The scope's side (its thread). Each answers the threads in it, a reference added to each.
    std::vector<CScriptThread*> SetPaused(bool paused);
    std::vector<CScriptThread*> End();
    // True when every thread left before the deadline.
    bool WaitEmpty(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_until(guard, deadline, [&] { return m_threads.empty(); });
    }

private:
    std::vector<CScriptThread*> Referenced();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CScriptThread*> m_threads;
    bool m_paused;
    bool m_ended = false;
};

// The threads of one engine; shared by the engine (user data) and its thread records.
class CThreadRegistry
{
public:
    // The threads of every engine of sandbox count together (null: this engine's only).
    explicit CThreadRegistry(std::shared_ptr<CScriptSandbox> sandbox) : m_sandbox(std::move(sandbox)) {}
    void Add(CScriptThread* thread)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_threads.push_back(thread);
    }
    void Remove(CScriptThread* thread)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
    }
    // Counts a starting thread unless the cap is reached or the engine is stopping.
    bool TryStart()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const int max = g_maxThreads.load();
        if (m_stopping || m_running >= max || (m_sandbox && !m_sandbox->TryStartThread(max)))
            return false;
        ++m_running;
        return true;
    }
    void Ended()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_running;
        if (m_sandbox)
            m_sandbox->ThreadEnded();
    }
    bool IsStopping() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_stopping;
    }
    // Marks the engine stopping and answers its live records, each with a reference added.
    std::vector<CScriptThread*> BeginStop();

private:
    const std::shared_ptr<CScriptSandbox> m_sandbox;
    mutable std::mutex m_lock;
    std::vector<CScriptThread*> m_threads;
    int m_running = 0;
    bool m_stopping = false;
};

std::shared_ptr<CThreadRegistry> GetRegistry(asIScriptEngine* engine)
{
    auto* holder = static_cast<std::shared_ptr<CThreadRegistry>*>(engine->GetUserData(kThreadRegistryData));
    return holder != nullptr ? *holder : nullptr;
}

void DeleteRegistry(asIScriptEngine* engine)
{
    delete static_cast<std::shared_ptr<CThreadRegistry>*>(engine->GetUserData(kThreadRegistryData));
}

class CScriptThread
{
public:
    CScriptThread(asIScriptEngine* engine, asIScriptFunction* function)
        : m_engine(engine), m_function(function), m_registry(GetRegistry(engine))
    {
        if (m_registry)
            m_registry->Add(this);
    }

    void AddRef()
    {
        m_gcFlag.store(false);
        m_refCount.fetch_add(1);
    }
    void Release()
    {
        m_gcFlag.store(false);
        if (m_refCount.fetch_sub(1) == 1)
            Destroy();
    }
    // A reference, unless the record is already being destroyed.
    bool TryAddRef()
    {
        int count = m_refCount.load();
        while (count > 0)
            if (m_refCount.compare_exchange_weak(count, count + 1))
                return true;
        return false;
    }
    void SetGCFlag() { m_gcFlag.store(true); }
    bool GetGCFlag() const { return m_gcFlag.load(); }
    int GetRefCount() const { return m_refCount.load(); }

    void EnumReferences(asIScriptEngine* engine)
    {
        m_inbox.EnumReferences(engine);
        m_outbox.EnumReferences(engine);
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_function != nullptr)
            engine->GCEnumCallback(m_function);
    }
    void ReleaseReferences()
    {
        m_outbox.Clear();
        m_inbox.Clear();
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_running && m_function != nullptr) {
            m_function->Release();
            m_function = nullptr;
        }
    }

    // gate: the scope the run belongs to (null: none); an ended one refuses the run.
    bool Run(std::shared_ptr<CScopeGate> gate)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_function == nullptr || m_running || m_engine == nullptr)
            return false;
        // An earlier run that ended without a wait is joined first.
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id())
                return false;
            m_thread.join();
        }
        if (gate && gate->IsEnded())
            return false;
        if (!m_registry || !m_registry->TryStart())
            return false;
        m_running = true;
        m_aborted.store(false);
        m_gcFlag.store(false);
        AddRef();
        m_engine->AddRef();
        if (gate && !gate->Join(this)) {
            m_running = false;
            m_registry->Ended();
            m_engine->Release();
            guard.unlock();
            Release();
            return false;
        }
        m_gate = std::move(gate);
        try {
            m_thread = std::thread(&CScriptThread::Main, this);
        } catch (const std::system_error&) {
            // No thread to be had (the process's limit): the run does not start.
            m_running = false;
            m_registry->Ended();
            m_engine->Release();
            const std::shared_ptr<CScopeGate> joined = std::move(m_gate);
            guard.unlock();
            if (joined)
                joined->Leave(this);
            Release(); // the caller holds its own reference
            return false;
        }
        return true;
    }

    // The scope of the run in progress, or null. The record's thread.
    CScopeGate* GetGate() const { return m_gate.get(); }
    // Blocks the calling thread (this record's) while the run's scope is stopped; false once the
    // scope ended or the run is aborted.
    bool WaitWhileStopped() { return !m_gate || m_gate->WaitWhileStopped(m_aborted); }
    // The scope stopped: the function stops at its next suspension point (a loop, a call).
    void SuspendAtNextLine()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_context != nullptr)
            m_context->Suspend();
    }

    bool IsRunning()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_running;
    }

    int Wait(asINT64 timeout)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_thread.joinable())
            return -1;
        if (m_thread.get_id() == std::this_thread::get_id()) {
            guard.unlock();
            RaiseScriptException("A thread cannot wait for itself");
            return -1;
        }
        // The run that waits is held to its wall-clock limit; the wait goes in slices so that a
        // stopping engine frees a waiting script thread.
        CScriptWait wait;
        const bool unlimited = timeout < 0 || timeout >= kUnlimitedTimeout;
        const auto until =
            wait.Until(unlimited ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout));
        while (m_running) {
            if ((m_registry && m_registry->IsStopping()) || Clock::now() >= until) {
                guard.unlock();
                wait.Ended();
                return 0;
            }
            m_finished.wait_until(guard, std::min(until, Clock::now() + std::chrono::milliseconds(50)));
        }
        m_thread.join();
        return 1;
    }

    void Send(CScriptAny* message) { Post(m_inbox, message); }
    void Post(CScriptMessageQueue& queue, CScriptAny* message)
    {
        if (message == nullptr)
            return;
        asIScriptContext* context = asGetActiveContext();
        CScriptAny* copy = CopyMessage(context != nullptr ? context->GetEngine() : m_engine, *message);
        if (copy == nullptr)
            return;
        if (queue.Push(copy) == CScriptMessageQueue::EPush::kFull)
            RaiseScriptException("The thread's message queue is full");
    }
    CScriptMessageQueue& Inbox() { return m_inbox; }
    CScriptMessageQueue& Outbox() { return m_outbox; }

    // Stopping: close the queues and abort the running function.
    void Abort()
    {
        m_aborted.store(true);
        m_inbox.Close();
        m_outbox.Close();
        std::shared_ptr<CScopeGate> gate;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_context != nullptr)
                m_context->Abort();
            gate = m_gate;
        }
        // A run held by its stopped scope goes on to its end.
        if (gate)
            gate->Wake();
    }
    // True when the thread ended within the deadline (and is joined); otherwise it is handed to
    // the detached list.
    bool FinishStop(Clock::time_point deadline)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        while (m_running && Clock::now() < deadline) {
            // Repeated: an abort that came just before the function started is not lost.
            if (m_context != nullptr)
                m_context->Abort();
            m_finished.wait_until(guard, std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
        }
        if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id())
            return !m_running;
        if (m_running) {
            SDetachedThreads& detached = GetDetachedThreads();
            std::lock_guard<std::mutex> detachedGuard(detached.lock);
            detached.threads.push_back(std::move(m_thread));
            return false;
        }
        m_thread.join();
        return true;
    }

private:
    ~CScriptThread()
    {
        if (m_registry)
            m_registry->Remove(this);
        if (m_thread.joinable()) {
            // The last release may come from the thread itself, which cannot join itself.
            if (m_thread.get_id() == std::this_thread::get_id())
                m_thread.detach();
            else
                m_thread.join();
        }
        if (m_function != nullptr)
            m_function->Release();
    }

    void Destroy() { delete this; }

    void Main()
    {
        t_isScriptThread = true;
        std::unique_lock<std::mutex> guard(m_lock);
        asIScriptEngine* engine = m_engine;
        asIScriptContext* context = nullptr;
        const bool stopping = m_registry->IsStopping() || (m_gate && m_gate->IsEnded());
        if (m_function != nullptr && !stopping)
            context = engine->RequestContext();
        if (context != nullptr) {
            m_context = context;
            context->Prepare(m_function);
            context->SetUserData(this, kThreadContextData);
            const CoreUtilities::COutputScope output(GetScriptOutput(engine));
            guard.unlock();
            // A run of a stopped scope waits here, and wherever its scope's stop suspended it,
            // until the scope runs again; the scope's end aborts it as the engine's stop does.
            int result = asEXECUTION_SUSPENDED;
            bool started = false;
            while (result == asEXECUTION_SUSPENDED) {
                if (!WaitWhileStopped() || (started && !m_gate)) {
                    if (started)
                        context->Abort(); // a suspended context cannot go back to the pool
                    break;
                }
                started = true;
                result = context->Execute();
            }
            guard.lock();
            context->SetUserData(nullptr, kThreadContextData);
            m_context = nullptr;
            // Returning the context may stop the engine's threads, this one among them.
            guard.unlock();
            engine->ReturnContext(context);
            guard.lock();
        } else if (!stopping) {
            engine->WriteMessage("", 0, 0, asMSGTYPE_ERROR, "Failed to start thread: no available context");
        }
        m_running = false;
        m_registry->Ended();
        m_finished.notify_all();
        const std::shared_ptr<CScopeGate> gate = std::move(m_gate);
        guard.unlock();
        if (gate)
            gate->Leave(this);
        Release();
        engine->Release();
        asThreadCleanup();
    }

    asIScriptEngine* m_engine;
    asIScriptContext* m_context = nullptr;
    asIScriptFunction* m_function;
    std::thread m_thread;
    std::mutex m_lock;
    bool m_running = false;
    std::condition_variable m_finished;
    std::atomic<int> m_refCount{1};
    std::atomic<bool> m_gcFlag{false};
    CScriptMessageQueue m_inbox;
    CScriptMessageQueue m_outbox;
    std::shared_ptr<CThreadRegistry> m_registry;
    std::shared_ptr<CScopeGate> m_gate; // the running run's scope
    std::atomic<bool> m_aborted{false};
};

std::vector<CScriptThread*> CScopeGate::Referenced()
{
    std::vector<CScriptThread*> threads;
    for (CScriptThread* thread : m_threads)
        if (thread->TryAddRef())
            threads.push_back(thread);
    return threads;
}

std::vector<CScriptThread*> CScopeGate::SetPaused(bool paused)
{
    std::vector<CScriptThread*> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_paused = paused;
        threads = Referenced();
    }
    m_changed.notify_all();
    return threads;
}

std::vector<CScriptThread*> CScopeGate::End()
{
    std::vector<CScriptThread*> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ended = true;
        threads = Referenced();
    }
    m_changed.notify_all();
    return threads;
}

// A scope's member for the threads one engine started in it: its stop holds them at their next
// suspension point or wait, its resume lets them go on, its end aborts them and waits for them
// within the bound the engine's stop has. Made, kept and deleted on the scope's thread, by the
// engine (kThreadScopesData).
class CThreadScope final : public Core::CScopeMember
{
public:
    explicit CThreadScope(Core::CScope* scope)
        : Core::CScopeMember(scope), m_gate(std::make_shared<CScopeGate>(!IsScopeRunning()))
    {
        if (scope->IsEnded())
            ReleaseAll(m_gate->End());
    }
    const std::shared_ptr<CScopeGate>& GetGate() const { return m_gate; }

protected:
    void OnScopeSuspend() override
    {
        for (CScriptThread* thread : m_gate->SetPaused(true)) {
            thread->SuspendAtNextLine();
            thread->Release();
        }
    }
    void OnScopeResume() override { ReleaseAll(m_gate->SetPaused(false)); }
    void OnScopeEnd() override
    {
        const std::vector<CScriptThread*> threads = m_gate->End();
        for (CScriptThread* thread : threads)
            thread->Abort();
        ReleaseAll(threads);
        // Waited for with the rest of the walk's stops.
        Core::WaitAtWalkEnd([gate = m_gate] {
            gate->WaitEmpty(Clock::now() + std::chrono::milliseconds(kThreadStopBoundMilliseconds));
        });
    }

private:
    static void ReleaseAll(const std::vector<CScriptThread*>& threads)
    {
        for (CScriptThread* thread : threads)
            thread->Release();
    }

    std::shared_ptr<CScopeGate> m_gate;
};

using ThreadScopes = std::vector<std::unique_ptr<CThreadScope>>;

void DeleteThreadScopes(asIScriptEngine* engine)
{
    delete static_cast<ThreadScopes*>(engine->GetUserData(kThreadScopesData));
}

// The scope a run started now belongs to: a script thread's own run's; on the engine's thread the
// scope whose work runs there (an action's, a load's). Null: none.
std::shared_ptr<CScopeGate> CurrentGate(asIScriptEngine* engine);

std::vector<CScriptThread*> CThreadRegistry::BeginStop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
    std::vector<CScriptThread*> live;
    for (CScriptThread* thread : m_threads)
        if (thread->TryAddRef())
            live.push_back(thread);
    return live;
}

// Script side

void ThreadAddRef(CScriptThread* thread)
{
    thread->AddRef();
}
void ThreadRelease(CScriptThread* thread)
{
    thread->Release();
}
void ThreadSetGCFlag(CScriptThread* thread)
{
    thread->SetGCFlag();
}
bool ThreadGetGCFlag(CScriptThread* thread)
{
    return thread->GetGCFlag();
}
int ThreadGetRefCount(CScriptThread* thread)
{
    return thread->GetRefCount();
}
void ThreadEnumReferences(CScriptThread* thread, asIScriptEngine* engine)
{
    thread->EnumReferences(engine);
}
void ThreadReleaseReferences(CScriptThread* thread, asIScriptEngine*)
{
    thread->ReleaseReferences();
}
bool ThreadRun(CScriptThread* thread)
{
    asIScriptContext* context = asGetActiveContext();
    return thread->Run(context != nullptr ? CurrentGate(context->GetEngine()) : nullptr);
}
bool ThreadIsRunning(CScriptThread* thread)
{
    return thread->IsRunning();
}
void ThreadSend(CScriptThread* thread, CScriptAny& message)
{
    thread->Send(&message);
}
// The script thread's own record, or null on any other thread.
CScriptThread* CallingThreadRecord()
{
    if (!t_isScriptThread)
        return nullptr;
    asIScriptContext* context = asGetActiveContext();
    return context != nullptr ? static_cast<CScriptThread*>(context->GetUserData(kThreadContextData))
                              : nullptr;
}

// A wait of a script thread returns nothing to its script while the thread's scope is stopped.
template <class T> T AfterWait(T result)
{
    if (CScriptThread* self = CallingThreadRecord())
        self->WaitWhileStopped();
    return result;
}

CScriptAny* ThreadReceiveForever(CScriptThread* thread)
{
    return AfterWait(thread->Outbox().PopForever());
}
CScriptAny* ThreadReceive(CScriptThread* thread, asINT64 timeout)
{
    return AfterWait(thread->Outbox().Pop(timeout));
}
int ThreadWait(CScriptThread* thread, asINT64 timeout)
{
    return AfterWait(thread->Wait(timeout));
}

std::shared_ptr<CScopeGate> CurrentGate(asIScriptEngine* engine)
{
    if (t_isScriptThread) {
        CScriptThread* self = CallingThreadRecord();
        CScopeGate* gate = self != nullptr ? self->GetGate() : nullptr;
        if (gate == nullptr)
            return nullptr;
        // The record holds its gate while it runs, and it runs: this is its thread.
        return gate->shared_from_this();
    }
    Core::CScope* scope = Core::CRunningScope::Current();
    if (scope == nullptr || engine == nullptr)
        return nullptr;
    auto* scopes = static_cast<ThreadScopes*>(engine->GetUserData(kThreadScopesData));
    if (scopes == nullptr) {
        scopes = new ThreadScopes;
        engine->SetUserData(scopes, kThreadScopesData);
        engine->SetEngineUserDataCleanupCallback(&DeleteThreadScopes, kThreadScopesData);
    }
    // A member whose scope went (its address taken again by a new one) goes, and so does one
    // that ended with a scope that runs again (a skin's reload).
    std::erase_if(*scopes, [](const std::unique_ptr<CThreadScope>& member) {
        return member->GetScope() == nullptr ||
               (member->GetGate()->IsEnded() && !member->GetScope()->IsEnded());
    });
    for (const std::unique_ptr<CThreadScope>& member : *scopes)
        if (member->GetScope() == scope)
            return member->GetGate();
    scopes->push_back(std::make_unique<CThreadScope>(scope));
    return scopes->back()->GetGate();
}

CScriptThread* CurrentThread()
{
    asIScriptContext* context = asGetActiveContext();
    auto* thread =
        context != nullptr ? static_cast<CScriptThread*>(context->GetUserData(kThreadContextData)) : nullptr;
    if (thread == nullptr)
        RaiseScriptException("Cannot call global thread messaging in the main thread");
    return thread;
}
CScriptAny* GlobalReceive(asINT64 timeout)
{
    CScriptThread* thread = CurrentThread();
    return thread != nullptr ? AfterWait(thread->Inbox().Pop(timeout)) : nullptr;
}
CScriptAny* GlobalReceiveForever()
{
    CScriptThread* thread = CurrentThread();
    return thread != nullptr ? AfterWait(thread->Inbox().PopForever()) : nullptr;
}
void GlobalSend(CScriptAny* message)
{
    if (CScriptThread* thread = CurrentThread())
        thread->Post(thread->Outbox(), message);
}
void GlobalSendRef(CScriptAny& message)
{
    GlobalSend(&message);
}
CScriptThread* CreateThread(asIScriptFunction* function)
{
    asIScriptContext* context = asGetActiveContext();
    if (context == nullptr) {
        if (function != nullptr)
            function->Release();
        return nullptr;
    }
    asIScriptEngine* engine = context->GetEngine();
    auto* thread = new CScriptThread(engine, function);
    engine->NotifyGarbageCollectorOfNewObject(thread, engine->GetTypeInfoByName("Thread"));
    return thread;
}

} // namespace

void SetMaxScriptThreads(int count)
{
    g_maxThreads.store(std::max(count, 0));
}

int GetMaxScriptThreads()
{
    return g_maxThreads.load();
}

void RegisterThreadLibrary(asIScriptEngine* engine)
{
    if (engine->GetUserData(kThreadRegistryData) == nullptr) {
        const auto* sandbox =
            static_cast<std::shared_ptr<CScriptSandbox>*>(engine->GetUserData(kSandboxData));
        engine->SetUserData(new std::shared_ptr<CThreadRegistry>(
                                std::make_shared<CThreadRegistry>(sandbox ? *sandbox : nullptr)),
                            kThreadRegistryData);
        engine->SetEngineUserDataCleanupCallback(&DeleteRegistry, kThreadRegistryData);
    }
    const char* type = "Thread";
    engine->RegisterFuncdef("void ThreadFunction()");
    engine->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_GC);
    RegisterBehaviour(engine, type, asBEHAVE_ADDREF, "void f()", ORLO_SCRIPT_OBJ_FIRST(ThreadAddRef));
    RegisterBehaviour(engine, type, asBEHAVE_RELEASE, "void f()", ORLO_SCRIPT_OBJ_FIRST(ThreadRelease));
    RegisterBehaviour(engine, type, asBEHAVE_SETGCFLAG, "void f()", ORLO_SCRIPT_OBJ_FIRST(ThreadSetGCFlag));
    RegisterBehaviour(engine, type, asBEHAVE_GETGCFLAG, "bool f()", ORLO_SCRIPT_OBJ_FIRST(ThreadGetGCFlag));
    RegisterBehaviour(engine, type, asBEHAVE_GETREFCOUNT, "int f()",
                      ORLO_SCRIPT_OBJ_FIRST(ThreadGetRefCount));
    RegisterBehaviour(engine, type, asBEHAVE_ENUMREFS, "void f(int&in)",
                      ORLO_SCRIPT_OBJ_FIRST(ThreadEnumReferences));
    RegisterBehaviour(engine, type, asBEHAVE_RELEASEREFS, "void f(int&in)",
                      ORLO_SCRIPT_OBJ_FIRST(ThreadReleaseReferences));
    RegisterMethod(engine, type, "bool run()", ORLO_SCRIPT_OBJ_FIRST(ThreadRun));
    RegisterMethod(engine, type, "bool isRunning()", ORLO_SCRIPT_OBJ_FIRST(ThreadIsRunning));
    RegisterMethod(engine, type, "void send(any &in)", ORLO_SCRIPT_OBJ_FIRST(ThreadSend));
    RegisterMethod(engine, type, "any@ receiveForever()", ORLO_SCRIPT_OBJ_FIRST(ThreadReceiveForever));
    RegisterMethod(engine, type, "any@ receive(int64 timeout=-1)", ORLO_SCRIPT_OBJ_FIRST(ThreadReceive));
    RegisterMethod(engine, type, "int wait(int64 timeout=-1)", ORLO_SCRIPT_OBJ_FIRST(ThreadWait));
    engine->SetDefaultNamespace("Thread");
    RegisterGlobal(engine, "any@ Receive(int64 timeout=-1)", ORLO_SCRIPT_FN(GlobalReceive));
    RegisterGlobal(engine, "any@ ReceiveForever()", ORLO_SCRIPT_FN(GlobalReceiveForever));
    RegisterGlobal(engine, "void Send(any& in)", ORLO_SCRIPT_FN(GlobalSendRef));
    RegisterGlobal(engine, "Thread@ CreateThread(ThreadFunction @func)", ORLO_SCRIPT_FN(CreateThread));
    engine->SetDefaultNamespace("");
}

void AbortScriptThreads(asIScriptEngine* engine)
{
    const std::shared_ptr<CThreadRegistry> registry = engine != nullptr ? GetRegistry(engine) : nullptr;
    if (!registry)
        return;
    const std::vector<CScriptThread*> threads = registry->BeginStop();
    for (CScriptThread* thread : threads) {
        thread->Abort();
        thread->Release();
    }
}

bool StopScriptThreads(asIScriptEngine* engine)
{
    const std::shared_ptr<CThreadRegistry> registry = engine != nullptr ? GetRegistry(engine) : nullptr;
    if (!registry)
        return true;
    const std::vector<CScriptThread*> threads = registry->BeginStop();
    // Here, on the engine's thread, the scopes' members leave them (no new run joins any now).
    if (auto* scopes = static_cast<ThreadScopes*>(engine->GetUserData(kThreadScopesData)))
        scopes->clear();
    for (CScriptThread* thread : threads)
        thread->Abort();
    const auto deadline = Clock::now() + std::chrono::milliseconds(kThreadStopBoundMilliseconds);
    bool allEnded = true;
    for (CScriptThread* thread : threads)
        allEnded = thread->FinishStop(deadline) && allEnded;
    for (CScriptThread* thread : threads)
        thread->Release();
    return allEnded;
}

void JoinDetachedScriptThreads()
{
    std::vector<std::thread> threads;
    {
        SDetachedThreads& detached = GetDetachedThreads();
        std::lock_guard<std::mutex> guard(detached.lock);
        threads.swap(detached.threads);
    }
    for (std::thread& thread : threads)
        if (thread.joinable())
            thread.join();
}

bool IsScriptThread()
{
    return t_isScriptThread;
}

} // namespace Orlo::AngelScriptEngine
