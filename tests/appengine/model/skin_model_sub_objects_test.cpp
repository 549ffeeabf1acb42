/*
 * Checks the sub-objects a model makes beside each object added to it, such as "gain.min" or
 * "title.length", and how these read and change their parent. A test adds an object, finds a
 * sub-object by its id, acts on one side and looks at the other. The filter argument says which
 * identifiers are made, null meaning all of them. The last argument says who deletes the object: 1
 * gives it to the model, 0 leaves it with the test. Some tests keep borrowed objects that end
 * before the model and therefore call Clear while these still exist.
 */
#include "appengine/model/skin_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appengine/model/collection_interfaces.h"
#include "appengine/model/model_action.h"
#include "core/command.h"
#include "core/object_dictionary.h"
#include "core/scope_tree.h"
#include "core/thread_invoker.h"
#include "datamodel/function_captures.h"
#include "datamodel/interface_holders.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "tests/support/model_lookups.h"

using namespace Orlo::AppEngine;
using namespace Orlo::DataModel::Objects;
using Orlo::Runtime::IDynamicObject;

namespace {

// Returns a set, so comparisons ask which identifiers exist and not in what order they were added.
std::set<std::string> Ids(CSkinModel& model)
{
    std::set<std::string> ids;
    // The iterator is created for the caller, who has to delete it.
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> names(
        model.GetObjects().CreateNamesIterator());
    for (names->First(); !names->IsDone(); names->Next())
        ids.insert(names->GetValue());
    return ids;
}

// Gives null both for an unknown id and for an object without the interface, so a test that finds
// something has checked its kind too. The pointer is not owned and must not be used after the
// model is cleared.
template <class I> I* Find(CSkinModel& model, const char* id)
{
    IDynamicObject* object = Orlo::TestLookups::GetObject(model.GetObjects(), id);
    return object ? Orlo::Runtime::GetInterface<I>(*object) : nullptr;
}

// The value -6 differs from the default 0 on purpose: a reset is visible as a change from one to
// the other.
std::unique_ptr<CCaptureParam> MakeGain()
{
    auto gain = std::make_unique<CCaptureParam>();
    gain->GetEditableInfo().SetName("Gain");
    gain->GetEditableInfo().SetMin(-60.0);
    gain->GetEditableInfo().SetMax(6.0);
    gain->GetEditableInfo().SetDefault(0.0);
    gain->GetEditableInfo().SetUnit("dB");
    gain->SetValue(-6.0);
    return gain;
}

// Sub-objects have sub-objects of their own: "gain.text_value" is a string with a "length", which
// is a parameter with a "value_changed" event. The capture and reset actions are not in this list;
// tests of writable parameters add them.
const std::set<std::string> kReadOnlyParamIds = {
    "gain",          "gain.info",          "gain.default",        "gain.min",
    "gain.max",      "gain.unit",          "gain.name",           "gain.capturing",
    "gain.value_changed", "gain.default.value_changed", "gain.min.value_changed", "gain.max.value_changed",
    "gain.unit.value_changed", "gain.name.value_changed", "gain.capturing.value_changed",
    "gain.text_value", "gain.text_value.value_changed", "gain.text_value.length",
    "gain.text_value.length.value_changed", "gain.text_value.default", "gain.text_value.default.value_changed",
    "gain.text_value.capturing", "gain.text_value.capturing.value_changed"};

} // namespace

TEST(SkinModelSubObjects, ParameterSubObjectIdentifiers)
{
    auto gain = MakeGain();
    {
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        // Added as read-only, the parameter gets no actions, although the same object gets them
        // below when added as writable.
        EXPECT_TRUE(model.AddConstParam("gain", gain.get(), nullptr, 0));
        EXPECT_EQ(Ids(model), kReadOnlyParamIds);
    }
    {
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(model.AddParam("gain", gain.get(), nullptr, 0));
        std::set<std::string> expected = kReadOnlyParamIds;
        expected.insert({"gain.BeginCapture", "gain.EndCapture", "gain.ResetValue"});
        EXPECT_EQ(Ids(model), expected);
    }
    {
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        CSkinModelExposure filter(false);
        // Asking for "gain.unit" does not make "gain" itself: the parent counts merely as a prefix
        // here, and the result holds the one identifier.
        filter.AddExposedIdWithPrefixes("gain.unit");
        EXPECT_TRUE(model.AddParam("gain", gain.get(), &filter, 0));
        EXPECT_EQ(Ids(model), (std::set<std::string>{"gain.unit"}));
    }
    {
        // A wanted sub-object of an unwanted ".text_value" is not made.
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        CSkinModelExposure filter(false);
        filter.AddExposedIdWithPrefixes("gain.text_value.length");
        // Leaving objects out because of the filter is no failure, so the add returns true even
        // when nothing is made.
        EXPECT_TRUE(model.AddParam("gain", gain.get(), &filter, 0));
        EXPECT_TRUE(Ids(model).empty());
    }
}

TEST(SkinModelSubObjects, ARefusedCapturingLeavesTheParentsEventsAtOnce)
{
    auto gain = MakeGain();
    // The concrete type is needed for the listener count, which the test uses to see connections
    // that are left behind.
    auto* begin = dynamic_cast<Orlo::Core::CEventProvider*>(gain->GetBeginCaptureEvent());
    auto* end = dynamic_cast<Orlo::Core::CEventProvider*>(gain->GetEndCaptureEvent());
    ASSERT_TRUE(begin && end);
    CCaptureParam taken;
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    CSkinModelExposure filter(false);
    filter.AddExposedIdWithPrefixes("gain");
    filter.AddExposedIdWithPrefixes("gain.capturing");
    // Takes the identifier first, so that the sub-object of the same name is refused when "gain"
    // is added.
    ASSERT_TRUE(model.AddParam("gain.capturing", &taken, &filter, 0));
    // Taken just before the refused add and compared afterwards, so the test does not depend on
    // how many listeners there are to begin with.
    const std::size_t beginListeners = begin->GetListenerCount();
    const std::size_t endListeners = end->GetListenerCount();
    // ".capturing" is refused as a duplicate: its event merger must not stay on gain's events.
    EXPECT_FALSE(model.AddParam("gain", gain.get(), &filter, 0));
    EXPECT_EQ(begin->GetListenerCount(), beginListeners);
    EXPECT_EQ(end->GetListenerCount(), endListeners);
    model.Clear();
}

TEST(SkinModelSubObjects, ParameterSubObjectValues)
{
    auto gain = MakeGain();
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    model.AddParam("gain", gain.get(), nullptr, 0);

    auto* min = Find<IConstCaptureParam>(model, "gain.min");
    ASSERT_NE(min, nullptr);
    EXPECT_EQ(min->GetValue(), -60.0);
    // The read-only sub-parameters carry a range derived from the parent's: "gain.min" ends at
    // -60, "gain.max" starts at 6 and "gain.default" starts at the parent's minimum.
    EXPECT_EQ(min->GetInfo().GetMax(), -60.0);
    EXPECT_EQ(Find<IConstCaptureParam>(model, "gain.max")->GetInfo().GetMin(), 6.0);
    EXPECT_EQ(Find<IConstCaptureParam>(model, "gain.default")->GetInfo().GetMin(), -60.0);
    EXPECT_STREQ(Find<IConstCaptureString>(model, "gain.unit")->GetValue(), "dB");
    EXPECT_STREQ(Find<IConstCaptureString>(model, "gain.name")->GetValue(), "Gain");
    model.SetEnabled(true);
    gain->SetValue(-3.0);
    auto* text = Find<IConstCaptureString>(model, "gain.text_value");
    ASSERT_NE(text, nullptr);
    // The text has two decimals and leaves out the unit "dB".
    EXPECT_STREQ(text->GetValue(), "-3.00");
    gain->GetEditableInfo().SetMin(-40.0); // read live, not cached
    EXPECT_EQ(min->GetValue(), -40.0);

    auto* capturing = Find<IConstCaptureParam>(model, "gain.capturing");
    ASSERT_NE(capturing, nullptr);
    // Built from the identifier "gain", not from the parameter's name "Gain".
    EXPECT_STREQ(capturing->GetInfo().GetName(), "gain Capturing");
    // The actions act on the parent, and "gain.capturing" follows it: 1 while the gesture is open,
    // 0 after its end.
    Find<IConstAction>(model, "gain.BeginCapture")->Execute();
    EXPECT_EQ(capturing->GetValue(), 1.0);
    Find<IConstAction>(model, "gain.EndCapture")->Execute();
    EXPECT_EQ(capturing->GetValue(), 0.0);

    // Sets the default value 0 and leaves no gesture open on the parameter.
    Find<IConstAction>(model, "gain.ResetValue")->Execute();
    EXPECT_EQ(gain->GetValue(), 0.0);
    EXPECT_FALSE(gain->IsCaptured());
}

// The sub-object actions of an item's parameter belong to the item's scope: stopped, its
// "ResetValue" and "BeginCapture" run nothing, but "EndCapture" still ends a gesture begun before
// the stop (the host would keep the edit open).
TEST(SkinModelSubObjects, ActionsOfAStoppedScopeRefuseAllButAGesturesEnd)
{
    auto gain = MakeGain();
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    Orlo::Core::CScope item;
    {
        // What is made while this guard lives belongs to the scope, so the add has to happen
        // inside the block; the later calls need no guard.
        const Orlo::Core::CBuildingScope building(&item);
        model.AddParam("gain", gain.get(), nullptr, 0);
    }
    model.SetEnabled(true);
    gain->SetValue(-3.0);
    Find<IConstAction>(model, "gain.BeginCapture")->Execute();
    // The gesture was begun before this point, which is what makes the later "EndCapture" worth
    // letting through.
    item.Suspend();
    Find<IConstAction>(model, "gain.ResetValue")->Execute();
    // The refused reset leaves -3; without the refusal the value would be 0 by now.
    EXPECT_EQ(gain->GetValue(), -3.0);
    Find<IConstAction>(model, "gain.EndCapture")->Execute();
    EXPECT_FALSE(gain->IsCaptured());
    Find<IConstAction>(model, "gain.BeginCapture")->Execute();
    EXPECT_FALSE(gain->IsCaptured());
    // The actions found before work again without being added anew: the next reset brings the
    // value from -3 to 0.
    item.Resume();
    Find<IConstAction>(model, "gain.ResetValue")->Execute();
    EXPECT_EQ(gain->GetValue(), 0.0);
}

TEST(SkinModelSubObjects, StringLengthCountsBytes)
{
    CCaptureString title;
    // Five characters but six bytes, as the accented letter takes two in UTF-8; the expected
    // length is therefore 6.
    title.SetValue("caf\xc3\xa9!");
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    model.AddString("title", &title, nullptr, 0);
    auto* length = Find<IConstCaptureParam>(model, "title.length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->GetValue(), 6.0);
    // A null value counts as length 0, and the length follows the string without a new add.
    title.SetValue(nullptr);
    EXPECT_EQ(length->GetValue(), 0.0);
}

TEST(SkinModelSubObjects, TakenAxisStopsTheCurveButKeepsOwnership)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    Orlo::Core::CEventProvider taken;
    // Occupies the identifier of the curve's first axis, so that adding the curve fails part of
    // the way through.
    model.AddEventProvider("shape.x_info", &taken, nullptr, 0);
    // False does not give the curve back: the model keeps it, and a caller that deleted it after
    // the failure would delete it twice.
    EXPECT_FALSE(model.AddCurve("shape", new CCaptureCurve(), nullptr, 1)); // ASan: owned until Clear
    const auto ids = Ids(model);
    EXPECT_TRUE(ids.count("shape"));
    // The add stops at the refused axis. "shape" stays registered, and the sub-objects that would
    // follow are not made.
    EXPECT_FALSE(ids.count("shape.y_info") || ids.count("shape.capturing") || ids.count("shape.value_changed"));
}

TEST(SkinModelSubObjects, ActionRunningAndGroupResetOncePerMember)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    std::string shown;
    CAction* play = nullptr;
    // The command looks up "play.running" while it runs, so the action must be in the model before
    // Execute. The true makes the action the owner of the released command.
    CAction action(Orlo::Core::MakeCommand([&] {
                       std::unique_ptr<char[]> text(
                           Find<IConstCaptureParam>(model, "play.running")->GetValueText());
                       shown = text.get();
                   }).release(),
                   true);
    play = &action;
    model.AddAction("play", play, nullptr, 0);
    action.Execute();
    EXPECT_EQ(shown, "running");
    // The same parameter read after the action has ended. The text is allocated for the caller,
    // hence the owning pointer.
    std::unique_ptr<char[]> idle(Find<IConstCaptureParam>(model, "play.running")->GetValueText());
    EXPECT_STREQ(idle.get(), "stopped");

    // A group that contains itself resets its members once.
    auto gain = MakeGain();
    model.AddParam("gain", gain.get(), nullptr, 0);
    Orlo::DataModel::CObjectsGroup group;
    model.AddGroup("all", &group, nullptr, 0);
    // The group becomes its own member, so a reset that simply called each member's reset would
    // not come to an end.
    group.Add("self", Orlo::TestLookups::GetObject(model.GetObjects(), "all"));
    group.Add("gain", Orlo::TestLookups::GetObject(model.GetObjects(), "gain"));
    Find<IConstAction>(model, "all.ResetValue")->Execute();
    EXPECT_EQ(gain->GetValue(), 0.0);
    // The action, parameter and group were declared after the model and end before it, so the
    // model lets go of them here.
    model.Clear();
}

TEST(SkinModelSubObjects, AGroupResetFollowsMembersItsResetsTakeOutOrPutIn)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    Orlo::DataModel::CObjectsGroup group;
    model.AddGroup("g", &group, nullptr, 0);
    std::vector<std::unique_ptr<CCaptureParam>> members;
    for (const char* id : {"a", "b", "c", "d"}) {
        members.push_back(MakeGain());
        model.AddParam(id, members.back().get(), nullptr, 0);
    }
    // "d" is in the model but not yet in the group; a listener adds it while the reset is under
    // way.
    for (const char* id : {"a", "b", "c"})
        group.Add(id, Orlo::TestLookups::GetObject(model.GetObjects(), id));
    // The first member reset takes itself and the others out and puts "d" in; its own reset
    // goes on, the members taken out ahead of the walk are skipped and "d" is not visited.
    std::vector<std::unique_ptr<Orlo::Core::ICommand>> listeners;
    // All three members get the same listener, so the test holds whichever of them is reset first.
    for (int i = 0; i < 3; ++i) {
        listeners.push_back(Orlo::Core::MakeCommand([&] {
            for (const char* id : {"a", "b", "c"})
                group.Remove(id);
            group.Add("d", Orlo::TestLookups::GetObject(model.GetObjects(), "d"));
        }));
        // Resetting a member from -6 to 0 raises this event, so the group changes in the middle of
        // its own walk.
        members[i]->GetValueChangedEvent()->Connect(listeners.back().get());
    }

    Find<IConstAction>(model, "g.ResetValue")->Execute();
    int reset = 0;
    for (int i = 0; i < 3; ++i)
        reset += members[i]->GetValue() == 0.0 ? 1 : 0;
    // One member went to 0 and removed the other two before their turn; those stay at -6, like
    // "d", which came in too late to be visited.
    EXPECT_EQ(reset, 1);
    EXPECT_EQ(members[3]->GetValue(), -6.0);
    EXPECT_EQ(Orlo::DataModel::GetObjectIds(group.GetObjects()), std::vector<std::string>{"d"});
    // The commands are destroyed before the members, so they leave the events first.
    for (int i = 0; i < 3; ++i)
        members[i]->GetValueChangedEvent()->Disconnect(listeners[i].get());
    group.Disconnect();
    model.Clear();
}

TEST(SkinModelSubObjects, EditableParameterChangesItsOwnDescription)
{
    auto gain = MakeGain();
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    // Gives the same identifiers as a writable parameter; the difference is that the description's
    // sub-objects can be written, as the interfaces asked for below show.
    EXPECT_TRUE(model.AddCaptureParam("gain", gain.get(), nullptr, 0));
    std::set<std::string> expected = kReadOnlyParamIds;
    expected.insert({"gain.BeginCapture", "gain.EndCapture", "gain.ResetValue"});
    EXPECT_EQ(Ids(model), expected);

    auto* min = Find<ICaptureParam>(model, "gain.min");
    auto* unit = Find<ICaptureString>(model, "gain.unit");
    auto* name = Find<ICaptureString>(model, "gain.name");
    ASSERT_TRUE(min && unit && name && Find<ICaptureParam>(model, "gain.default") &&
                Find<ICaptureParam>(model, "gain.max"));
    // An editable limit has no limits of its own, unlike the read-only form, whose range follows
    // the parent. lowest() is the most negative double, while min() would be the smallest positive
    // one.
    EXPECT_EQ(min->GetInfo().GetMin(), std::numeric_limits<double>::lowest());
    EXPECT_EQ(min->GetInfo().GetMax(), std::numeric_limits<double>::max());
    // Its default is the minimum the parent had when it was added.
    EXPECT_EQ(min->GetInfo().GetDefault(), -60.0);
    EXPECT_STREQ(min->GetInfo().GetName(), "Gain Min");

    // One description change reaches every sub-object that reads the description.
    int changes = 0;
    // One counter serves four events, so the total tells how many sub-objects reported the change.
    Orlo::Core::TFunctorCommand counter([&changes] { ++changes; });
    for (const char* id : {"gain.default", "gain.max", "gain.unit", "gain.name"})
        Find<Orlo::Core::IValueChangedEventProvider>(model, id)->GetValueChangedEvent()->AddListener(
            &counter);
    // Changing the minimum alone makes all four others report, which gives 4: they share one
    // description and its one event.
    min->SetValue(0.0);
    EXPECT_EQ(gain->GetInfo().GetMin(), 0.0);
    EXPECT_EQ(changes, 4);
    for (const char* id : {"gain.default", "gain.max", "gain.unit", "gain.name"})
        Find<Orlo::Core::IValueChangedEventProvider>(model, id)->GetValueChangedEvent()->Disconnect(&counter);

    Find<ICaptureParam>(model, "gain.max")->SetValue(12.0);
    Find<ICaptureParam>(model, "gain.default")->SetValue(3.0);
    unit->SetValue("%");
    name->SetValue("Level");
    EXPECT_EQ(gain->GetInfo().GetMax(), 12.0);
    EXPECT_EQ(gain->GetInfo().GetDefault(), 3.0);
    EXPECT_STREQ(gain->GetInfo().GetUnit(), "%");
    EXPECT_STREQ(gain->GetInfo().GetName(), "Level");
    EXPECT_STREQ(unit->GetValue(), "%");
    // Resets to the default edited above, 3, and not to the 0 the parameter was made with.
    Find<IConstAction>(model, "gain.ResetValue")->Execute();
    EXPECT_EQ(gain->GetValue(), 3.0);
}

namespace {

// A parameter that also plays a timer proxy: it records refreshes and counts its destruction.
class CFakeParamProxy final : public CCaptureParam, public virtual TTimerProxyOf<double, IConstParamInfo>
{
public:
    CFakeParamProxy(std::vector<std::string>& journal, const char* name) : m_journal(journal), m_name(name) {}
    // Journals its own end, so the journal has to outlive the model that owns the proxy.
    ~CFakeParamProxy() override { m_journal.push_back("delete " + m_name); }
    void UpdateValue() override { m_journal.push_back("update " + m_name); }
    void SetUpdateEnabled(bool) override {}
    void SetRefreshTime(int ms) override { m_refresh = ms; }
    int GetRefreshTime() override { return m_refresh; }

private:
    std::vector<std::string>& m_journal;
    std::string m_name;
    int m_refresh = 50;
};

// Journals only Disconnect, so a wrapper the model did not register leaves no trace.
class CFakeParamWrapper final
    : public CCaptureParam,
      public virtual Orlo::DataModel::TICaptureObjectWrapper<double, IConstParamInfo>
{
public:
    CFakeParamWrapper(std::vector<std::string>& journal, const char* name) : m_journal(journal), m_name(name)
    {
    }
    void Disconnect() override { m_journal.push_back("disconnect " + m_name); }

private:
    std::vector<std::string>& m_journal;
    std::string m_name;
};

// An empty list with real event objects, enough for the model to register it and to disconnect it
// later.
class CFakeCollection final : public Orlo::DataModel::IConstCollection
{
public:
    explicit CFakeCollection(std::vector<std::string>& journal) : m_journal(journal) {}
    int GetCount() const override { return 0; }
    Orlo::Core::TIArgEventProvider<int>* GetCountChangingEvent() override { return &m_changing; }
    Orlo::Core::IEventProvider* GetCountChangedEvent() override { return &m_changed; }
    Orlo::DataModel::ICollectionItem* GetItem(int) override { return nullptr; }
    bool Precompile() override { return true; }
    void Disconnect() override { m_journal.push_back("disconnect list"); }

private:
    std::vector<std::string>& m_journal;
    Orlo::Core::TArgEventProvider<int> m_changing;
    Orlo::Core::CEventProvider m_changed;
};

} // namespace

TEST(SkinModelSubObjects, ProxiesRefreshAndWrappersDisconnectOnlyWhenRegistered)
{
    std::vector<std::string> journal;
    {
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        // "unwanted" and "x" are not listed. The two ".default" entries are, so that making them
        // collides with the identifiers taken below.
        CSkinModelExposure filter(false);
        filter.AddExposedIdWithPrefixes("a");
        filter.AddExposedIdWithPrefixes("b");
        filter.AddExposedIdWithPrefixes("b.default");
        filter.AddExposedIdWithPrefixes("c");
        filter.AddExposedIdWithPrefixes("c.default");
        filter.AddExposedIdWithPrefixes("w");
        filter.AddExposedIdWithPrefixes("list");
        Orlo::Core::CEventProvider taken;
        model.AddEventProvider("b.default", &taken, nullptr, 0);
        model.AddEventProvider("c.default", &taken, nullptr, 0);

        EXPECT_TRUE(model.AddParamProxy("a", new CFakeParamProxy(journal, "a"), &filter, 1));
        // A sub-object that fails fails the add: the proxy is not refreshed, the timer proxy is
        // (its parent and description made it in).
        EXPECT_FALSE(model.AddParamProxy("b", new CFakeParamProxy(journal, "b"), &filter, 1));
        EXPECT_FALSE(model.AddParamTimerProxy("c", new CFakeParamProxy(journal, "c"), &filter, 1));
        // Not wanted, so it is not registered, yet the add succeeds and the model owns the proxy
        // all the same.
        EXPECT_TRUE(
            model.AddParamTimerProxy("unwanted", new CFakeParamProxy(journal, "unwanted"), &filter, 1));
        // Refused because "a" exists. The model still takes ownership, as the deletion in the
        // final journal shows.
        EXPECT_FALSE(model.AddParamTimerProxy("a", new CFakeParamProxy(journal, "duplicate"), &filter, 1));

        auto refreshTimeOf = [&](const char* id) {
            // The lookup is by interface id, and the cast relies on that id standing for exactly
            // this type.
            return static_cast<Orlo::Core::IRefreshTime*>(
                Orlo::TestLookups::GetObject(model.GetObjects(), id)
                    ->GetInterface(Orlo::DataModel::kRefreshTimeInterfaceId));
        };
        ASSERT_NE(refreshTimeOf("c"), nullptr);
        refreshTimeOf("c")->SetRefreshTime(20);
        EXPECT_EQ(refreshTimeOf("c")->GetRefreshTime(), 20);
        // "a" is an object of the same class but was added as a plain proxy, so the model does not
        // offer its refresh time.
        EXPECT_EQ(refreshTimeOf("a"), nullptr);

        CFakeParamWrapper wrapper(journal, "w"), unwanted(journal, "unwanted");
        EXPECT_TRUE(model.AddParamWrapper("w", &wrapper, &filter, 0));
        EXPECT_TRUE(model.AddParamWrapper("x", &unwanted, &filter, 0));
        CFakeCollection list(journal);
        EXPECT_TRUE(model.AddConstCollection("list", &list, &filter, 0));
        EXPECT_NE(Find<Orlo::DataModel::IConstCollection>(model, "list"), nullptr);

        model.SetEnabled(true);
        // Enabling refreshes the proxies that were registered: "a", and "c" despite its failed
        // sub-object. "b", the duplicate and the unwanted one are left out.
        EXPECT_EQ(journal, (std::vector<std::string>{"update a", "update c"}));
        // Emptied so that the last comparison sees nothing but the teardown.
        journal.clear();
        // The wrappers and the list were declared after the model and would be gone when it is
        // destroyed, so they are disconnected here.
        model.Clear();
    }
    // Disconnected first, then the owned proxies go, the last adopted first.
    EXPECT_EQ(journal, (std::vector<std::string>{"disconnect w", "disconnect list", "delete duplicate",
                                                 "delete unwanted", "delete c", "delete b", "delete a"}));
}

TEST(SkinModelSubObjects, ConstGroupAndActionFormsGetTheirSubObjects)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    Orlo::DataModel::CObjectsGroup group;
    EXPECT_TRUE(model.AddConstGroup("voices", &group, nullptr, 0));
    CAction action;
    EXPECT_TRUE(model.AddActionWrapper("play", &action, nullptr, 0));
    // A read-only group gets no "ResetValue", unlike the group added with AddGroup in the tests
    // above.
    EXPECT_EQ(Ids(model),
              (std::set<std::string>{"voices", "voices.capturing", "voices.capturing.value_changed",
                                     "voices.value_changed", "play", "play.running",
                                     "play.running.value_changed", "play.name", "play.name.value_changed"}));
    bool ran = false;
    Orlo::Core::TFunctorCommand run([&ran] { ran = true; });
    // The false leaves the command with the test, where it is a local.
    action.SetCommand(&run, false);
    model.Clear(); // disconnects the wrapper: the action lets go of its command
    // Execute on an action without a command does nothing, so the flag stays false.
    action.Execute();
    EXPECT_FALSE(ran);
}
