/*
 * Gives tests a skin model built from a snippet of XML, and control over when work posted to the
 * model's invoker runs. The harness writes the snippet to a temporary file and has the factory
 * parse it into the model; parser, model and factory share one in-memory log that the test reads
 * back by message kind. Asynchronous commands stay queued until the test pumps them, so a test can
 * start an action, wait for a post from another thread, pump, and then check the outcome. The
 * string collection stands apart from the harness: code under test reaches its items through the
 * collection interfaces, while the test reads the same strings directly.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/collection_interfaces.h"
#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/skin_parser.h"
#include "core/dynamic_object.h"
#include "core/message_log.h"
#include "core/object_dictionary.h"
#include "core/thread_invoker.h"
#include "datamodel/string_capture.h"
#include "system/shell.h"
#include "tests/appengine/model/factory_test_support.h"
#include "tests/datamodel/link_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"

// A model parsed through the real parser and factory, with manual timers and an invoker whose
// queue the test pumps (safe to post to from any thread), for the tests of model actions.
namespace ModelActionsTest {

class CPumpedInvoker final : public Orlo::System::IThreadInvoker
{
public:
    // Commands still queued are dropped without being executed; only those handed over with
    // ownership are deleted. No lock is taken, so no other thread may still be posting.
    ~CPumpedInvoker() override
    {
        for (auto [command, owned] : m_queue)
            if (owned)
                delete command;
    }
    // Runs at once on the calling thread, ahead of anything already queued, and never touches the
    // queue.
    bool InvokeSync(Orlo::Core::ICommand* command, bool takeOwnership) override
    {
        command->Execute();
        if (takeOwnership)
            delete command;
        return true;
    }
    // A command posted without ownership must stay alive until Pump has run it, since the queue
    // holds just the raw pointer.
    bool InvokeAsync(Orlo::Core::ICommand* command, bool takeOwnership) override
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({command, takeOwnership});
        m_posted.notify_all();
        return true;
    }
    // Every thread gets true, so a caller that checks this before acting will go ahead directly,
    // even from a worker.
    bool IsInvokerThread() override { return true; }
    // Waits until something is queued (at most the time given); false when nothing came.
    bool WaitForPost(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping, so a post made before this call is not missed,
        // and a spurious wake-up does not end the wait. Nothing is taken off the queue.
        return m_posted.wait_for(lock, limit, [&] { return !m_queue.empty(); });
    }
    size_t GetQueued()
    {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }
    // Runs what is queued, oldest first, on the calling thread.
    void Pump()
    {
        for (;;) {
            std::pair<Orlo::Core::ICommand*, bool> next;
            {
                // The lock covers only the removal. The mutex is not recursive, so a command that
                // posts another from Execute would deadlock if it were still held. Such a
                // follow-up command is run by this same Pump call, which returns only once the
                // queue is empty.
                std::lock_guard lock(m_mutex);
                if (m_queue.empty())
                    return;
                next = m_queue.front();
                m_queue.pop_front();
            }
            next.first->Execute();
            if (next.second)
                delete next.first;
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::pair<Orlo::Core::ICommand*, bool>> m_queue;
};

// A collection whose items hold writable strings "name", "path", "relative_path" and
// "absolute_path" (or the names given).
class CStringsCollection final : public Orlo::DataModel::ICollection
{
public:
    explicit CStringsCollection(std::vector<std::string> names = {"name", "path", "relative_path",
                                                                  "absolute_path"})
        : m_names(std::move(names))
    {
    }

    std::string Get(int index, const char* name) const
    {
        // Both lookups use at(), so a bad index or an unknown name throws std::out_of_range,
        // whereas GetItem returns null for an index past the end.
        return m_items.at(index)->strings.at(name)->GetValue();
    }
    std::vector<std::string> Column(const char* name) const
    {
        std::vector<std::string> values;
        for (int i = 0; i < GetCount(); ++i)
            values.push_back(Get(i, name));
        return values;
    }

    int GetCount() const override { return int(m_items.size()); }
    void SetCount(int count) override
    {
        // Resizing works at the tail, so the remaining items keep their strings: going from 3 to 1
        // and back to 3 preserves item 0 and gives fresh, empty items 1 and 2.
        while (int(m_items.size()) > count)
            m_items.pop_back();
        while (int(m_items.size()) < count)
            m_items.push_back(std::make_unique<CItem>(m_names));
        // Sent even when the count stays the same, and after the resize, so listeners see the new
        // items. The changing event is exposed but not raised here.
        m_changed.Notify();
    }
    Orlo::Core::TIArgEventProvider<int>* GetCountChangingEvent() override { return &m_changing; }
    Orlo::Core::IEventProvider* GetCountChangedEvent() override { return &m_changed; }
    Orlo::DataModel::ICollectionItem* GetItem(int index) override
    {
        return index < GetCount() ? m_items[index].get() : nullptr;
    }
    bool Precompile() override { return true; }
    Orlo::Runtime::IDynamicObject* GetCountObject() override { return nullptr; }
    void Disconnect() override {}

private:
    struct CItem final : Orlo::DataModel::ICollectionItem
    {
        explicit CItem(const std::vector<std::string>& names)
        {
            for (const std::string& name : names) {
                auto* string = new Orlo::DataModel::Objects::CCaptureString("");
                strings[name] = string;
                auto object = std::make_unique<Orlo::Runtime::CDynamicObject>();
                // One string instance is registered under both the writable and the constant
                // interface, and also kept in the strings map, so a value written through the
                // object is what Get returns.
                object->AddInterface<Orlo::Runtime::ICaptureStringObject>(string, 1);
                object->AddInterface<Orlo::Runtime::IConstCaptureStringObject>(string, 0);
                objects[name] = std::move(object);
            }
        }
        bool WithObject(const char* id,
                        const std::function<void(Orlo::Runtime::IDynamicObject&)>& use) override
        {
            auto found = objects.find(id);
            if (found == objects.end())
                return false;
            // The callback runs only for a known name, and the object remains owned by the item.
            use(*found->second);
            return true;
        }
        void Disconnect() override {}
        std::map<std::string, Orlo::DataModel::Objects::CCaptureString*> strings;
        std::map<std::string, std::unique_ptr<Orlo::Runtime::CDynamicObject>> objects;
    };

    std::vector<std::string> m_names;
    std::vector<std::unique_ptr<CItem>> m_items;
    Orlo::Core::TArgEventProvider<int> m_changing;
    Orlo::Core::CEventProvider m_changed;
};

// Member order matters: the log, timers and invoker are built before the parser, model and factory
// that receive their addresses, and are destroyed after them. Commands left in the queue are
// therefore deleted once the model is already gone.
struct SModelHarness
{
    // Each test starts as after the user's input: a skin's boxes and dialogs opened without it
    // are counted across the thread's life.
    SModelHarness() { const Orlo::System::CUserGestureScope userActed; }

    // A model document made of body inside MODEL.
    bool Parse(const std::string& body, bool preParse = false)
    {
        // The file name is fixed, and each call parses into the same model, so a test wanting a
        // clean model needs a new harness.
        folder.MakeFile("m.xml", "<MODEL>" + body + "</MODEL>");
        return factory.ParseModel((folder / "m.xml").c_str(), preParse);
    }
    std::vector<std::string> Messages(int kind) const { return FactoryTest::MessagesOf(log, kind); }
    Orlo::DataModel::Objects::IConstAction* Action(const char* id) const
    {
        return Orlo::AppEngine::FindActionById(model.GetObjects(), id, false);
    }

    CTempFolder folder;
    Orlo::CoreUtilities::CMemMessageLog log;
    Orlo::Tests::CManualTimers timers;
    CPumpedInvoker invoker;
    Orlo::AppEngine::CSkinParser parser{&log};
    // Mutable so that the const Action lookup can call GetObjects on it.
    mutable Orlo::AppEngine::CSkinModel model{&timers, &invoker, nullptr, &log};
    Orlo::AppEngine::CSkinModelFactory factory{&log, &parser, &model, nullptr};
};

} // namespace ModelActionsTest
