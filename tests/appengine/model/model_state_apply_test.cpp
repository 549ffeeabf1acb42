/*
 * Captures the objects of a dictionary into a CModelState, alters the objects or the stored state,
 * applies the state again and checks what came back. The third argument of Capture decides whether
 * the state is partial; a complete one also resets objects it does not mention, unless their
 * metadata excludes them. The tests cover such metadata, groups that form loops or are shared,
 * listeners that change the dictionary during Apply, and collection counts that create new
 * objects. Groups and collections are registered as plain pointers to objects the test owns, so
 * the dictionary is cleared before those go away.
 */
#include "appengine/model/model_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "appengine/model/collection_interfaces.h"
#include "core/command.h"
#include "core/message_log.h"
#include "core/named_attributes.h"
#include "core/object_dictionary.h"
#include "datamodel/dynamic_object_builder.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "tests/datamodel/model_object_doubles.h"
#include "tests/support/model_lookups.h"

using namespace Orlo::AppEngine;
using Orlo::Containers::CNamedAttributes;
using Orlo::DataModel::CDynamicObjectBuilder;
using Orlo::DataModel::CObjectsGroup;
using Orlo::DataModel::Objects::CCaptureParam;
using Orlo::DataModel::Objects::CCaptureString;
using Orlo::Runtime::CDynamicObjectsDictionary;

namespace {

// Parameters and strings kept by the fixture and registered in its dictionary.
class CModelObjects
{
public:
    // The range of -10 to 10 leaves room for the values used here. Tests choose a default that
    // differs from the value, so a reset can be told apart from a restore.
    CCaptureParam& AddParam(const char* id, double value, double defaultValue,
                            ModelObjectDoubles::CTestMetadata* metadata = nullptr)
    {
        // The vector holds pointers, so the returned reference stays valid when later additions
        // make the vector grow.
        auto& param = *m_params.emplace_back(std::make_unique<CCaptureParam>());
        param.GetEditableInfo().SetMin(-10.0);
        param.GetEditableInfo().SetMax(10.0);
        param.GetEditableInfo().SetDefault(defaultValue);
        if (metadata)
            param.GetEditableInfo().AttachMetadata(metadata, true);
        param.SetValue(value);
        // The dictionary receives a wrapper built around the parameter. Removing the entry deletes
        // the wrapper, while the parameter itself lives on in m_params and can still be read.
        dictionary.Add(id, CDynamicObjectBuilder().BuildCaptureParam(&param, 0), 1);
        return param;
    }
    CCaptureString& AddString(const char* id, const char* value, const char* defaultValue)
    {
        auto& text = *m_strings.emplace_back(std::make_unique<CCaptureString>());
        text.GetEditableInfo().SetDefault(defaultValue);
        text.SetValue(value);
        dictionary.Add(id, CDynamicObjectBuilder().BuildCaptureString(&text, 0), 1);
        return text;
    }

    CDynamicObjectsDictionary dictionary;

private:
    std::vector<std::unique_ptr<CCaptureParam>> m_params;
    std::vector<std::unique_ptr<CCaptureString>> m_strings;
};

// Builds the attributes that tell Capture in which situation the state is taken, such as "Preset"
// or "Init".
CNamedAttributes Context(const char* name)
{
    CNamedAttributes context;
    context.SetValue("ApplicativeContext", name);
    return context;
}

} // namespace

TEST(ModelStateApply, PolicyDecidesWhatIsCapturedRestoredAndReset)
{
    CModelObjects objects;
    auto* metadata = new ModelObjectDoubles::CTestMetadata();
    metadata->AddParam("persistent", 0.0);
    auto& hidden = objects.AddParam("hidden", 0.7, 0.1, metadata);
    auto& title = objects.AddString("title", "Wah", "untitled");

    CModelState state;
    // A "persistent" value of 0 keeps the parameter out of the state, so the string is the only
    // thing stored.
    state.Capture(objects.dictionary, nullptr, false);
    EXPECT_TRUE(state.params.empty());
    ASSERT_EQ(state.strings.size(), 1u);

    // A complete state that does not mention the string resets it; the parameter is left alone.
    hidden.SetValue(0.3);
    state.strings.clear();
    state.Apply(objects.dictionary);
    EXPECT_STREQ(title.GetValue(), "untitled");
    // Neither the earlier 0.7 nor the default 0.1 may appear: an object left out of the capture is
    // also left out of the reset.
    EXPECT_EQ(hidden.GetValue(), 0.3);

    // A partial state resets nothing.
    title.SetValue("kept");
    CModelState partial;
    // Capturing an empty dictionary gives a state with no entries, so whatever Apply changes would
    // have to come from a reset.
    partial.Capture(CDynamicObjectsDictionary(), nullptr, true);
    partial.Apply(objects.dictionary);
    EXPECT_STREQ(title.GetValue(), "kept");
}

TEST(ModelStateApply, AResetWhoseListenersTakeObjectsOutSkipsThoseNotReachedYet)
{
    CModelObjects objects;
    // Pointers to the parameters, not to the dictionary entries, so the values can be checked
    // after the entries are gone.
    CCaptureParam* params[] = {&objects.AddParam("a", 1.0, 0.0), &objects.AddParam("b", 1.0, 0.0),
                               &objects.AddParam("c", 1.0, 0.0)};
    // The first reset takes every entry out of the dictionary, which deletes their objects.
    auto takeAllOut = Orlo::Core::MakeCommand([&] {
        // Runs inside Apply, while the first parameter is being reset, and removes that
        // parameter's own entry too. Apply must therefore not use an entry again after setting its
        // value without checking that it still exists.
        for (const char* id : {"a", "b", "c"})
            objects.dictionary.Remove(id);
    });
    for (CCaptureParam* param : params)
        param->GetValueChangedEvent()->Connect(takeAllOut.get());

    CModelState nothing;
    nothing.Capture(CDynamicObjectsDictionary(), nullptr, false);
    nothing.Apply(objects.dictionary);
    // All three start at 1.0 with default 0.0. One is reset and the other two are removed before
    // their turn, so exactly one reads 0.0. The check counts instead of naming the parameter, so
    // it does not depend on the walk order.
    EXPECT_EQ(std::count_if(std::begin(params), std::end(params), [](auto* p) { return p->GetValue() == 0.0; }), 1);
    EXPECT_EQ(objects.dictionary.GetCount(), 0);
    // The command is destroyed before the parameters, which would otherwise keep a pointer to it.
    for (CCaptureParam* param : params)
        param->GetValueChangedEvent()->Disconnect(takeAllOut.get());
}

TEST(ModelStateApply, LockedObjectKeepsItsValueUnderPreset)
{
    CModelObjects objects;
    auto* metadata = new ModelObjectDoubles::CTestMetadata();
    metadata->AddParam("locked", 1.0);
    auto& locked = objects.AddParam("locked", 0.5, 0.0, metadata);

    for (const char* context : {"Preset", "Init"}) {
        const CNamedAttributes attributes = Context(context);
        CModelState state;
        // The context is given only here. Apply receives just the dictionary, so the state itself
        // has to carry what it needs to treat locked objects differently.
        state.Capture(objects.dictionary, &attributes, false);
        ASSERT_EQ(state.params.size(), 1u) << context;
        locked.SetValue(0.9);
        state.Apply(objects.dictionary);
        // The state holds 0.5 and the object has moved to 0.9. Under "Preset" the lock wins and
        // 0.9 stays; under "Init" the stored 0.5 is restored.
        EXPECT_EQ(locked.GetValue(), std::string(context) == "Preset" ? 0.9 : 0.5) << context;
        // Puts the starting value back so that the second pass also captures 0.5.
        locked.SetValue(0.5);
    }
}

TEST(ModelStateApply, GroupsThatContainThemselvesAreWalkedOnce)
{
    CModelObjects objects;
    auto& member = objects.AddParam("member", 0.25, 0.0);
    CObjectsGroup self, a, b;
    CDynamicObjectBuilder builder;
    // The wrappers are owned here, because the groups and the dictionary only receive their raw
    // pointers.
    std::unique_ptr<Orlo::Runtime::IDynamicObject> selfObject(builder.BuildObjectsGroup(&self, 0));
    std::unique_ptr<Orlo::Runtime::IDynamicObject> aObject(builder.BuildObjectsGroup(&a, 0));
    std::unique_ptr<Orlo::Runtime::IDynamicObject> bObject(builder.BuildObjectsGroup(&b, 0));
    self.Add("self", selfObject.get());
    self.Add("member", Orlo::TestLookups::GetObject(objects.dictionary, "member"));
    // a and b hold each other, a loop of two steps, while self is a loop of one. A walk without a
    // record of visited groups would never end.
    a.Add("b", bObject.get());
    b.Add("a", aObject.get());
    b.Add("member", Orlo::TestLookups::GetObject(objects.dictionary, "member"));
    objects.dictionary.Add("self", selfObject.get(), 0);
    objects.dictionary.Add("a", aObject.get(), 0);

    CModelState state;
    state.Capture(objects.dictionary, nullptr, false);
    // Groups are stored in name order, "a" and then "self"; b is reached only through a and is no
    // top-level entry.
    ASSERT_EQ(state.groups.size(), 2u);
    EXPECT_STREQ(state.groups[1].name.GetString(), "self");
    // The inner reference to self is dropped because that group is already being stored. This
    // applies to groups only: "member" is registered at the top level as well and still appears
    // here.
    EXPECT_TRUE(state.groups[1].value.groups.empty());
    ASSERT_EQ(state.groups[1].value.params.size(), 1u);
    member.SetValue(0.75);
    state.Apply(objects.dictionary);
    EXPECT_EQ(member.GetValue(), 0.25);
    // Locals are destroyed in reverse order, wrappers before the groups that list them, so the
    // groups must let go of their entries first.
    for (CObjectsGroup* group : {&self, &a, &b})
        group->Disconnect();
    objects.dictionary.Clear();
}

// Each group holds the one below under two names: the state holds each group once, where it is
// first met, so it grows with the groups, not with the paths through them (2^28 here).
TEST(ModelStateApply, AGroupHeldTwiceIsCapturedOnce)
{
    constexpr int kDepth = 28;
    CModelObjects objects;
    auto& member = objects.AddParam("member", 0.25, 0.0);
    std::vector<std::unique_ptr<CObjectsGroup>> groups;
    std::vector<std::unique_ptr<Orlo::Runtime::IDynamicObject>> groupObjects;
    for (int level = 0; level <= kDepth; ++level) {
        auto& group = *groups.emplace_back(std::make_unique<CObjectsGroup>());
        groupObjects.emplace_back(CDynamicObjectBuilder().BuildObjectsGroup(&group, 0));
        if (level == 0) {
            group.Add("member", Orlo::TestLookups::GetObject(objects.dictionary, "member"));
        } else {
            // Both names lead to the same group object, so each level doubles the number of paths
            // but adds only one group.
            group.Add("a", groupObjects[size_t(level) - 1].get());
            group.Add("b", groupObjects[size_t(level) - 1].get());
        }
    }
    objects.dictionary.Add("top", groupObjects.back().get(), 0);

    CModelState state;
    state.Capture(objects.dictionary, nullptr, false);
    int captured = 0;
    // Follows the single child at each level. Two children would mean that the group was stored
    // under both "a" and "b".
    for (const CModelState* level = &state; !level->groups.empty(); level = &level->groups[0].value) {
        ASSERT_EQ(level->groups.size(), 1u) << captured;
        ++captured;
    }
    // Levels 0 to 28 make 29 groups, and the walk ends at the lowest, which holds only the
    // parameter.
    EXPECT_EQ(captured, kDepth + 1);
    member.SetValue(0.75);
    state.Apply(objects.dictionary);
    EXPECT_EQ(member.GetValue(), 0.25);
    // Goes from the top group down, so a group drops its entries before the group it holds drops
    // its own.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
        (*it)->Disconnect();
    objects.dictionary.Clear();
}

namespace {

// A collection that refuses counts above its maximum and, once it holds three items, makes an
// inner collection appear in the dictionary.
class CFakeCollection final : public Orlo::DataModel::ICollection, public Orlo::Runtime::IDynamicObject
{
public:
    CFakeCollection(int count, int maxCount, CDynamicObjectsDictionary* owner = nullptr)
        : m_count(count), m_maxCount(maxCount), m_owner(owner)
    {
    }
    int GetCount() const override { return m_count; }
    // Lowers the request to the maximum: 4 with a maximum of 3 becomes 3. The call is counted even
    // when the count does not change, so needless calls show up in setCalls.
    void SetCount(int count) override
    {
        ++setCalls;
        m_count = std::min(count, m_maxCount);
        if (m_owner && m_count >= 3 && !inner) {
            // The inner collection gets no owner, so it cannot create a further one.
            inner = std::make_unique<CFakeCollection>(0, 10);
            // "0inner" sorts before "bands", so a walk in name order has already passed its place
            // when it appears. The dictionary gets a plain pointer; the unique_ptr stays the
            // owner.
            m_owner->Add("0inner", inner.get(), 0);
        }
    }
    void Disconnect() override {}
    Orlo::Core::TIArgEventProvider<int>* GetCountChangingEvent() override { return nullptr; }
    Orlo::Core::IEventProvider* GetCountChangedEvent() override { return nullptr; }
    Orlo::DataModel::ICollectionItem* GetItem(int) override { return nullptr; }
    bool Precompile() override { return true; }
    Orlo::Runtime::IDynamicObject* GetCountObject() override { return nullptr; }
    void* GetInterface(const char* id) override
    {
        // The cast matters because the result travels as void*: with two base classes, the
        // ICollection part may lie at another address than the object itself.
        return std::string(id) == Orlo::Runtime::TInterfaceTraits<Orlo::DataModel::ICollection>::kInterfaceId
                   ? static_cast<Orlo::DataModel::ICollection*>(this)
                   : nullptr;
    }
    const void* GetInterface(const char* id) const override
    {
        return const_cast<CFakeCollection*>(this)->GetInterface(id);
    }

    int setCalls = 0;
    std::unique_ptr<CFakeCollection> inner;

private:
    int m_count;
    int m_maxCount;
    CDynamicObjectsDictionary* m_owner;
};

} // namespace

TEST(ModelStateApply, CollectionCountsRestartOnlyOnRealChangesAndSkipBadNames)
{
    CDynamicObjectsDictionary dictionary;
    CFakeCollection bands(2, 3, &dictionary);
    dictionary.Add("bands", &bands, 0);

    CModelState state;
    state.Capture(dictionary, nullptr, false);
    ASSERT_EQ(state.collectionCounts.size(), 1u);
    EXPECT_STREQ(state.collectionCounts[0].name.GetString(), "bands.count");

    // A stored count above the maximum (another skin version), an inner collection made by the
    // count step and sorted before it, and names without the suffix.
    state.collectionCounts.clear();
    // The first walk finds no "0inner", sets bands to 4 and gets 3, which creates it. Only a
    // restarted walk can then give it its 5. The name "nt" is shorter than the suffix, so the
    // length has to be checked before the end of the name is compared.
    for (auto [name, count] : std::initializer_list<std::pair<const char*, int>>{
             {"0inner.count", 5}, {"bands.count", 4}, {"bands", 1}, {"nt", 1}}) {
        state.collectionCounts.emplace_back();
        state.collectionCounts.back().name = name;
        state.collectionCounts.back().value = count;
    }
    state.Apply(dictionary);
    EXPECT_EQ(bands.GetCount(), 3);
    ASSERT_TRUE(bands.inner);
    EXPECT_EQ(bands.inner->GetCount(), 5);
    // bands never reaches the stored 4. If a mismatch with the stored value were enough to
    // restart, the walk would never finish; the bound shows that only a real change counts.
    EXPECT_LE(bands.setCalls, 3);
    // bands is destroyed before the dictionary, so its pointer and that of the inner collection
    // must be taken out first.
    dictionary.Clear();
}

TEST(ModelStateApply, StoredCollectionCountsAreHeldToTheLimit)
{
    CDynamicObjectsDictionary dictionary;
    // With the largest int as maximum the fake accepts any count, so only the limit inside Apply
    // can bring the result down.
    CFakeCollection bands(2, std::numeric_limits<int>::max());
    CFakeCollection voices(2, std::numeric_limits<int>::max());
    dictionary.Add("bands", &bands, 0);
    dictionary.Add("voices", &voices, 0);
    CModelState state;
    for (auto [name, count] : std::initializer_list<std::pair<const char*, int>>{
             {"bands.count", std::numeric_limits<int>::max()}, {"voices.count", -4}}) {
        state.collectionCounts.emplace_back();
        state.collectionCounts.back().name = name;
        state.collectionCounts.back().value = count;
    }
    // The limit is shared by the whole program, so it is saved here and put back right after
    // Apply, before an ASSERT could leave the test early.
    const int previous = GetStateCollectionCountLimit();
    SetStateCollectionCountLimit(5);
    Orlo::CoreUtilities::CMemMessageLog log;
    state.Apply(dictionary, &log);
    SetStateCollectionCountLimit(previous);
    EXPECT_EQ(bands.GetCount(), 5);
    // The fake would have taken -4 as it is, so the 0 comes from Apply, which raises negative
    // counts.
    EXPECT_EQ(voices.GetCount(), 0);
    ASSERT_EQ(log.GetCount(1), 1u); // one warning, restarts of the walk included
    EXPECT_EQ(log.GetTotalCount(), 1u);
    dictionary.Clear();
}
