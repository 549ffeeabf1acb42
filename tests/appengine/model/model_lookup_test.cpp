/*
 * Checks how objects are found in a model by identifier and what a failed search writes to the
 * log. A search can miss in two ways, by finding no such identifier or by finding an object of
 * another kind, and each has its own message. The fixture's model holds one object of each access
 * kind and writes to a log that the tests read back, detach or replace.
 */
#include "appengine/model/model_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appengine/model/skin_model.h"
#include "core/message_log.h"
#include "datamodel/constant_param_adapter.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// A model with a read-only parameter "gain" and a writable one "mix".
struct LookupFixture : testing::Test
{
    // The two calls differ in the access they grant: gain is found as a constant parameter but not
    // as a writable one, whereas mix is found as both.
    LookupFixture()
    {
        model.AddConstParam("gain", new DataModel::Objects::CConstantToCaptureParamAdapter, nullptr, 1);
        model.AddParam("mix", new DataModel::Objects::CCaptureParam, nullptr, 1);
    }
    // Copies the texts in the order they were logged, whatever their kind, so a comparison also
    // catches unexpected lines.
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> texts;
        for (const auto& entry : log.GetEntries())
            texts.emplace_back(entry.text.GetString());
        return texts;
    }

    // Declared before the model, which keeps its address; members are destroyed in reverse, so the
    // log outlives the model.
    CoreUtilities::CMemMessageLog log;
    CSkinModel model{nullptr, nullptr, nullptr, &log};
};

TEST_F(LookupFixture, MissesNameTheIdentifierAndTheKindAskedFor)
{
    IConstAppObjectsDictionary& objects = model.GetObjects();
    EXPECT_EQ(FindParamById(objects, "gain", true), nullptr);
    EXPECT_NE(FindConstParamById(objects, "gain", true), nullptr);
    EXPECT_NE(FindParamById(objects, "mix", true), nullptr);
    EXPECT_EQ(FindParamById(objects, "nothing", true), nullptr);
    EXPECT_EQ(FindCurveById(objects, "mix", true), nullptr);
    EXPECT_EQ(FindModelById(objects, "mix", true), nullptr);
    EXPECT_NE(FindAnyObjectById(objects, "gain", true), nullptr);
    // A null identifier is accepted and treated as an empty one, hence the last expected line that
    // starts with the colon.
    EXPECT_EQ(FindAnyObjectById(objects, nullptr, true), nullptr);
    // Five lines for the five searches that miss, in the order they were made; the three that
    // succeed add none.
    const std::vector<std::string> expected = {
        "gain: Unknown parameter identifier (wrong object type).",
        "nothing: Unknown identifier (object does not exist).",
        "mix: Unknown curve identifier (wrong object type).",
        "mix: Unknown model identifier (wrong object type).",
        ": Unknown identifier (object does not exist).",
    };
    EXPECT_EQ(Errors(), expected);
}

TEST_F(LookupFixture, LookupsAreSilentWithoutReportOrLog)
{
    EXPECT_EQ(FindParamById(model.GetObjects(), "gain", false), nullptr);
    EXPECT_EQ(FindEventById(model.GetObjects(), "nothing", false), nullptr);
    // With no log attached, asking for a report must simply return null.
    model.SetMessageLog(nullptr);
    EXPECT_EQ(FindActionById(model.GetObjects(), "nothing", true), nullptr);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(LookupFixture, TheResolverReadsTheDictionarysLogAtEachLookup)
{
    // Made while the first log is attached. If it kept that log, the miss below would still be
    // written there.
    CAppObjectsResolver resolver(&model.GetObjects());
    EXPECT_NE(FindObjectById<DataModel::Objects::IConstCaptureParam>(resolver, "mix", true), nullptr);
    model.SetMessageLog(nullptr);
    EXPECT_EQ(FindObjectById<DataModel::Objects::ICaptureParam>(resolver, "gain", true), nullptr);
    EXPECT_TRUE(Errors().empty());
    CoreUtilities::CMemMessageLog later;
    model.SetMessageLog(&later);
    EXPECT_EQ(FindObjectById<DataModel::Objects::ICaptureParam>(resolver, "gain", true), nullptr);
    EXPECT_EQ(later.GetCount(0), 1u);
    // later is destroyed when the test body ends, before the fixture's model, so the model must
    // not be left pointing at it.
    model.SetMessageLog(&log);
}

} // namespace
