#include "appengine/skin/app_objects_dictionary.h"
#include "appengine/skin/skin_model_exposure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "core/message_log.h"
#include "core/work_clock.h"
#include "tests/support/heap_bytes.h"
#include "core/wildcard_match.h"
#include "tests/support/linear_growth.h"
#include "tests/support/model_lookups.h"

using namespace Orlo::AppEngine;
using Orlo::CoreUtilities::CMemMessageLog;
using Orlo::Runtime::IDynamicObject;

namespace {

class CTrackedObject final : public IDynamicObject
{
public:
    explicit CTrackedObject(int* deaths) : m_deaths(deaths) {}
    ~CTrackedObject() override { ++*m_deaths; }
    void* GetInterface(const char*) override { return nullptr; }
    const void* GetInterface(const char*) const override { return nullptr; }

private:
    int* m_deaths;
};

class CCollect final : public Orlo::Core::TIArgCommand<const char*>
{
public:
    void Execute(const char* id) override { ids.insert(id); }
    std::set<std::string> ids;
};

} // namespace

TEST(AppObjectsDictionary, DuplicateIsRefusedLoggedAndOwnedOneDestroyed)
{
    CMemMessageLog log;
    CAppObjectsDictionary dictionary(&log);
    int deaths = 0;
    auto* first = new CTrackedObject(&deaths);
    EXPECT_TRUE(dictionary.Add("gain", first, 1));
    EXPECT_FALSE(dictionary.Add("gain", new CTrackedObject(&deaths), 1));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(Orlo::TestLookups::GetObject(dictionary, "gain"), first);
    ASSERT_EQ(log.GetTotalCount(), 1u);
    EXPECT_EQ(log.GetEntries()[0].kind, 0);
    EXPECT_STREQ(log.GetEntries()[0].text.GetString(),
                 "'gain' : this object identifier already exists, use another identifier.");

    // Not owned: left to the caller; without a log the refusal is silent.
    CTrackedObject borrowed(&deaths);
    EXPECT_EQ(dictionary.SetMessageLog(nullptr), &log);
    EXPECT_FALSE(dictionary.Add("gain", &borrowed, 0));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(log.GetTotalCount(), 1u);

    // A null id is no duplicate: refused without the duplicate message.
    dictionary.SetMessageLog(&log);
    EXPECT_FALSE(dictionary.Add(nullptr, new CTrackedObject(&deaths), 1));
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(log.GetTotalCount(), 1u);
}

TEST(AppObjectsDictionary, RemoveTellsWhetherTheIdWasThere)
{
    CAppObjectsDictionary dictionary;
    int deaths = 0;
    dictionary.Add("x", new CTrackedObject(&deaths), 1);
    EXPECT_TRUE(dictionary.Remove("x"));
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(dictionary.Remove("x"));
    EXPECT_FALSE(dictionary.Remove(nullptr));
}

TEST(AppObjectsDictionary, DetachHandsBackObjectAndFlag)
{
    CAppObjectsDictionary dictionary;
    int deaths = 0;
    auto* object = new CTrackedObject(&deaths);
    dictionary.Add("x", object, 1);
    int owned = 0;
    std::unique_ptr<IDynamicObject> detached(dictionary.Detach("x", &owned));
    EXPECT_EQ(detached.get(), object);
    EXPECT_EQ(owned, 1);
    EXPECT_EQ(Orlo::TestLookups::GetObject(dictionary, "x"), nullptr);
    EXPECT_EQ(dictionary.Detach("x", &owned), nullptr);
    EXPECT_EQ(deaths, 0);
}

TEST(SkinModelExposure, WantedIdentifiers)
{
    struct Case
    {
        bool prefixes;
        std::vector<const char*> added;
        std::vector<const char*> wanted;
        std::vector<const char*> unwanted;
    };
    const Case cases[] = {
        {true, {"*"}, {"a", "x.y[3]", "A.B"}, {}},
        {true, {"dsp.*"}, {"dsp", "dsp.gain", "dsp.a.b"}, {"dspx", "DSP.gain"}},
        {false, {"dsp.*"}, {"dsp.gain"}, {"dsp"}},
        {true, {"a.b"}, {"a", "a.b"}, {"a.c", "b"}},
        {true, {"a.b[*]"}, {"a", "a.b", "a.b[]", "a.b[7]"}, {"a.c[7]"}},
        {true, {"a[3]"}, {"a", "a[3]"}, {"a[4]"}},
        {true, {"a[]"}, {"a[3]", "a[4]"}, {}},
        {true, {"a.list[2].x"}, {"a", "a.list", "a.list[2]", "a.list[2].x"}, {"a.list[3].x"}},
        {true, {"a[1][2]"}, {"a", "a[1]", "a[1][2]"}, {"a[1][3]"}},
        {true, {"a.*"}, {"a.b"}, {"A.B"}},
        {true, {"p?"}, {"p1", "pz"}, {"p", "p12"}},
        {true, {"a[]"}, {}, {"a[1"}}, // unclosed bracket: the text is its own family form
    };
    for (const auto& c : cases) {
        CSkinModelExposure exposure(c.prefixes);
        for (auto* id : c.added)
            exposure.AddExposedIdWithPrefixes(id);
        for (auto* id : c.wanted)
            EXPECT_TRUE(exposure.IsIdExposed(id)) << c.added[0] << " -> " << id;
        for (auto* id : c.unwanted)
            EXPECT_FALSE(exposure.IsIdExposed(id)) << c.added[0] << " -> " << id;
    }
}

// The owners that prefixes make wanted are not used whole: "NextPreset.enabled" alone leaves
// "NextPreset" out.
TEST(SkinModelExposure, UsedWholeLeavesOutTheOwnersOfUsedSubObjects)
{
    CSkinModelExposure exposure(true);
    for (const char* id : {"NextPreset.enabled", "a.b[3].c", "dsp.*", "x[*]"})
        exposure.AddExposedIdWithPrefixes(id);
    for (const char* id : {"NextPreset.enabled", "a.b[3].c", "dsp.gain", "x[2]", "x[]"})
        EXPECT_TRUE(exposure.IsIdUsedWhole(id)) << id;
    for (const char* id : {"NextPreset", "a", "a.b", "a.b[3]", "dsp", "x"}) {
        EXPECT_TRUE(exposure.IsIdExposed(id)) << id;
        EXPECT_FALSE(exposure.IsIdUsedWhole(id)) << id;
    }
    // Below an owner: what the document names under it, but for one sub-object and its own.
    exposure.AddExposedIdWithPrefixes("Open.enabled.text_value");
    exposure.AddExposedIdWithPrefixes("Show.name");
    const std::tuple<const char*, const char*, bool> below[] = {{"NextPreset", "NextPreset.enabled", false},
                                                                {"NextPreset", nullptr, true},
                                                                {"Open", "Open.enabled", false},
                                                                {"Show", "Show.enabled", true},
                                                                {"dsp", "dsp.enabled", true},
                                                                {"Next", nullptr, false}};
    for (const auto& [id, except, expected] : below)
        EXPECT_EQ(exposure.IsUsedBelow(id, except), expected) << id << " but " << (except ? except : "-");
    exposure.Clear();
    EXPECT_FALSE(exposure.IsIdUsedWhole("NextPreset.enabled"));

    CSkinModelExposure plain(false);
    plain.AddExposedIdWithPrefixes("a.b");
    EXPECT_TRUE(plain.IsIdUsedWhole("a.b"));
    EXPECT_FALSE(plain.IsIdUsedWhole("a"));
}

TEST(SkinModelExposure, EmptyNeverStoredAndPatternsHeldOnce)
{
    CSkinModelExposure exposure(false);
    exposure.AddExposedIdWithPrefixes("");
    exposure.AddExposedIdWithPrefixes("x*");
    exposure.AddExposedIdWithPrefixes("x*");
    CCollect all;
    exposure.ForEachExposedId(all, nullptr, nullptr);
    EXPECT_EQ(all.ids, (std::set<std::string>{"x*"}));
    exposure.Clear();
    EXPECT_FALSE(exposure.IsIdExposed("xa"));
}

TEST(SkinModelExposure, ForEachReplacesPrefix)
{
    CSkinModelExposure exposure(false);
    for (auto* id : {"dsp.gain", "dsp", "dspx.a", "other", "dsp.*"})
        exposure.AddExposedIdWithPrefixes(id);
    CCollect renamed;
    exposure.ForEachExposedId(renamed, "dsp", "plugin");
    EXPECT_EQ(renamed.ids, (std::set<std::string>{"plugin.gain", "dsp", "dspx.a", "other", "plugin.*"}));
    CCollect dropped;
    exposure.ForEachExposedId(dropped, "dsp", nullptr);
    EXPECT_EQ(dropped.ids, (std::set<std::string>{"gain", "dsp", "dspx.a", "other", "*"}));
    CCollect unchanged;
    exposure.ForEachExposedId(unchanged, "", "plugin");
    EXPECT_EQ(unchanged.ids, (std::set<std::string>{"dsp.gain", "dsp", "dspx.a", "other", "dsp.*"}));
}

// A long dotted identifier is held once, its owners as lengths of that copy: a copy of every
// prefix cost the square of its length (a 98 KB identifier took 2.6 GB).
TEST(SkinModelExposure, ALongDottedIdentifierCostsItsLengthNotItsSquare)
{
    const std::string part(4 << 10, 'x');
    std::string id = part;
    std::vector<std::string> owners;
    for (size_t cut = 0; cut < CSkinModelExposure::kMaxIdCuts; ++cut) {
        owners.push_back(id);
        id += (cut % 2 ? "." : "[") + part;
    }
    CSkinModelExposure exposure(true);
    const size_t before = Orlo::Test::LiveHeapBytes();
    exposure.AddExposedIdWithPrefixes(id.c_str());
    EXPECT_LT(Orlo::Test::LiveHeapBytes() - before, 2 * id.size());
    EXPECT_TRUE(exposure.IsIdUsedWhole(id.c_str()));
    for (const std::string& owner : owners) {
        EXPECT_TRUE(exposure.IsIdExposed(owner.c_str()));
        EXPECT_FALSE(exposure.IsIdUsedWhole(owner.c_str()));
    }
    CCollect all;
    exposure.ForEachExposedId(all, nullptr, nullptr);
    EXPECT_EQ(all.ids.size(), owners.size() + 1);
    EXPECT_TRUE(all.ids.count(owners.back()));

    // Cut once more it names nothing a skin can hold and is not recorded.
    const std::string deeper = id + ".y";
    CSkinModelExposure refused(true);
    refused.AddExposedIdWithPrefixes(deeper.c_str());
    EXPECT_FALSE(refused.IsIdExposed(deeper.c_str()));
    EXPECT_FALSE(refused.IsIdExposed(owners.front().c_str()));
}

namespace {

// The bytes the patterns compare when count patterns of distinct starts are recorded and twice
// as many identifiers tested.
uint64_t ExposureSteps(int count)
{
    const uint64_t start = Orlo::CoreUtilities::GetComparedBytes();
    CSkinModelExposure exposure(false);
    for (int i = 0; i < count; ++i)
        exposure.AddExposedIdWithPrefixes(("band" + std::to_string(i) + ".*.gain").c_str());
    for (int i = 0; i < count; ++i) {
        const std::string band = "band" + std::to_string(i);
        EXPECT_TRUE(exposure.IsIdExposed((band + ".low.gain").c_str()));
        EXPECT_FALSE(exposure.IsIdExposed((band + ".low.level").c_str()));
    }
    return Orlo::CoreUtilities::GetComparedBytes() - start;
}

} // namespace

// Each identifier was tried against every pattern: 2,000 patterns over 200 identifiers took a
// load 33 s. A pattern is now tried only by identifiers that begin with its literal start.
TEST(SkinModelExposure, PatternsAreTriedOnlyByIdentifiersWithTheirStart)
{
    CSkinModelExposure exposure(false);
    for (const char* id : {"*.gain", "eq.*", "eq?.level", "a*b*c", "x[]", "x.?"})
        exposure.AddExposedIdWithPrefixes(id);
    for (const char* id : {"filter.gain", "eq.low", "eq1.level", "aXbYc", "x[4]", "x.y"})
        EXPECT_TRUE(exposure.IsIdExposed(id)) << id;
    for (const char* id : {"filter.level", "eq", "eq12.level", "aXbY", "y[4]", "x.yz", ""})
        EXPECT_FALSE(exposure.IsIdExposed(id)) << id;

    // Eight times the patterns and identifiers within ten times the steps (trying every pattern
    // takes 64).
    double ratio = 0;
    EXPECT_TRUE(Orlo::Tests::GrowsLinearly(ExposureSteps, 1000, &ratio)) << ratio;
}

// Patterns that begin with a wildcard were all kept under the empty start, so every identifier
// was tried against each of them (a load refused at twice its limit). They are found by their
// literal end, or by their longest part when they end with a wildcard too; patterns of
// wildcards only match by length.
TEST(SkinModelExposure, PatternsBeginningWithAWildcardAreFoundByTheirEndOrAPart)
{
    CSkinModelExposure exposure(false);
    constexpr int kCount = 2000;
    for (int i = 0; i < kCount; ++i) {
        exposure.AddExposedIdWithPrefixes(("*.gain" + std::to_string(i)).c_str());
        exposure.AddExposedIdWithPrefixes(("*band" + std::to_string(i) + "x*").c_str());
    }
    const uint64_t before = exposure.GetPatternTries();
    for (int i = 0; i < kCount; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_TRUE(exposure.IsIdExposed(("eq.low.gain" + n).c_str())) << n;
        EXPECT_TRUE(exposure.IsIdExposed(("eq.band" + n + "x.level").c_str())) << n;
        EXPECT_FALSE(exposure.IsIdExposed(("eq.low.level" + n).c_str())) << n;
    }
    // A few tries for each identifier (the ends and parts of other lengths that it also holds),
    // never the patterns times the identifiers (12 million).
    EXPECT_LT(exposure.GetPatternTries() - before, uint64_t(3 * kCount * 8));

    struct Case
    {
        const char* pattern;
        std::vector<const char*> wanted;
        std::vector<const char*> unwanted;
    };
    const Case cases[] = {
        {"*", {"", "a", "x.y"}, {}},
        {"*?*?", {"ab", "abc"}, {"a", ""}},
        {"??", {"ab"}, {"a", "abc"}},
        {"*ab*", {"ab", "xaby", "a.ab"}, {"a", "ba", "aXb"}},
        {"*a?c*d*", {"abcd", "xxaxcyyd"}, {"acd", "abc"}},
        {"*.gain", {".gain", "a.gain"}, {"a.gains", "gain"}},
        {"a*.gain", {"a.gain", "ab.c.gain"}, {"b.gain"}},
    };
    for (const auto& c : cases) {
        CSkinModelExposure one(false);
        one.AddExposedIdWithPrefixes(c.pattern);
        for (auto* id : c.wanted)
            EXPECT_TRUE(one.IsIdExposed(id)) << c.pattern << " -> " << id;
        for (auto* id : c.unwanted)
            EXPECT_FALSE(one.IsIdExposed(id)) << c.pattern << " -> " << id;
    }
}

// Each identifier looked up checks the turn's clock: past the limit the lookups end, the skin is
// stopped for them, and a lookup in a turn with time left still matches.
TEST(SkinModelExposure, LookupsCheckTheWorkClock)
{
    CSkinModelExposure exposure(false);
    exposure.AddExposedIdWithPrefixes("*x*");
    {
        Orlo::Core::CWorkClock roomy;
        const Orlo::Core::CWorkTurn turn(&roomy, Orlo::Core::CWorkClock::EKind::kLoad);
        EXPECT_TRUE(exposure.IsIdExposed("a.x.b"));
    }
    Orlo::Core::CWorkClock clock;
    clock.SetLimitFactor(1e-12); // any time read is past the limit
    std::string stopped;
    clock.SetStopHandler([&](const std::string& what) { stopped = what; });
    int matched = 0;
    {
        const Orlo::Core::CWorkTurn turn(&clock, Orlo::Core::CWorkClock::EKind::kLoad);
        for (int i = 0; i < 10000; ++i)
            matched += exposure.IsIdExposed(("a.x" + std::to_string(i)).c_str()) ? 1 : 0;
    }
    EXPECT_LT(matched, 10000);
    EXPECT_EQ(stopped, "exposure patterns");
}
