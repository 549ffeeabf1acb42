/*
 * Checks a dictionary that maps ids to dynamic objects, owns those added with flag 1 and announces
 * additions and removals to listeners. Traced objects and listeners write into one shared trace,
 * so a single comparison shows both what happened and in which order. In a removal the listeners
 * hear of the entry while its object is alive, and an owned object is deleted only after that;
 * Detach announces too but hands the object back. The closing tests cover lookup by interface type
 * and the per-type information objects.
 */
#include "core/object_dictionary.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/message_log.h"
#include "core/work_clock.h"
#include "tests/support/object_lookups.h"

namespace {

using Orlo::Core::IEventProvider;
using Orlo::CoreUtilities::CMemMessageLog;
using Orlo::Runtime::CDynamicObject;
using Orlo::Runtime::CDynamicObjectsDictionary;
using Orlo::Runtime::IConstDynamicObjectsDictionary;
using Orlo::Runtime::IDynamicObject;
using Entry = IConstDynamicObjectsDictionary::Entry;

// A dynamic object that writes its death into the shared trace.
class CTracedObject final : public CDynamicObject
{
public:
    // Keeps a reference to the trace, which must outlive the object because the destructor writes
    // to it.
    CTracedObject(std::string name, std::vector<std::string>& trace) : m_name(std::move(name)), m_trace(trace)
    {
    }
    ~CTracedObject() override { m_trace.push_back("deleted:" + m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_trace;
};

class CEntryListener final : public Orlo::Core::TIArgCommand<Entry&>
{
public:
    CEntryListener(std::string prefix, std::vector<std::string>& trace)
        : m_prefix(std::move(prefix)), m_trace(trace)
    {
    }
    // Optional reaction run inside the event, used by tests that call back into the dictionary.
    std::function<void(Entry&)> action;
    // Only the pointer is kept, not the text, so it serves for comparing addresses and must not be
    // read once the entry is gone.
    const char* lastId = nullptr;

    void Execute(Entry& entry) override
    {
        lastId = entry.id;
        // Recorded before the action runs, so whatever the action causes appears later in the
        // trace.
        m_trace.push_back(m_prefix + entry.id);
        // Calling an empty std::function would throw, so a listener without an action stops here.
        if (action)
            action(entry);
    }

private:
    std::string m_prefix;
    std::vector<std::string>& m_trace;
};

class DynamicObjectsDictionary : public testing::Test
{
protected:
    // Also called by a test that replaces the dictionary, to connect the same listeners to the new
    // one.
    void SetUp() override
    {
        dictionary->GetObjectAddedEvent()->AddListener(&added);
        dictionary->GetObjectRemovedEvent()->AddListener(&removed);
    }

    // Nothing owns the result until it is passed to Add with flag 1.
    CTracedObject* Make(const char* name) { return new CTracedObject(name, trace); }

    // Declared first and the dictionary last. Members are destroyed in reverse order, so the
    // dictionary can still announce its remaining entries to live listeners, and they can still
    // write to the trace.
    std::vector<std::string> trace;
    CEntryListener added{"added:", trace};
    CEntryListener removed{"removed:", trace};
    std::unique_ptr<CDynamicObjectsDictionary> dictionary = std::make_unique<CDynamicObjectsDictionary>();
};

TEST_F(DynamicObjectsDictionary, AddAnnouncesTheEntryWithTheDictionarysKeyCopy)
{
    std::string id = "gain";
    IDynamicObject* object = Make("gain");
    EXPECT_TRUE(dictionary->Add(id.c_str(), object, 1));
    EXPECT_EQ(trace, (std::vector<std::string>{"added:gain"}));
    // Compares addresses, not text: the entry must point to the dictionary's own key, so that the
    // caller's string may change or go away.
    EXPECT_NE(added.lastId, id.c_str());
    EXPECT_EQ(Orlo::TestLookups::GetObject(*dictionary, "gain"), object);
    EXPECT_EQ(Orlo::TestLookups::GetObject(*dictionary, "Gain"), nullptr); // ids are case-sensitive
    EXPECT_EQ(Orlo::TestLookups::GetObject(*dictionary, nullptr), nullptr);
}

TEST_F(DynamicObjectsDictionary, DuplicateAddDeletesAnOwnedObjectAndKeepsTheFirst)
{
    IDynamicObject* first = Make("first");
    dictionary->Add("id", first, 1);
    trace.clear();

    // Flag 1 passes ownership even when Add returns false, so the dictionary has to delete the
    // refused object or it would leak.
    EXPECT_FALSE(dictionary->Add("id", Make("owned duplicate"), 1));
    EXPECT_EQ(trace, (std::vector<std::string>{"deleted:owned duplicate"}));

    CTracedObject borrowed("borrowed duplicate", trace);
    trace.clear();
    // Flag 0 leaves ownership with the caller; deleting this object would be wrong, as it lives on
    // the stack.
    EXPECT_FALSE(dictionary->Add("id", &borrowed, 0));
    EXPECT_TRUE(trace.empty());

    // The stored object itself, handed over again, must survive under its entry.
    EXPECT_FALSE(dictionary->Add("id", first, 1));
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(Orlo::TestLookups::GetObject(*dictionary, "id"), first);

    // A null id is refused in the same way, and the owned object is deleted too.
    EXPECT_FALSE(dictionary->Add(nullptr, Make("no id"), 1));
    EXPECT_EQ(trace, (std::vector<std::string>{"deleted:no id"}));
}

TEST_F(DynamicObjectsDictionary, RemoveAnnouncesBeforeDeletingAndIgnoresAbsentIds)
{
    dictionary->Add("a", Make("a"), 1);
    trace.clear();
    // Looks the entry up from inside the event, which proves that the announcement comes before
    // the entry is taken out.
    removed.action = [this](Entry& entry) {
        EXPECT_EQ(Orlo::TestLookups::GetObject(*dictionary, "a"), entry.object); // still in the dictionary
    };
    dictionary->Remove("absent");
    dictionary->Remove(nullptr);
    EXPECT_TRUE(trace.empty());
    dictionary->Remove("a");
    EXPECT_EQ(trace, (std::vector<std::string>{"removed:a", "deleted:a"}));
    EXPECT_EQ(dictionary->GetCount(), 0);
}

// A removal is heard whatever a skin's clock says: a turn that ran over (a load cut at its limit
// unloads in that turn) still tells every listener, or a link would keep an object that is gone.
TEST_F(DynamicObjectsDictionary, ARemovalInATurnThatRanOverIsStillAnnounced)
{
    dictionary->Add("a", Make("a"), 1);
    dictionary->Add("b", Make("b"), 1);
    trace.clear();
    Orlo::Core::CWorkClock clock;
    const Orlo::Core::CWorkTurn turn(&clock);
    clock.Stop("a test");
    // Confirms the setup: work checks now fail in this turn, so the removals below run after its
    // limit.
    EXPECT_FALSE(Orlo::Core::WorkCheckNow("a step"));
    dictionary->Remove("a");
    dictionary->Clear();
    // Remove accounts for "a", and Clear then finds only "b", so the order is fixed.
    EXPECT_EQ(trace, (std::vector<std::string>{"removed:a", "deleted:a", "removed:b", "deleted:b"}));
}

TEST_F(DynamicObjectsDictionary, DetachHandsTheObjectBackWithItsFlag)
{
    auto* object = Make("a");
    dictionary->Add("a", object, 1);
    trace.clear();
    int ownership = -1;
    EXPECT_EQ(dictionary->Detach("absent", &ownership), nullptr);
    // A failed Detach leaves the output flag as it was.
    EXPECT_EQ(ownership, -1);

    // The flag comes back as 1, so the caller now has to delete the object, which the smart
    // pointer does.
    std::unique_ptr<IDynamicObject> detached(dictionary->Detach("a", &ownership));
    EXPECT_EQ(detached.get(), object);
    EXPECT_EQ(ownership, 1);
    // Listeners are told, but there is no "deleted:a": the object lives on in the caller's hands.
    EXPECT_EQ(trace, (std::vector<std::string>{"removed:a"}));
    EXPECT_EQ(Orlo::TestLookups::GetObject(*dictionary, "a"), nullptr);
}

TEST_F(DynamicObjectsDictionary, DestructionAnnouncesEachEntryJustBeforeItsObjectDies)
{
    dictionary->Add("a", Make("a"), 1);
    dictionary->Add("b", Make("b"), 1);
    dictionary->Add("c", Make("c"), 1);
    trace.clear();
    dictionary.reset();
    ASSERT_EQ(trace.size(), 6u);
    // Steps over the trace in pairs, since the order among the three ids is left open. The prefix
    // "removed:" has 8 characters, so "removed:b" gives "b" and must be followed by "deleted:b".
    for (std::size_t i = 0; i < trace.size(); i += 2) {
        ASSERT_EQ(trace[i].rfind("removed:", 0), 0u);
        EXPECT_EQ(trace[i + 1], "deleted:" + trace[i].substr(8));
    }
}

// While Clear announces one entry, the listener removes both that one and the one Clear has not
// reached yet. Clear must therefore cope with entries vanishing during its own walk.
TEST_F(DynamicObjectsDictionary, ListenerRemovingEntriesDuringClearIsSafe)
{
    dictionary->Add("a", Make("a"), 1);
    dictionary->Add("b", Make("b"), 1);
    removed.action = [this](Entry&) {
        removed.action = nullptr;
        dictionary->Remove("a");
        dictionary->Remove("b");
    };
    dictionary->Clear();
    EXPECT_EQ(dictionary->GetCount(), 0);
}

TEST_F(DynamicObjectsDictionary, ListenerRemovingTheAnnouncedEntryLeavesItToTheRemovalUnderWay)
{
    // A removed listener that removes the very entry it hears about (a group dropping a member
    // that leaves): every listener hears of it once, with a living object, and it dies after.
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "Clear" : "Remove");
        dictionary = std::make_unique<CDynamicObjectsDictionary>();
        SetUp();
        CEntryListener second{"second:", trace};
        // Calls a method on the object to show that it is still alive after the first listener has
        // tried to remove it.
        second.action = [](Entry& entry) { EXPECT_EQ(entry.object->GetInterface("{none}"), nullptr); };
        dictionary->GetObjectRemovedEvent()->AddListener(&second);
        dictionary->Add("a", Make("a"), 1);
        trace.clear();
        removed.action = [this](Entry& entry) {
            // All three calls must leave the entry alone while its removal is under way. Acting on
            // it would delete the object before the second listener hears of it, or announce it
            // twice. Detach returns null because the outer removal still has to dispose of the
            // object.
            dictionary->Remove(entry.id);
            dictionary->Clear();
            int ownership = -1;
            EXPECT_EQ(dictionary->Detach("a", &ownership), nullptr);
        };
        if (clear)
            dictionary->Clear();
        else
            EXPECT_TRUE(dictionary->Remove("a"));
        EXPECT_EQ(trace, (std::vector<std::string>{"removed:a", "second:a", "deleted:a"}));
        EXPECT_EQ(dictionary->GetCount(), 0);
        removed.action = nullptr;
        // This listener dies at the end of the pass while the dictionary lives on until it is
        // replaced or the fixture ends, so it has to be disconnected first.
        dictionary->GetObjectRemovedEvent()->Disconnect(&second);
    }
}

TEST_F(DynamicObjectsDictionary, IteratorsWalkTheSameEntries)
{
    for (const char* id : {"one", "two", "three", "four", "five"})
        dictionary->Add(id, Make(id), 1);
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> names(
        dictionary->CreateNamesIterator());
    std::unique_ptr<Orlo::Containers::IIterator<IDynamicObject>> objects(dictionary->CreateObjectsIterator());
    std::unique_ptr<Orlo::Containers::IConstIterator<IDynamicObject>> constObjects(
        dictionary->CreateConstObjectsIterator());
    EXPECT_TRUE(names->IsDone());
    EXPECT_TRUE(objects->IsDone());
    int count = 0;
    // Moves the three iterators in step; each object must be the one stored under the current
    // name, which fails if their orders differ.
    for (names->First(), objects->First(), constObjects->First(); !names->IsDone();
         names->Next(), objects->Next(), constObjects->Next(), ++count) {
        ASSERT_FALSE(objects->IsDone());
        EXPECT_EQ(objects->GetValue(), Orlo::TestLookups::GetObject(*dictionary, names->GetValue()));
        EXPECT_EQ(constObjects->GetValue(), Orlo::TestLookups::GetObject(*dictionary, names->GetValue()));
    }
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(objects->IsDone());
    objects->Next(); // without a current item: nothing
    EXPECT_TRUE(objects->IsDone());
}

TEST(TypedLookup, LogsTheSystemsMessagesOnlyWithALog)
{
    CDynamicObjectsDictionary dictionary;
    Orlo::Core::CEventProvider event;
    auto* withEvent = new CDynamicObject;
    // Flag 0 keeps ownership here, since the event is a local variable.
    withEvent->AddInterface<IEventProvider>(&event, 0);
    dictionary.Add("clicked", withEvent, 1);
    dictionary.Add("plain", new CDynamicObject, 1);

    using Orlo::Runtime::GetTypedObject;
    // Without a log, a failed lookup shows only in the null result.
    EXPECT_EQ(GetTypedObject<IEventProvider>(dictionary, "clicked", nullptr, "event"), &event);
    EXPECT_EQ(GetTypedObject<IEventProvider>(dictionary, "missing", nullptr, "event"), nullptr);
    EXPECT_EQ(GetTypedObject<IEventProvider>(dictionary, "plain", nullptr, "event"), nullptr);

    CMemMessageLog log;
    EXPECT_EQ(GetTypedObject<IEventProvider>(dictionary, "missing", &log, "event"), nullptr);
    EXPECT_EQ(GetTypedObject<IEventProvider>(dictionary, "plain", &log, "event"), nullptr);
    EXPECT_EQ(
        GetTypedObject<Orlo::Runtime::ICaptureParamObject>(dictionary, "plain", &log, "writable parameter"),
        nullptr);
    // Asking for IDynamicObject gives the stored object itself, so even "plain" succeeds.
    EXPECT_EQ(GetTypedObject<IDynamicObject>(dictionary, "plain", &log, "object"),
              Orlo::TestLookups::GetObject(dictionary, "plain"));
    EXPECT_EQ(GetTypedObject<IEventProvider>(dictionary, "clicked", &log, "event"), &event);

    const auto entries = log.GetEntries();
    // Five lookups were given the log and three failed; the two that succeeded add nothing. An
    // absent id and an object lacking the interface get different texts, and only the second
    // includes the description passed as the last argument.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_STREQ(entries[0].text.GetString(), "missing: Unknown identifier (object does not exist).");
    EXPECT_STREQ(entries[1].text.GetString(), "plain: Unknown event identifier (wrong object type).");
    EXPECT_STREQ(entries[2].text.GetString(),
                 "plain: Unknown writable parameter identifier (wrong object type).");
    for (const auto& entry : entries) {
        // Kind 0 is the one that sets the error flag in the file log.
        EXPECT_EQ(entry.kind, 0);
    }
}

TEST(TypeInfo, OneInstancePerTypeWithItsNameAndId)
{
    using Orlo::Runtime::TTypeInfo;
    const auto& param = TTypeInfo<Orlo::Runtime::ICaptureParamObject>::GetInstance();
    // Compares addresses: repeated calls give the same instance, while the const interface counts
    // as a type of its own.
    EXPECT_EQ(&param, &TTypeInfo<Orlo::Runtime::ICaptureParamObject>::GetInstance());
    EXPECT_NE(&param, &TTypeInfo<Orlo::Runtime::IConstCaptureParamObject>::GetInstance());
    // The type name is not always the C++ class name: here it lacks the "Object" ending, and below
    // it includes a namespace.
    EXPECT_STREQ(param.GetTypeName(), "ICaptureParam");
    EXPECT_STREQ(param.GetTypeId(), "{0EDF723E-2CF6-4a83-A57A-8BEA35A7C866}");
    EXPECT_STREQ(TTypeInfo<IDynamicObject>::GetInstance().GetTypeName(), "Runtime::IDynamicObject");
}

} // namespace
