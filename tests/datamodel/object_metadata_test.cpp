/*
 * Checks how a dictionary of model objects is saved and restored together with the metadata
 * attached to each object's description. Many of the tests fill a CModel, attach attributes to a
 * parameter state, write it with SerializeObjects and read it back with DeSerializeObjects, then
 * compare the keys in the stream and the values in the states. The policy and the context set on
 * the stream decide what is left out. The other tests query attributes directly, reset objects and
 * groups to their defaults, let listeners change the model in the middle of an operation, and run
 * the model through the undo history.
 */
#include "datamodel/object_metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/incremental_data_object.h"
#include "core/memory_data_object.h"
#include "core/named_attributes.h"
#include "core/object_dictionary.h"
#include "core/undo_history.h"
#include "core/xml_data_object.h"
#include "datamodel/dynamic_object_builder.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "datamodel/persistency_policy.h"
#include "model_object_doubles.h"
#include "tests/support/object_lookups.h"

namespace {

using namespace ModelObjectDoubles;
using Orlo::Containers::CNamedAttributes;
using Orlo::DataModel::CDataModelPersistencyPolicy;
using Orlo::DataModel::DeSerializeObjects;
using Orlo::DataModel::SerializeObjects;
using Orlo::Runtime::CDynamicObjectsDictionary;
using Orlo::Serialization::CMemDataObject;
using Orlo::Serialization::CXmlDataObject;

// Borrowed, not owned. Passing nullptr in its place turns the filtering off, which some tests use
// to get a stream holding everything.
const Orlo::DataModel::IDataModelPersistencyPolicy* const kPolicy =
    &CDataModelPersistencyPolicy::GetDefault();

// The objects of a model: parameters with their states, held in a dictionary.
class CModel
{
public:
    // The returned state is shared with the object in the dictionary, so a test can change
    // state->value behind the model's back and later see there what a restore wrote.
    std::shared_ptr<ParamState> Add(const char* name, double value, double defaultValue = 0)
    {
        auto state = MakeParamState(name, value, defaultValue);
        // The state keeps a bare pointer to this model's log, so it must not be used for reading
        // once the model is gone, and a model must stay where it was built.
        state->readLog = &readLog;
        objects.Add(name, MakeObject(state).release(), 1);
        return state;
    }

    CDynamicObjectsDictionary objects;
    // Gathers the names of the objects in the order in which their values are read.
    std::vector<std::string> readLog;
};

// Streams are given the address of the result, so callers keep it in a named variable that lives
// as long as the stream.
CNamedAttributes Context(const char* purpose)
{
    CNamedAttributes context;
    context.SetValue("ApplicativeContext", purpose);
    return context;
}

// A failed conversion gives a placeholder text, so that a comparison fails with a readable message
// instead of using a null pointer.
std::string ToXml(const CXmlDataObject& document)
{
    char* text = nullptr;
    if (!document.ToString(&text))
        return "(no text)";
    // The buffer belongs to the caller after ToString, so it is copied before being freed with
    // delete[].
    std::string result(text);
    delete[] text;
    return result;
}

TEST(ObjectMetadata, TheMetaKeyIsWrittenBeforeTheValue)
{
    CModel model;
    auto gain = model.Add("gain", 0.5);
    CTestMetadata& metadata = AttachMetadata(*gain);
    metadata.AddParam("locked", 1);
    metadata.AddString("lock_context", "Preset");
    metadata.AddString("persistence_context", "Preset;Init", false); // fixed: never written

    // "Init" is listed in persistence_context, so the value is saved. The lock is filtered out in
    // presets only, so here the meta key holds both writable attributes.
    const CNamedAttributes context = Context("Init");
    CXmlDataObject document("State", CXmlDataObject::kElementMode);
    document.SetContext(&context);
    EXPECT_TRUE(SerializeObjects(document, model.objects, kPolicy));
    EXPECT_EQ(ToXml(document),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><State><gain.meta><locked>1</locked>"
              "<lock_context>Preset</lock_context></gain.meta><gain>0.5</gain></State>");
    // Nothing that the save took from the metadata may still be held once it has returned.
    EXPECT_EQ(metadata.Outstanding(), 0);
}

TEST(ObjectMetadata, AttributesWithMetadataOfTheirOwnNestTheirMetaKey)
{
    CModel model;
    auto gain = model.Add("gain", 0.25);
    CTestMetadata& metadata = AttachMetadata(*gain);
    auto locked = metadata.AddParam("locked", 0);
    // The attribute is described like any other object, so its own metadata follows the same rule
    // one level down: "locked.meta" stands inside "gain.meta", directly before "locked".
    AttachMetadata(*locked).AddParam("shown", 1);

    CXmlDataObject document("State", CXmlDataObject::kElementMode);
    EXPECT_TRUE(SerializeObjects(document, model.objects, kPolicy));
    EXPECT_EQ(ToXml(document), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><State><gain.meta><locked.meta>"
                               "<shown>1</shown></locked.meta><locked>0</locked></gain.meta>"
                               "<gain>0.25</gain></State>");
}

// Both attributes drop out, each for its own reason, and a meta key with nothing in it is not
// written at all. The value itself is still saved, since "Preset" is in the object's
// persistence_context.
TEST(ObjectMetadata, OnlyRejectedAttributesGiveNoMetaKey)
{
    CModel model;
    auto gain = model.Add("gain", 0.5);
    CTestMetadata& metadata = AttachMetadata(*gain);
    metadata.AddParam("locked", 1);                             // the lock applies in presets
    metadata.AddString("persistence_context", "Preset", false); // read-only: no serializer

    const CNamedAttributes context = Context("Preset");
    CMemDataObject stream(&context);
    EXPECT_TRUE(SerializeObjects(stream, model.objects, kPolicy));
    EXPECT_FALSE(stream.HasValue("gain.meta"));
    EXPECT_TRUE(stream.HasValue("gain"));

    // Without a policy everything that can be written is.
    CMemDataObject unfiltered(&context);
    // The stream has the same "Preset" context as before, so the missing policy alone makes the
    // lock, and with it the meta key, appear.
    EXPECT_TRUE(SerializeObjects(unfiltered, model.objects, nullptr));
    EXPECT_TRUE(unfiltered.HasValue("gain.meta"));
    EXPECT_EQ(metadata.Outstanding(), 0);
}

TEST(ObjectMetadata, ANonPersistentObjectKeepsItsMetadataButNotItsValue)
{
    CModel model;
    auto gain = model.Add("gain", 0.5);
    // A value of 0 keeps the object's value out of the stream, while the attribute itself is still
    // written so that it can be restored.
    auto persistent = AttachMetadata(*gain).AddParam("persistent", 0);

    CMemDataObject stream;
    EXPECT_TRUE(SerializeObjects(stream, model.objects, kPolicy));
    EXPECT_TRUE(stream.HasValue("gain.meta"));
    EXPECT_FALSE(stream.HasValue("gain"));

    // Differs from the 0.5 at the time of the save, so a restore that touched the object would
    // show.
    gain->value = 0.75;
    EXPECT_TRUE(DeSerializeObjects(stream, model.objects, kPolicy));
    EXPECT_EQ(gain->value, 0.75);
    // The attribute was read from the stream exactly once, although the value it governs was
    // skipped.
    EXPECT_EQ(persistent->reads, 1);
}

// Reading must restore the metadata before it asks whether the object is persistent. With the
// steps swapped, the old setting of 0 would apply and the value would stay at 0.9 instead of
// returning to 0.5.
TEST(ObjectMetadata, RestoredAttributesDecideWhetherTheValueIsRead)
{
    CModel model;
    auto gain = model.Add("gain", 0.5);
    auto persistent = AttachMetadata(*gain).AddParam("persistent", 1);
    CMemDataObject stream;
    ASSERT_TRUE(SerializeObjects(stream, model.objects, kPolicy));

    // Switched off since the save: the stored attribute switches it back on before the value.
    persistent->value = 0;
    gain->value = 0.9;
    EXPECT_TRUE(DeSerializeObjects(stream, model.objects, kPolicy));
    EXPECT_EQ(persistent->value, 1);
    EXPECT_EQ(gain->value, 0.5);
}

TEST(ObjectMetadata, ALockedObjectIsNotChangedByAPreset)
{
    CModel model;
    auto gain = model.Add("gain", 0.5);
    auto locked = AttachMetadata(*gain).AddParam("locked", 1);

    // Saved outside a preset, a locked object still writes its metadata.
    const CNamedAttributes init = Context("Init");
    CMemDataObject saved(&init);
    ASSERT_TRUE(SerializeObjects(saved, model.objects, kPolicy));
    ASSERT_TRUE(saved.HasValue("gain.meta"));

    struct Case
    {
        const char* context;
        double expectedValue;
        double expectedLocked;
    };
    // The model starts each round with 0.1 and the stream offers 0.5, so the expected value tells
    // whether the load went through: 0.1 means refused, 0.5 means loaded.
    const Case cases[] = {
        {"Preset", 0.1, 1}, // neither the value nor the lock itself is loaded
        {"Init", 0.5, 1},
        {"Undo", 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        // Set again in each round, because the round before may have loaded 0.5.
        gain->value = 0.1;
        locked->value = 1;
        const CNamedAttributes context = Context(c.context);
        CMemDataObject stream(&context);
        ASSERT_TRUE(SerializeObjects(stream, model.objects, nullptr)); // a stream holding everything
        // Replaces the 0.1 just saved. Without a differing value in the stream, a refused load and
        // a successful one would look the same.
        stream.WriteDouble("gain", 0.5);
        EXPECT_TRUE(DeSerializeObjects(stream, model.objects, kPolicy));
        EXPECT_EQ(gain->value, c.expectedValue);
        EXPECT_EQ(locked->value, c.expectedLocked);
    }

    // Unlocked by the stored attribute in a context where the lock does not apply.
    locked->value = 0;
    // The stream now carries a lock of 0, while the model is locked again before reading. In
    // "Init" the stored 0 wins, so a lock does not protect itself outside presets.
    CMemDataObject unlocked(&init);
    ASSERT_TRUE(SerializeObjects(unlocked, model.objects, kPolicy));
    locked->value = 1;
    EXPECT_TRUE(DeSerializeObjects(unlocked, model.objects, kPolicy));
    EXPECT_EQ(locked->value, 0);
}

TEST(ObjectMetadata, MissingMetadataResetsOnlyFromACompleteStream)
{
    CModel model;
    auto gain = model.Add("gain", 0.5);
    // The current value 1 differs from the default 0, so a reset is visible.
    auto locked = AttachMetadata(*gain).AddParam("locked", 1, true, 0);

    // Has the value but no "gain.meta". In a complete stream a missing key means that the
    // attributes were at their defaults, so the lock goes from 1 back to 0.
    CMemDataObject complete;
    complete.WriteDouble("gain", 0.25);
    EXPECT_TRUE(DeSerializeObjects(complete, model.objects, kPolicy));
    EXPECT_EQ(locked->value, 0); // back to its default
    EXPECT_EQ(gain->value, 0.25);

    locked->value = 1;
    // In an incremental stream a missing key only means that nothing was recorded for it, so the
    // lock stays at 1 while the value present is still loaded.
    Orlo::Serialization::CIncrementalMemDataObject incremental(nullptr, true, nullptr);
    incremental.WriteDouble("gain", 0.75);
    EXPECT_TRUE(DeSerializeObjects(incremental, model.objects, kPolicy));
    EXPECT_EQ(locked->value, 1);
    EXPECT_EQ(gain->value, 0.75);
}

// Gives the priority to each of the five objects in turn, so the result cannot come from the
// position or the name of an object.
TEST(ObjectMetadata, PriorityObjectsAreReadFirstWhateverTheOrder)
{
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (const char* priority : names) {
        SCOPED_TRACE(priority);
        CModel model;
        for (const char* name : names) {
            auto state = model.Add(name, 1);
            // Unless it is the chosen one, "c" carries the attribute with the value 0, which shows
            // that its mere presence gives no priority.
            if (std::string(name) == priority)
                AttachMetadata(*state).AddParam("persistence_priority", 1, false);
            else if (std::string(name) == "c")
                AttachMetadata(*state).AddParam("persistence_priority", 0, false);
        }
        CMemDataObject stream;
        ASSERT_TRUE(SerializeObjects(stream, model.objects, kPolicy));
        EXPECT_TRUE(DeSerializeObjects(stream, model.objects, kPolicy));
        // Every object is read exactly once, so reading the priority object early must not lead to
        // a second read in the normal pass. This also has to hold before front() is used.
        ASSERT_EQ(model.readLog.size(), 5u);
        EXPECT_EQ(model.readLog.front(), priority);
    }
}

// The return value reports the failure of a single object, yet the others are still written and
// read. Callers must therefore not take false to mean that nothing was done.
TEST(ObjectMetadata, ObjectsWithoutSerializersFailWithoutStoppingTheOthers)
{
    CModel model;
    auto gain = model.Add("gain", 0.5);
    auto bare = MakeParamState("bare", 3);
    // The false makes an object without serializers, so it can be neither written nor read.
    model.objects.Add("bare", MakeObject(bare, false).release(), 1);

    CMemDataObject stream;
    EXPECT_FALSE(SerializeObjects(stream, model.objects, kPolicy));
    EXPECT_TRUE(stream.HasValue("gain"));
    EXPECT_FALSE(stream.HasValue("bare"));

    // Changed so that the 0.5 expected below can only come from the stream.
    gain->value = 0;
    EXPECT_FALSE(DeSerializeObjects(stream, model.objects, kPolicy));
    EXPECT_EQ(gain->value, 0.5);
    EXPECT_EQ(bare->value, 3);
}

// Following the metadata of "locked" leads back to "locked" itself, so a plain recursion over
// nested metadata would never return. Both saving and loading have to notice the repetition and
// still report success.
TEST(ObjectMetadata, ASharedMetadataCycleEnds)
{
    CModel model;
    auto gain = model.Add("gain", 0.5);
    CTestMetadata& metadata = AttachMetadata(*gain);
    auto locked = metadata.AddParam("locked", 0);
    // The attribute's description carries the very metadata it belongs to.
    locked->info.AttachMetadata(metadata.Clone(), true);

    CMemDataObject stream;
    EXPECT_TRUE(SerializeObjects(stream, model.objects, kPolicy));
    EXPECT_TRUE(DeSerializeObjects(stream, model.objects, kPolicy));
    EXPECT_EQ(metadata.Outstanding(), 0);
    locked->info.AttachMetadata(nullptr, true); // break the cycle of shared items
}

TEST(ObjectMetadata, XmlPresetsRoundTrip)
{
    CModel model;
    auto gain = model.Add("gain", 0.5);
    auto level = model.Add("level", -3);
    auto lock = AttachMetadata(*level).AddParam("locked", 0);

    const CNamedAttributes preset = Context("Preset");
    CXmlDataObject document("Preset");
    document.SetContext(&preset);
    ASSERT_TRUE(SerializeObjects(document, model.objects, kPolicy));

    CXmlDataObject loaded("Preset");
    loaded.SetContext(&preset);
    // Goes through the text form, so that the test covers writing and parsing and not just the
    // document in memory.
    ASSERT_TRUE(loaded.Parse(ToXml(document).c_str()));
    gain->value = 0;
    level->value = 0;
    lock->value = 1; // locked since: the preset no longer changes the level
    // The lock that counts is the one in the model at load time: the document holds -3 for the
    // level, but the level stays at 0. The unlocked gain is restored to 0.5.
    EXPECT_TRUE(DeSerializeObjects(loaded, model.objects, kPolicy));
    EXPECT_EQ(gain->value, 0.5);
    EXPECT_EQ(level->value, 0);
    EXPECT_EQ(lock->value, 1);
}

TEST(ObjectMetadata, FixedAttributesAreReadAsSetAboveZero)
{
    struct Case
    {
        std::optional<double> value;
        bool persistent;
        bool set; // read_only, is_reference, persistence_priority
    };
    // The flags are set only by a value above zero, while persistence is lost only by a value of
    // zero or less. NAN fails both comparisons, so it leaves the object persistent and the other
    // flags unset, just as an absent attribute does.
    const Case cases[] = {
        {{}, true, false}, {0.0, false, false}, {-1.0, false, false},
        {1.0, true, true}, {0.5, true, true},   {NAN, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? std::to_string(*c.value) : "absent");
        auto state = MakeParamState("x", 0);
        CTestMetadata& metadata = AttachMetadata(*state);
        if (c.value) {
            for (const char* name : {"persistent", "read_only", "is_reference", "persistence_priority"})
                metadata.AddParam(name, *c.value, false);
        }
        auto object = MakeObject(state);
        EXPECT_EQ(Orlo::DataModel::IsObjectPersistent(&state->info), c.persistent);
        EXPECT_EQ(Orlo::DataModel::IsObjectReadOnly(&state->info), c.set);
        EXPECT_EQ(Orlo::DataModel::IsObjectReference(&state->info), c.set);
        // Takes the whole object, unlike the three queries above, which take its description.
        EXPECT_EQ(Orlo::DataModel::HasPersistencePriority(object.get()), c.set);
        EXPECT_EQ(metadata.Outstanding(), 0);
    }
    // Without a description the answers are those of an object that has no attributes: persistent,
    // not read-only, no priority.
    EXPECT_TRUE(Orlo::DataModel::IsObjectPersistent(nullptr));
    EXPECT_FALSE(Orlo::DataModel::IsObjectReadOnly(nullptr));
    EXPECT_FALSE(Orlo::DataModel::HasPersistencePriority(nullptr));
}

TEST(ObjectMetadata, TheLockSwitchIsHandedOutWritable)
{
    CTestMetadata metadata;
    auto locked = metadata.AddParam("locked", 0);
    // The caller owns the returned attribute, hence the smart pointer. It is a handle to the
    // shared state, so setting it changes the metadata and not a copy.
    std::unique_ptr<ICaptureParam> lock(Orlo::DataModel::GetLockedAttribute(&metadata));
    ASSERT_TRUE(lock);
    lock->SetValue(1);
    EXPECT_EQ(locked->value, 1);

    // A fixed attribute cannot be switched, so it is not handed out even though it exists. Callers
    // get the same null for missing metadata and for a missing attribute, and have to check for
    // it.
    CTestMetadata fixed;
    fixed.AddParam("locked", 1, false);
    EXPECT_EQ(Orlo::DataModel::GetLockedAttribute(&fixed), nullptr);
    EXPECT_EQ(Orlo::DataModel::GetLockedAttribute(nullptr), nullptr);
    CTestMetadata none;
    EXPECT_EQ(Orlo::DataModel::GetLockedAttribute(&none), nullptr);
}

TEST(ObjectMetadata, ResetToDefaultsAndTypeIds)
{
    // The default of 0.25 comes from the description and differs from the current value, so the
    // reset is visible.
    auto param = MakeParamState("gain", 0.5, 0.25);
    auto paramObject = MakeObject(param);
    EXPECT_TRUE(Orlo::DataModel::ResetToDefaults(*paramObject));
    EXPECT_EQ(param->value, 0.25);
    EXPECT_STREQ(Orlo::DataModel::GetConstTypeId(*paramObject), "{99671D9A-E4F3-4fd8-BCCD-6F28E23A6B3F}");

    auto text = std::make_shared<StringState>();
    text->info.SetDefault("none");
    text->value = "some";
    auto textObject = MakeObject(text);
    EXPECT_TRUE(Orlo::DataModel::ResetToDefaults(*textObject));
    EXPECT_EQ(text->value, "none");
    EXPECT_STREQ(Orlo::DataModel::GetConstTypeId(*textObject), "{30196F3F-B5D5-4571-930A-83D3F0E32D16}");

    // An object with no interfaces is neither a parameter, a string nor a group, so there is
    // nothing to reset and no type id to return.
    Orlo::Runtime::CDynamicObject nothing;
    EXPECT_FALSE(Orlo::DataModel::ResetToDefaults(nothing));
    EXPECT_EQ(Orlo::DataModel::GetConstTypeId(nothing), nullptr);
}

TEST(ObjectMetadata, ResettingAGroupResetsItsMembersRecursively)
{
    using Orlo::DataModel::CObjectsGroup;
    using Orlo::DataModel::IConstObjectsGroup;
    using Orlo::DataModel::IObjectsGroup;
    auto param = MakeParamState("gain", 0.5, 0.25);
    auto paramObject = MakeObject(param);
    auto text = std::make_shared<StringState>();
    text->info.SetDefault("none");
    text->value = "some";
    auto textObject = MakeObject(text);

    // The text sits two levels down, in a group inside a group, so it is reset only if the walk
    // enters nested groups.
    CObjectsGroup inner;
    inner.Add("text", textObject.get());
    Orlo::Runtime::CDynamicObject innerObject;
    innerObject.AddInterface<IObjectsGroup>(&inner, 0);
    innerObject.AddInterface<IConstObjectsGroup>(&inner, 0);
    CObjectsGroup outer;
    outer.Add("gain", paramObject.get());
    outer.Add("inner", &innerObject);
    Orlo::Runtime::CDynamicObject outerObject;
    outerObject.AddInterface<IObjectsGroup>(&outer, 0);
    outerObject.AddInterface<IConstObjectsGroup>(&outer, 0);

    EXPECT_TRUE(Orlo::DataModel::ResetToDefaults(outerObject));
    EXPECT_EQ(param->value, 0.25);
    EXPECT_EQ(text->value, "none");
    EXPECT_STREQ(Orlo::DataModel::GetConstTypeId(outerObject), "{0779F8E6-34E0-4DA5-9307-ECC37BE0FA8A}");

    // A group that holds itself ends too.
    CObjectsGroup loop;
    Orlo::Runtime::CDynamicObject loopObject;
    loopObject.AddInterface<IObjectsGroup>(&loop, 0);
    loop.Add("self", &loopObject);
    EXPECT_TRUE(Orlo::DataModel::ResetToDefaults(loopObject));
    // loopObject is destroyed before the group, so its entry is taken out first and the group is
    // not left with a dead pointer.
    loop.Remove("self");
}

// Runs a listener on the value-changed event of a model object's parameter while it lives.
class CValueListener
{
public:
    // The object must offer ICaptureParam, since the result is used without a check, and it must
    // outlive the listener, which keeps only a bare pointer to the object's event.
    CValueListener(Orlo::Runtime::IDynamicObject& object, std::function<void()> run)
        : m_provider(Orlo::Runtime::GetInterface<ICaptureParam>(object)->GetValueChangedEvent()),
          m_command(Orlo::Core::MakeCommand(std::move(run)))
    {
        m_provider->AddListener(m_command.get());
    }
    CValueListener(const CValueListener&) = delete;
    CValueListener& operator=(const CValueListener&) = delete;
    // Runs before m_command is freed, so the event does not keep a pointer to a dead command.
    ~CValueListener() { m_provider->Disconnect(m_command.get()); }

private:
    // Belongs to the parameter, not to the listener.
    Orlo::Core::IEventProvider* m_provider;
    std::unique_ptr<Orlo::Core::ICommand> m_command;
};

TEST(ObjectMetadata, ResettingAGroupSurvivesListenersThatChangeTheGroup)
{
    using Orlo::DataModel::CObjectsGroup;
    using Orlo::DataModel::IObjectsGroup;
    // The order of these declarations matters. Destruction runs backwards, so the listeners
    // disconnect while the parameters whose events they use still exist.
    std::vector<std::shared_ptr<ParamState>> states;
    std::vector<std::unique_ptr<Orlo::Runtime::CDynamicObject>> objects;
    std::vector<std::unique_ptr<CValueListener>> listeners;
    CObjectsGroup group;
    const char* const names[] = {"a", "b", "c", "d"};
    for (const char* name : names) {
        // Starts away from the default, so each reset changes the value and fires the listener.
        states.push_back(MakeParamState(name, 0.5, 0.25));
        objects.push_back(MakeObject(states.back()));
        group.Add(name, objects.back().get());
        // Each member leaves the group when it changes, while the reset walks the group.
        listeners.push_back(
            std::make_unique<CValueListener>(*objects.back(), [&group, name] { group.Remove(name); }));
    }
    Orlo::Runtime::CDynamicObject groupObject;
    groupObject.AddInterface<IObjectsGroup>(&group, 0);

    // Every member removes itself while being reset, so walking the live list would skip members
    // or use a stale position. All four must still reach 0.25.
    EXPECT_TRUE(Orlo::DataModel::ResetToDefaults(groupObject));
    for (const auto& state : states)
        EXPECT_EQ(state->value, 0.25);
    // Proves that the listeners really ran and the group did change.
    EXPECT_EQ(Orlo::TestLookups::GetObject(group.GetObjects(), "a"), nullptr);
}

TEST(ObjectMetadata, ReadingSkipsObjectsThatAListenerDeletedMeanwhile)
{
    using Orlo::DataModel::CDynamicObjectBuilder;
    using Orlo::DataModel::Objects::CCaptureParam;
    const CDynamicObjectBuilder builder(kPolicy);
    // Returns a bare pointer to a parameter that has been handed to the dictionary's object, so it
    // is good only while that entry exists. The maximum is raised before the value is set, so that
    // 2 lies within the range.
    auto addParam = [&builder](CDynamicObjectsDictionary& objects, const char* name, double value) {
        auto* param = new CCaptureParam();
        param->GetEditableInfo().SetMax(10);
        param->SetValue(value);
        objects.Add(name, builder.BuildCaptureParam(param, 1), 1);
        return param;
    };
    CDynamicObjectsDictionary source;
    addParam(source, "a", 1);
    addParam(source, "b", 2);
    CMemDataObject stream;
    ASSERT_TRUE(SerializeObjects(stream, source, kPolicy));

    // Whichever object is read first deletes the other. The listeners outlive the objects and
    // so never disconnect.
    int reads = 0;
    // Filled in later, because the commands have to be declared before the dictionary in order to
    // outlive it.
    CDynamicObjectsDictionary* target = nullptr;
    auto removeB = Orlo::Core::MakeCommand([&] {
        ++reads;
        target->Remove("b");
    });
    auto removeA = Orlo::Core::MakeCommand([&] {
        ++reads;
        target->Remove("a");
    });
    CDynamicObjectsDictionary objects;
    target = &objects;
    // Both targets start at 0 and the stream holds 1 and 2, so whichever is read first really
    // changes and fires its listener.
    addParam(objects, "a", 0)->GetValueChangedEvent()->AddListener(removeB.get());
    addParam(objects, "b", 0)->GetValueChangedEvent()->AddListener(removeA.get());

    // An object that vanished during the read is passed over without counting as a failure. The
    // loop must look entries up again after each read rather than keep pointers to them.
    EXPECT_TRUE(DeSerializeObjects(stream, objects, kPolicy));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(objects.GetCount(), 1);
}

// The model as the undo history sees it: its objects saved with their metadata.
class CModelState final : public virtual Orlo::Serialization::ISerializable
{
public:
    // Keeps a reference, so the model must outlive both this object and the history using it.
    explicit CModelState(CModel& model) : m_model(model) {}
    bool SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const override
    {
        // Passing the policy is what keeps excluded objects out of the undo states.
        return SerializeObjects(stream, m_model.objects, kPolicy);
    }
    bool DeSerializeFrom(Orlo::Serialization::IReadDataStream& stream) override
    {
        return DeSerializeObjects(stream, m_model.objects, kPolicy);
    }

private:
    CModel& m_model;
};

TEST(ObjectMetadata, UndoStepsLeaveOutObjectsSavedOnlyInPresets)
{
    // Both ways of restoring must give the same result.
    for (const bool difference : {false, true}) {
        SCOPED_TRACE(difference ? "difference restore" : "full restore");
        CModel model;
        auto gain = model.Add("gain", 1);
        auto skin = model.Add("skin", 1);
        AttachMetadata(*skin).AddString("persistence_context", "Preset;Init", false);
        CModelState state(model);
        Orlo::Serialization::CIncrementalHistoryManager history(&state);
        history.SetDifferenceRestore(difference);

        // The two states differ only in the gain, 1 and then 2. The skin is in neither of them, so
        // undoing brings the gain back to 1 and leaves the skin at 2.
        history.AddState();
        gain->value = 2;
        skin->value = 2;
        history.AddState();
        history.Undo();
        EXPECT_EQ(gain->value, 1);
        EXPECT_EQ(skin->value, 2);

        // A change of the excluded object alone is no step.
        skin->value = 3;
        // A newly recorded step would discard the step that was undone. That a redo is still
        // possible shows that nothing was recorded.
        history.AddState();
        EXPECT_TRUE(history.CanRedo());
    }
}

} // namespace
