/*
 * Pins down when a data model object, or one attribute of it, is saved and loaded. The answer
 * depends on the "ApplicativeContext" of the current operation, held in named attributes, and on
 * the object's metadata, which may limit persistence and set a lock, with a context list for
 * either. For a whole object a lock stops loading but leaves saving alone, while persistence
 * settings stop both. The tests build these inputs, ask the default policy and compare its answers
 * with a table.
 */
#include "datamodel/persistency_policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "core/named_attributes.h"
#include "model_object_doubles.h"

namespace {

using ModelObjectDoubles::CTestMetadata;
using Orlo::Containers::CNamedAttributes;
using Orlo::DataModel::CDataModelPersistencyPolicy;
using Orlo::DataModel::CObjectInfo;

constexpr double kNaN = NAN;

// An empty optional or a null string means the attribute is not added at all, which differs from
// an empty string. With "" as the persistence context no context is named, so "Preset" is neither
// saved nor loaded, while null there allows both.
struct PolicyCase
{
    const char* context; // the "ApplicativeContext"; null: no context attributes at all
    std::optional<double> persistent;
    const char* persistenceContext; // null: no such attribute
    std::optional<double> locked;
    const char* lockContext;
    // A lock makes these two differ: the first row, locked for "Preset", still saves but does not
    // load.
    bool save;
    bool load;
};

// clang-format off
const PolicyCase kPolicyCases[] = {
    // A lock applies to presets unless the object names other contexts.
    {"Preset", {},     nullptr,       1.0, nullptr,       true,  false},
    {"Init",   {},     nullptr,       1.0, nullptr,       true,  true },
    {"Undo",   {},     nullptr,       1.0, nullptr,       true,  true },
    {nullptr,  {},     nullptr,       1.0, nullptr,       true,  true },
    {"Preset", {},     nullptr,       0.0, nullptr,       true,  true },
    {"Preset", {},     nullptr,       2.0, nullptr,       true,  true },  // only 1 locks
    {"Preset", {},     nullptr,       1.0, "-Preset",     true,  true },
    {"Init",   {},     nullptr,       1.0, "-Preset",     true,  false},
    {"Undo",   {},     nullptr,       1.0, "-Preset",     true,  false},
    {"Init",   {},     nullptr,       1.0, "Preset;Init", true,  false},
    {"Preset", {},     nullptr,       1.0, "+Preset",     true,  false},
    {"Preset", {},     nullptr,       {},  "Preset",      true,  true },  // a context alone locks nothing
    // Persistence contexts.
    {"Undo",   {},     "Preset;Init", {},  nullptr,       false, false},
    {"Preset", {},     "Preset;Init", {},  nullptr,       true,  true },
    {"Init",   {},     "Preset;Init", {},  nullptr,       true,  true },
    {"Pre",    {},     "Preset;Init", {},  nullptr,       false, false},  // part of a word
    {"Preset", {},     "",            {},  nullptr,       false, false},
    {nullptr,  {},     "",            {},  nullptr,       true,  true },
    {"",       {},     "",            {},  nullptr,       false, false},  // an empty context is one no list names
    {"",       {},     "Preset",      {},  nullptr,       false, false},
    {"",       {},     "-Preset",     {},  nullptr,       true,  true },
    {"",       {},     nullptr,       1.0, nullptr,       true,  true },
    {"Undo",   {},     "-Undo",       {},  nullptr,       false, false},
    {"Preset", {},     "-Undo",       {},  nullptr,       true,  true },
    {"Preset", {},     "Preset; Init",{},  nullptr,       true,  true },
    {"Init",   {},     "Preset; Init",{},  nullptr,       false, false},  // no blanks trimmed
    // "persistent": 0 or less excludes the object whatever the contexts.
    {nullptr,  0.0,    nullptr,       {},  nullptr,       false, false},
    {"Preset", 0.0,    "Preset",      {},  nullptr,       false, false},
    {"Preset", -1.0,   nullptr,       {},  nullptr,       false, false},
    {"Preset", 1.0,    nullptr,       {},  nullptr,       true,  true },
    {"Preset", 0.5,    nullptr,       {},  nullptr,       true,  true },
    {"Preset", kNaN,   nullptr,       {},  nullptr,       true,  true },  // NaN counts as absent
    {"Preset", 1.0,    "Undo",        1.0, nullptr,       false, false},
};
// clang-format on

TEST(DataModelPersistencyPolicy, DecidesFromContextsLocksAndPersistence)
{
    const auto& policy = CDataModelPersistencyPolicy::GetDefault();
    for (const PolicyCase& c : kPolicyCases) {
        SCOPED_TRACE(testing::Message()
                     << "context " << (c.context ? c.context : "(null)") << ", persistent "
                     << (c.persistent ? std::to_string(*c.persistent) : "-") << ", persistence_context "
                     << (c.persistenceContext ? c.persistenceContext : "-") << ", locked "
                     << (c.locked ? std::to_string(*c.locked) : "-") << ", lock_context "
                     << (c.lockContext ? c.lockContext : "-"));
        auto* metadata = new CTestMetadata();
        CObjectInfo description("gain");
        // The test never deletes metadata itself and reads the raw pointer again below, so
        // description has to stay alive until the last check.
        description.AttachMetadata(metadata, true);
        if (c.persistent)
            metadata->AddParam("persistent", *c.persistent);
        if (c.persistenceContext)
            metadata->AddString("persistence_context", c.persistenceContext);
        if (c.locked)
            metadata->AddParam("locked", *c.locked);
        if (c.lockContext)
            metadata->AddString("lock_context", c.lockContext);

        CNamedAttributes attributes;
        if (c.context)
            attributes.SetValue("ApplicativeContext", c.context);
        // Without a context the policy gets a null pointer, not an empty attribute set. Such a row
        // still saves and loads with "" as its persistence context, although "Preset" with the
        // same list does not.
        const CNamedAttributes* context = c.context ? &attributes : nullptr;

        EXPECT_EQ(policy.ShouldSave(context, &description), c.save);
        EXPECT_EQ(policy.ShouldLoad(context, &description), c.load);
        // Counted after both queries and inside the loop, so an attribute kept by either query
        // shows up in the row that caused it.
        EXPECT_EQ(metadata->Outstanding(), 0) << "every attribute read is given back";
    }
}

TEST(DataModelPersistencyPolicy, ObjectsWithoutMetadataAreAlwaysSavedAndLoaded)
{
    const auto& policy = CDataModelPersistencyPolicy::GetDefault();
    CNamedAttributes context;
    context.SetValue("ApplicativeContext", "Preset");
    CObjectInfo description("plain");
    // The list type is spelled out because a braced mix of a pointer and nullptr gives no single
    // type to deduce. The null entry shows that a missing description counts like one without
    // metadata.
    for (const CObjectInfo* info : std::initializer_list<const CObjectInfo*>{&description, nullptr}) {
        EXPECT_TRUE(policy.ShouldSave(&context, info));
        EXPECT_TRUE(policy.ShouldLoad(&context, info));
    }
}

// A lock that applies to the current context bars the "locked" attribute itself from being saved
// or loaded and leaves other attributes alone. "Undo" is not in "Preset;Init", so "locked" passes
// there. "Locked" passes because case counts, and a null name is let through.
TEST(DataModelPersistencyPolicy, TheLockedAttributeItselfIsKeptWhereTheLockApplies)
{
    const auto& policy = CDataModelPersistencyPolicy::GetDefault();
    CTestMetadata metadata;
    metadata.AddParam("locked", 1);
    metadata.AddString("lock_context", "Preset;Init");

    struct Case
    {
        const char* context;
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"Preset", "locked", false}, {"Init", "locked", false},  {"Undo", "locked", true},
        {nullptr, "locked", true},   {"Preset", "Locked", true}, {"Preset", "lock_context", true},
        {"Preset", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.context ? c.context : "(null)") << " / " << (c.name ? c.name : "(null)"));
        CNamedAttributes attributes;
        if (c.context)
            attributes.SetValue("ApplicativeContext", c.context);
        const CNamedAttributes* context = c.context ? &attributes : nullptr;
        // Saving and loading share one expected answer here, unlike whole objects, where a lock
        // blocks loading alone.
        EXPECT_EQ(policy.MaySaveAttribute(context, &metadata, c.name), c.expected);
        EXPECT_EQ(policy.MayLoadAttribute(context, &metadata, c.name), c.expected);
    }
    // Without a lock_context the lock applies to presets only.
    CTestMetadata presetOnly;
    presetOnly.AddParam("locked", 1);
    CNamedAttributes preset;
    preset.SetValue("ApplicativeContext", "Preset");
    CNamedAttributes init;
    init.SetValue("ApplicativeContext", "Init");
    EXPECT_FALSE(policy.MaySaveAttribute(&preset, &presetOnly, "locked"));
    EXPECT_TRUE(policy.MaySaveAttribute(&init, &presetOnly, "locked"));
    EXPECT_EQ(metadata.Outstanding(), 0);
}

TEST(DataModelPersistencyPolicy, ContextListsMatchWholeWords)
{
    struct Case
    {
        const char* context;
        const char* list;
        bool expected;
    };
    // Lists are split at semicolons and matched by whole words, case included. A leading "-"
    // inverts the answer, so "-" alone excludes nothing and matches "Init", while "" names nothing
    // and matches no context. Empty parts, as in "Preset;", do not spoil a match. A null list
    // gives false, so the rule that an absent persistence_context allows saving does not come from
    // this function.
    const Case cases[] = {
        {"Preset", "Preset", true},    {"Preset", "Init;Preset", true},
        {"Pre", "Preset;Init", false}, {"Init", "+Init", true},
        {"Init", "-Init", false},      {"Undo", "-Init", true},
        {"Init", "", false},           {"Init", "-", true},
        {"Init", nullptr, false},      {nullptr, "Preset", false},
        {nullptr, "-Preset", true},    {"Preset", "Preset;", true},
        {"Preset", ";Preset", true},   {"preset", "Preset", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.context ? c.context : "(null)") << " in " << (c.list ? c.list : "(null)"));
        CNamedAttributes attributes;
        if (c.context)
            attributes.SetValue("ApplicativeContext", c.context);
        // The attribute set is passed even when the row has no context, so null in a row means an
        // attribute that was never set, not a null pointer.
        EXPECT_EQ(CDataModelPersistencyPolicy::ContextMatches(&attributes, c.list), c.expected);
    }
}

TEST(DataModelPersistencyPolicy, OneInstanceServesEveryCaller)
{
    // Addresses are compared, so two equal but separate instances would fail.
    EXPECT_EQ(&CDataModelPersistencyPolicy::GetDefault(), &CDataModelPersistencyPolicy::GetDefault());
}

} // namespace
