/*
 * Exercises the skin model's bookkeeping: what it owns, whom it notifies, what it saves, and in
 * which order it does so. The doubles append words to a journal vector or count in an int that the
 * test owns, and the assertions compare the exact sequence or total after a call. In the Add calls
 * a last argument of 1 hands the object to the model, which destroys it in Clear, while 0 leaves
 * it with the caller. Stack objects registered with 0 therefore need a Clear while they are still
 * alive, which is why many tests end with one.
 */
#include "appengine/model/skin_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appengine/model/model_exposure.h"
#include "appengine/model/model_state.h"
#include "core/memory_data_object.h"
#include "core/message_log.h"
#include "core/named_objects_factory.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/object_info.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "datamodel/thread_proxies.h"
#include "tests/appengine/model/script_engine_doubles.h"
#include "tests/support/model_lookups.h"

using namespace Orlo::AppEngine;
using Orlo::CoreUtilities::CMemMessageLog;
using Orlo::DataModel::Objects::CCaptureParam;
using Orlo::DataModel::Objects::CCaptureString;

namespace {

// Makes destruction observable: the counter rises once per destroyed parameter, so a test can tell
// when the model let go of what it owns. The counter is borrowed and must outlive the parameter.
class CCountedParam final : public CCaptureParam
{
public:
    explicit CCountedParam(int* deaths, double value = 0.0) : m_deaths(deaths)
    {
        // The range is widened before the value is set, so the initial value is already judged
        // against -10 to 10.
        GetEditableInfo().SetMin(-10.0);
        GetEditableInfo().SetMax(10.0);
        SetValue(value);
    }
    ~CCountedParam() override { ++*m_deaths; }

private:
    int* m_deaths;
};

// Listens to a parent's value changes and lets go of the parent only when it dies, as links do.
class CLink final : public Orlo::DataModel::IDisconnectAndPause
{
public:
    CLink(CCaptureParam& parent, std::vector<std::string>* journal) : m_parent(parent), m_journal(journal)
    {
        // Member initialisers run before the constructor body, so m_listener is complete when it
        // is registered here, although it is declared last.
        m_parent.GetValueChangedEvent()->AddListener(&m_listener);
    }
    // Reaches into the parent, so the parent must still be alive. An owner of both has to destroy
    // the link first.
    ~CLink() override { m_parent.GetValueChangedEvent()->Disconnect(&m_listener); }
    void SetPaused(bool paused) override { m_journal->push_back(paused ? "pause" : "resume"); }
    // Just records the call. The listener stays attached to the parent until the destructor runs,
    // which keeps disconnecting and destroying two separate steps.
    void Disconnect() override { m_journal->push_back("disconnect"); }

private:
    // Empty because the registration matters here, not the reaction to a change.
    void OnChange() {}
    CCaptureParam& m_parent;
    std::vector<std::string>* m_journal;
    Orlo::Core::TCommand<CLink> m_listener{this, &CLink::OnChange};
};

class CProxyUpdate final : public Orlo::DataModel::IProxyValueUpdate
{
public:
    explicit CProxyUpdate(std::vector<std::string>* journal) : m_journal(journal) {}
    void UpdateValue() override { m_journal->push_back("update"); }
    void SetUpdateEnabled(bool) override {}

private:
    std::vector<std::string>* m_journal;
};

// Turns a notification into a journal entry, so the position of the text shows when the event
// fired relative to other calls. The text is kept as a bare pointer and must outlive the listener;
// the tests pass literals.
class CJournalListener final : public Orlo::Core::ICommand
{
public:
    CJournalListener(std::vector<std::string>* journal, const char* text) : m_journal(journal), m_text(text) {}
    void Execute() override { m_journal->push_back(m_text); }

private:
    std::vector<std::string>* m_journal;
    const char* m_text;
};

} // namespace

TEST(SkinModel, AddsHonourFilterDuplicatesAndOwnership)
{
    CMemMessageLog log;
    CSkinModel model(nullptr, nullptr, nullptr, &log);
    CSkinModelExposure filter(true);
    filter.AddExposedIdWithPrefixes("gain");
    int deaths = 0;

    EXPECT_TRUE(model.AddParam("gain", new CCountedParam(&deaths), &filter, 1));
    // An identifier the filter does not expose still counts as a successful add: the object is
    // taken over but not registered, as the failed lookup below shows.
    EXPECT_TRUE(model.AddParam("unused", new CCountedParam(&deaths), &filter, 1));
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "unused"), nullptr);
    // Without a filter the call reaches the duplicate check: "gain" is taken, so the add fails and
    // one message is logged.
    EXPECT_FALSE(model.AddParam("gain", new CCountedParam(&deaths), nullptr, 1));
    EXPECT_EQ(log.GetCount(0), 1u);
    EXPECT_EQ(deaths, 0); // owned objects live until Clear, duplicates included

    Orlo::Core::CEventProvider event;
    // "clicked" was not given to the filter either, yet the provider is registered. This filter
    // drops the unexposed parameter but not the event provider.
    EXPECT_TRUE(model.AddEventProvider("clicked", &event, &filter, 0));
    EXPECT_NE(Orlo::TestLookups::GetObject(model.GetObjects(), "clicked"), nullptr);

    EXPECT_FALSE(model.Remove("absent"));
    model.Clear();
    // Three deaths: the registered "gain", the filtered "unused" and the rejected duplicate. A
    // failed add with ownership must not be followed by a delete in the caller.
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "gain"), nullptr);
}

TEST(SkinModel, EnablingAndDisablingKeepTheirOrder)
{
    std::vector<std::string> journal;
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    CJournalListener listener(&journal, "notify");
    model.GetEnableChangedEvent()->AddListener(&listener);
    int deaths = 0;
    auto* parent = new CCountedParam(&deaths);
    model.AddParam("gain", parent, nullptr, 1);
    model.AddPausable(new CLink(*parent, &journal), 1); // paused at once: the model is disabled
    CProxyUpdate proxy(&journal);
    // Adding the proxy to a disabled model does not update it, so the journal still holds just the
    // link's "pause".
    model.AddUpdatedProxy(&proxy);
    EXPECT_EQ(journal, (std::vector<std::string>{"pause"}));

    journal.clear();
    model.SetEnabled(true);
    // The repeated call must add nothing: the journal below holds one round of entries, not two.
    model.SetEnabled(true);
    // Proxies take their values before the links resume, and listeners hear of the change last,
    // when the model is already running.
    EXPECT_EQ(journal, (std::vector<std::string>{"update", "resume", "notify"}));
    journal.clear();
    model.SetEnabled(false);
    // Disabling runs the other way round: listeners are told first, then the links pause. Proxies
    // are not updated.
    EXPECT_EQ(journal, (std::vector<std::string>{"notify", "pause"}));

    // Clear disconnects the link, then destroys it before the parameter it listens to.
    journal.clear();
    // The listener was declared after the model and so dies before it. Detaching it here leaves no
    // dangling pointer in the model's event.
    model.GetEnableChangedEvent()->Disconnect(&listener);
    model.Clear();
    EXPECT_EQ(journal, (std::vector<std::string>{"disconnect"}));
    // The link's destructor uses the parameter's event, so one death without a crash depends on
    // the link going first.
    EXPECT_EQ(deaths, 1);
}

TEST(SkinModel, PersistentObjectsNotifyUntilRemoved)
{
    std::vector<std::string> journal;
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    CJournalListener persistent(&journal, "persistent");
    CJournalListener tracked(&journal, "tracked");
    model.GetPersistentObjectChangedEvent().AddListener(&persistent);
    model.GetTrackedObjectChangedEvent().AddListener(&tracked);
    int deaths = 0;
    CCountedParam gain(&deaths), mix(&deaths);
    model.AddParam("gain", &gain, nullptr, 0);
    model.AddParam("mix", &mix, nullptr, 0);
    // With a null object the model looks the identifier up among its own objects, which is why
    // "absent" fails below. The last argument decides whether changes also raise the tracked
    // event.
    EXPECT_TRUE(model.AddPersistentObject("gain", nullptr, true));
    EXPECT_TRUE(model.AddPersistentObject("mix", nullptr, false));
    EXPECT_FALSE(model.AddPersistentObject("absent", nullptr, true));

    gain.SetValue(1.0);
    mix.SetValue(1.0);
    // "gain" is tracked and yields "persistent" then "tracked"; "mix" is not and yields
    // "persistent" alone.
    EXPECT_EQ(journal, (std::vector<std::string>{"persistent", "tracked", "persistent"}));
    journal.clear();
    EXPECT_TRUE(model.Remove("gain"));
    // The value moves from 1.0 to 2.0, a real change, so silence shows that Remove ended the
    // listening.
    gain.SetValue(2.0);
    EXPECT_TRUE(journal.empty());

    // An object of the owner model, never among our objects, is neither persistent nor exposed
    // here; nor is another object under an identifier we hold.
    CSkinModel owner(nullptr, nullptr, nullptr, nullptr);
    CCountedParam owners(&deaths);
    owner.AddParam("owners", &owners, nullptr, 0);
    // The same parameter is registered a second time, under an identifier that the other model
    // also uses for a different object.
    owner.AddParam("mix", &owners, nullptr, 0);
    Orlo::Runtime::IDynamicObject* object = Orlo::TestLookups::GetObject(owner.GetObjects(), "owners");
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(model.AddPersistentObject("owners", object, true));
    EXPECT_FALSE(model.AddExposedObject("owners", object));
    // Both models know "mix", but the objects differ. A matching identifier is not enough; the
    // object passed in must be the one held under it.
    EXPECT_FALSE(model.AddExposedObject("mix", Orlo::TestLookups::GetObject(owner.GetObjects(), "mix")));
    EXPECT_FALSE(model.Remove("owners")); // not among the objects
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetPersistentObjects(), "owners"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetExposedObjects(), "owners"), nullptr);
    owners.SetValue(3.0);
    EXPECT_TRUE(journal.empty());
    // The parameters were declared after their models and are destroyed first, so both models are
    // emptied while the parameters still exist.
    model.Clear();
    owner.Clear();
}

TEST(SkinModel, SavesAndRestoresItsPersistentObjects)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    int deaths = 0;
    CCountedParam gain(&deaths, 0.5);
    // The default differs from the starting value of 0.5, so a restore and a reset cannot be
    // mistaken for each other. Both numbers are exact in binary, which allows the plain equality
    // checks.
    gain.GetEditableInfo().SetDefault(0.125);
    CCaptureString title;
    title.GetEditableInfo().SetDefault("untitled");
    title.SetValue("Wah");
    model.AddParam("gain", &gain, nullptr, 0);
    model.AddString("title", &title, nullptr, 0);
    model.AddPersistentObject("gain", nullptr, false);
    model.AddPersistentObject("title", nullptr, false);

    Orlo::Serialization::CMemDataObject saved;
    ASSERT_TRUE(model.SerializeTo(saved));
    gain.SetValue(0.9);
    title.SetValue("changed");
    ASSERT_TRUE(model.DeSerializeFrom(saved));
    // The value went from 0.5 (saved) to 0.9 and back to 0.5, so it came from the stream and not
    // from the default of 0.125.
    EXPECT_EQ(gain.GetValue(), 0.5);
    EXPECT_STREQ(title.GetValue(), "Wah");

    // A complete stream without a state applies an empty one: every persistent object resets.
    Orlo::Serialization::CMemDataObject empty;
    // Returning false does not mean that nothing happened: the objects have been reset to their
    // defaults all the same.
    EXPECT_FALSE(model.DeSerializeFrom(empty));
    EXPECT_EQ(gain.GetValue(), 0.125);
    EXPECT_STREQ(title.GetValue(), "untitled");
    model.Clear();
}

namespace {

// Metadata with a saved entry "color" and an entry "label" that is not saved; both report
// changes through one shared event. Counts the objects it handed out and got back.
class CEventMetadata final : public Orlo::Runtime::IClonableNamedObjectsFactory
{
public:
    // Held through a shared_ptr by the test, the factory and its clones, so a single count covers
    // them all and can still be read after they are gone.
    struct SShared
    {
        Orlo::Core::CEventProvider changed;
        int outstanding = 0;
    };

    explicit CEventMetadata(std::shared_ptr<SShared> shared) : m_shared(std::move(shared)) {}

    // Here id names the interface wanted and name the metadata entry. A pair it does not support
    // gives null and is not counted. The id must not be null, as it is turned into a string.
    void* CreateObject(const char* name, const char* id, Orlo::System::IThreadInvoker*) const override
    {
        const std::string item(name ? name : "");
        void* made = nullptr;
        // Given out for any name, "label" included. Just "color" gets the serializable interface
        // below, and that alone marks it as saved.
        if (Is<Orlo::Core::IValueChangedEventProvider>(id))
            made = static_cast<Orlo::Core::IValueChangedEventProvider*>(new CEvent(m_shared->changed));
        else if (item == "color" && Is<Orlo::Serialization::IValueSerializable>(id))
            made = static_cast<Orlo::Serialization::IValueSerializable*>(new CValue());
        // Each cast to the interface comes before the conversion to void*, because the receiver
        // casts back to that same interface and DestroyObject deletes through it.
        if (made)
            ++m_shared->outstanding;
        return made;
    }
    // The id must be the one the object was created with, since it selects the type to delete
    // through. Null is accepted and leaves the count alone.
    bool DestroyObject(void* object, const char* id) const override
    {
        if (!object)
            return true;
        --m_shared->outstanding;
        if (Is<Orlo::Core::IValueChangedEventProvider>(id))
            delete static_cast<Orlo::Core::IValueChangedEventProvider*>(object);
        else
            delete static_cast<Orlo::Serialization::IValueSerializable*>(object);
        return true;
    }
    Orlo::Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        return new CNames();
    }
    // The clone shares the state instead of copying it, so it reports through the same event and
    // counts in the same total.
    IClonableNamedObjectsFactory* Clone() const override { return new CEventMetadata(m_shared); }

private:
    template <class I> static bool Is(const char* id)
    {
        // Compares the characters, not the pointers, so equal identifiers match wherever they are
        // stored.
        return std::string(id) == Orlo::Runtime::TInterfaceTraits<I>::kInterfaceId;
    }
    class CEvent final : public Orlo::Core::IValueChangedEventProvider
    {
    public:
        explicit CEvent(Orlo::Core::CEventProvider& event) : m_event(event) {}
        Orlo::Core::IEventProvider* GetValueChangedEvent() override { return &m_event; }

    private:
        Orlo::Core::CEventProvider& m_event;
    };
    class CValue final : public Orlo::Serialization::IValueSerializable
    {
    public:
        bool SerializeTo(Orlo::Serialization::IWriteDataHolder&) const override { return true; }
        bool DeSerializeFrom(Orlo::Serialization::IReadDataHolder&) override { return true; }
    };
    class CNames final : public Orlo::Containers::IConstValueIterator<const char*>
    {
    public:
        bool IsDone() const override { return m_index >= 2; }
        void Reset() override { m_index = 0; }
        void First() override { m_index = 0; }
        void Next() override { ++m_index; }
        // Index 0 is "color" and 1 is "label"; at 2 IsDone ends the walk, so the value is
        // meaningful just before that.
        const char* GetValue() const override { return m_index == 0 ? "color" : "label"; }

    private:
        int m_index = 0;
    };

    std::shared_ptr<SShared> m_shared;
};

} // namespace

TEST(SkinModel, SavedMetadataChangesOfPersistentObjectsNotify)
{
    auto shared = std::make_shared<CEventMetadata::SShared>();
    std::vector<std::string> journal;
    {
        int deaths = 0;
        // Declared ahead of the model, so the model is destroyed first and the parameter with its
        // metadata after it. The count is checked once this scope has closed.
        CCountedParam gain(&deaths);
        gain.GetEditableInfo().AttachMetadata(new CEventMetadata(shared), true);
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        CJournalListener persistent(&journal, "persistent");
        CJournalListener tracked(&journal, "tracked");
        model.GetPersistentObjectChangedEvent().AddListener(&persistent);
        model.GetTrackedObjectChangedEvent().AddListener(&tracked);
        model.AddParam("gain", &gain, nullptr, 0);
        model.AddPersistentObject("gain", nullptr, true);

        shared->changed.Notify(); // "color" is saved and heard; "label" is not listened to
        // One notification gives one pair of entries. Had "label" been connected too, the shared
        // event would have produced two pairs.
        EXPECT_EQ(journal, (std::vector<std::string>{"persistent", "tracked"}));
        journal.clear();
        model.Remove("gain");
        shared->changed.Notify();
        EXPECT_TRUE(journal.empty());
        model.Clear();
    }
    EXPECT_EQ(shared->outstanding, 0);
}

TEST(SkinModel, ConnectMetadataChangesLastsUntilClear)
{
    auto shared = std::make_shared<CEventMetadata::SShared>();
    std::vector<std::string> journal;
    CJournalListener first(&journal, "first");
    Orlo::DataModel::CObjectInfo description("gain");
    description.AttachMetadata(new CEventMetadata(shared), true);
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    // With neither command given there is nothing to connect, so no metadata object stays handed
    // out.
    ConnectMetadataChanges(model, &description, nullptr, nullptr);
    EXPECT_EQ(shared->outstanding, 0);
    ConnectMetadataChanges(model, &description, &first, nullptr);
    shared->changed.Notify();
    EXPECT_EQ(journal, (std::vector<std::string>{"first"}));
    model.Clear();
    shared->changed.Notify();
    EXPECT_EQ(journal.size(), 1u);
    // The description and its metadata still exist here, so the zero shows that Clear itself
    // returned the providers.
    EXPECT_EQ(shared->outstanding, 0);
}

TEST(SkinModel, ScriptEngineIsMadeOnDemandAndLivesUntilClear)
{
    std::vector<std::string> journal;
    // Declared before the model, like the journal, because the engine made near the end is still
    // held by the model when the test finishes.
    ScriptEngineDoubles::CFakeScriptEngineFactory factory(journal, 1);
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(model.GetScriptEngine(), nullptr); // no factory yet
    EXPECT_EQ(model.SetScriptEngineFactory(&factory), nullptr);
    model.SetScriptEngineOptions({false, true});
    // Asking for the existing engine does not create one, so the factory has not been called and
    // the journal is still empty.
    EXPECT_EQ(model.GetExistingScriptEngine(), nullptr);
    EXPECT_TRUE(journal.empty());

    EXPECT_EQ(model.GetScriptEngine(), nullptr); // the factory failed: the next call asks again
    auto* engine = dynamic_cast<ScriptEngineDoubles::CFakeScriptEngine*>(model.GetScriptEngine());
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->options.jitEnabled);
    EXPECT_TRUE(engine->options.gcEnabled);
    EXPECT_EQ(model.GetScriptEngine(), engine);
    EXPECT_EQ(model.GetExistingScriptEngine(), engine);
    // Two entries: the failed attempt and the successful one. The later calls returned the engine
    // already made.
    EXPECT_EQ(journal, (std::vector<std::string>{"create engine", "create engine"}));

    journal.clear();
    model.Clear();
    // The engine is disconnected before it is deleted, and the model then forgets it, so the next
    // request builds a new one.
    EXPECT_EQ(journal, (std::vector<std::string>{"disconnect engine", "delete engine"}));
    EXPECT_EQ(model.GetExistingScriptEngine(), nullptr);
    EXPECT_NE(model.GetScriptEngine(), nullptr); // factory and options stay
    // The setter returns the factory it replaces: null on the first call, this one now.
    EXPECT_EQ(model.SetScriptEngineFactory(nullptr), &factory);
}

TEST(SkinModel, AdoptedHelpersLiveUntilClear)
{
    std::vector<std::string> journal;
    Orlo::Core::CEventProvider event;
    CJournalListener listener(&journal, "heard");
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    // The helper ties the event to the listener for as long as it lives. Adopting hands it to the
    // model, so Clear breaks the tie and the second notification goes unheard.
    model.AdoptCallbackHelper(new Orlo::CoreUtilities::CCallbackHelper(&event, &listener));
    // Adopting a command does not execute it: "unused" must not appear in the journal.
    model.AdoptCommand(new CJournalListener(&journal, "unused"));
    model.AdoptValueChangedEventProvider(nullptr);
    event.Notify();
    model.Clear();
    event.Notify();
    EXPECT_EQ(journal, (std::vector<std::string>{"heard"}));
}

namespace {

// Keeps the share it is given, so the test can see which one the model passed on.
class CShareRecordingSandbox final : public IScriptSandbox
{
public:
    void DrawMemoryFrom(std::shared_ptr<Orlo::Core::CMemoryShare> share) override
    {
        drawnFrom = std::move(share);
    }
    std::shared_ptr<Orlo::Core::CMemoryShare> drawnFrom;
};

// Supplies sandboxes but no engine, so the test depends on the sandbox path alone.
class CSandboxOnlyFactory final : public IAppScriptEngineFactory
{
public:
    IAppScriptEngine* CreateEngine(const CScriptEngineOptions*) override { return nullptr; }
    std::shared_ptr<IScriptSandbox> CreateSandbox() override
    {
        return std::make_shared<CShareRecordingSandbox>();
    }
};

} // namespace

// The limits a skin's model makes for its scripts take their memory from the skin's share, so
// that one number bounds what the skin's scripts and objects hold.
TEST(SkinModel, ItsScriptsLimitsDrawTheirMemoryFromItsShare)
{
    CSandboxOnlyFactory factory;
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    model.SetScriptEngineFactory(&factory);
    auto sandbox = std::dynamic_pointer_cast<CShareRecordingSandbox>(model.GetScriptSandbox());
    ASSERT_NE(sandbox, nullptr);
    // Without this check two null shares would compare equal and the test would pass for nothing.
    ASSERT_NE(sandbox->drawnFrom, nullptr);
    EXPECT_EQ(sandbox->drawnFrom, model.GetMemoryShare());
}
