#include "audio/pluginhost/vst3/param_adapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "formats/vst3/string128.h"
#include "formats/vst3/unknown_impl.h"
#include "tests/datamodel/event_counter.h"

namespace Orlo::Audio::VST3Host {
namespace {

using namespace Orlo::VST3;

// A controller of count parameters (ids 100 + index) ranging 20 to 20000 linearly, the automatable
// ones and the step counts as given; it formats a value as "<n> Hz" unless told to refuse, and
// counts what it is sent.
class CFakeController final : public TUnknownImpl<IEditController>
{
public:
    explicit CFakeController(int32 count, std::set<int32> automatable = {}, std::vector<int32> steps = {})
        : m_count(count), m_automatable(std::move(automatable)), m_steps(std::move(steps)),
          m_values(size_t(std::min(count, 64)), 0.5)
    {
    }

    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult setComponentState(IBStream*) override { return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return m_count; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override
    {
        if (index < 0 || index >= m_count)
            return kResultFalse;
        info.id = ParamID(100 + index);
        CopyTitle(("P" + std::to_string(index)).c_str(), info.title);
        info.stepCount = size_t(index) < m_steps.size() ? m_steps[size_t(index)] : 0;
        info.flags = m_automatable.count(index) ? ParameterInfo::kCanAutomate : 0;
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID, ParamValue normalized, String128 string) override
    {
        if (refuseText)
            return kResultFalse;
        return CopyToString128(emptyText ? "" : std::to_string(int(20 + normalized * 19980)).c_str(), string)
                   ? kResultOk
                   : kResultFalse;
    }
    tresult getParamValueByString(ParamID, TChar* string, ParamValue& normalized) override
    {
        if (ToUTF8(string) != "half")
            return kResultFalse;
        normalized = 0.5;
        return kResultOk;
    }
    ParamValue normalizedParamToPlain(ParamID, ParamValue normalized) override
    {
        return 20 + normalized * 19980;
    }
    ParamValue plainParamToNormalized(ParamID, ParamValue plain) override { return (plain - 20) / 19980; }
    ParamValue getParamNormalized(ParamID id) override { return Slot(id) ? *Slot(id) : 0.0; }
    tresult setParamNormalized(ParamID id, ParamValue value) override
    {
        ++sent;
        if (double* slot = Slot(id))
            *slot = value;
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* createView(FIDString) override { return nullptr; }

    bool refuseText = false;
    bool emptyText = false;
    int sent = 0;

private:
    ~CFakeController() override = default;
    double* Slot(ParamID id)
    {
        const size_t index = size_t(id) - 100;
        return id >= 100 && index < m_values.size() ? &m_values[index] : nullptr;
    }

    int32 m_count;
    std::set<int32> m_automatable;
    std::vector<int32> m_steps;
    std::vector<double> m_values;
};

std::string Take(char* text)
{
    const std::string copy = text ? text : "(null)";
    delete[] text;
    return copy;
}

// Only the parameters up to the last automatable one are listed; a count past any real plug-in's
// is taken as nonsense and cut to 16,384 parameters.
TEST(VST3HostParamsAdapter, ListsUpToTheLastAutomatableAndCapsTheCount)
{
    const struct
    {
        const char* name;
        int32 count;
        std::set<int32> automatable;
        int32 made;
        int listed;
    } cases[] = {
        {"none", 0, {}, 0, 0},
        {"2 and 5 of 10", 10, {2, 5}, 10, 6},
        {"none automatable", 4, {}, 4, 0},
        {"a million", 1 << 20, {0}, 1 << 14, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = MakeObject<CFakeController>(c.count, c.automatable);
        CVST3HostParamsAdapter params(controller.Get());
        EXPECT_EQ(params.GetParamCount(), c.made);
        EXPECT_EQ(params.GetCount(), c.listed);
    }
}

// One automatable parameter of a fake controller, and its adapter.
struct OneHostedParameter : testing::Test
{
    TPtr<CFakeController> controller = MakeObject<CFakeController>(1, std::set<int32>{0});
    CVST3HostParamsAdapter params{controller.Get()};
    CVST3HostParamAdapter& param = params.GetAdapter(0);
    Tests::CEventCounter changed{param.GetValueChangedEvent()};
};

// A value the controller holds already sends nothing and fires nothing; a new one is sent and
// fired once.
TEST_F(OneHostedParameter, SetValueSendsAndNotifiesOnlyAChange)
{
    param.SetValue(20 + 0.5 * 19980);
    EXPECT_EQ(controller->sent, 0);
    EXPECT_EQ(changed.Count(), 0);

    param.SetValue(20 + 0.25 * 19980);
    EXPECT_EQ(controller->sent, 1);
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_DOUBLE_EQ(params.GetNormalizedValue(0), 0.25);
    EXPECT_DOUBLE_EQ(param.GetValue(), 20 + 0.25 * 19980);
}

// A value set off the main thread waits for the flush; the main thread then sets the value the
// controller still holds. The later setting wins.
TEST_F(OneHostedParameter, AMainThreadSettingAfterAWaitingOneWins)
{
    struct CNotifier final : Plugin::IThreadUpdateNotifier
    {
        bool main = false;
        bool IsMainThread() override { return main; }
        void RequestThreadUpdate() override {}
    } notifier;
    params.SetThreadUpdateNotifier(&notifier);
    param.SetValue(20 + 0.8 * 19980); // off the main thread: waits
    notifier.main = true;
    param.SetValue(20 + 0.5 * 19980); // the controller still holds 0.5
    params.FlushPendingValues();
    EXPECT_DOUBLE_EQ(params.GetNormalizedValue(0), 0.5);
    EXPECT_DOUBLE_EQ(param.GetValue(), 20 + 0.5 * 19980);
    params.SetThreadUpdateNotifier(nullptr);
}

TEST_F(OneHostedParameter, BeginCaptureTwiceNotifiesOnceAndAnEndWithoutABeginNothing)
{
    Tests::CEventCounter begun(param.GetBeginCaptureEvent());
    Tests::CEventCounter ended(param.GetEndCaptureEvent());
    param.EndCapture();
    EXPECT_EQ(ended.Count(), 0);
    param.BeginCapture();
    param.BeginCapture();
    EXPECT_EQ(begun.Count(), 1);
    EXPECT_TRUE(param.IsCaptured());
    param.EndCapture();
    param.EndCapture();
    EXPECT_EQ(ended.Count(), 1);
}

TEST_F(OneHostedParameter, AfterDetachValuesAreZeroAndNothingIsSent)
{
    params.Detach();
    EXPECT_EQ(params.GetController(), nullptr);
    EXPECT_EQ(param.GetValue(), 0.0);
    param.SetValue(5000);
    params.FlushPendingValues();
    EXPECT_EQ(controller->sent, 0);
    EXPECT_EQ(changed.Count(), 0);
    char* out = reinterpret_cast<char*>(1);
    param.GetInfo().GetValueToText()->ValueToText(5000, &out);
    EXPECT_EQ(out, nullptr);
}

// The controller's texts; where it refuses one, the plain value formatted for the parameter's
// type; a text it cannot read sets nothing.
TEST(VST3HostParamsAdapter, TextsComeFromTheControllerWithANumericFallback)
{
    auto controller = MakeObject<CFakeController>(2, std::set<int32>{0, 1}, std::vector<int32>{0, 4});
    CVST3HostParamsAdapter params(controller.Get());
    const auto text = [&](int index, double plain) {
        char* out = nullptr;
        params.GetAdapter(index).GetInfo().GetValueToText()->ValueToText(plain, &out);
        return Take(out);
    };
    EXPECT_EQ(text(0, 10010), "10010");
    controller->emptyText = true;
    EXPECT_EQ(text(0, 10010), "");
    controller->emptyText = false;
    controller->refuseText = true;
    EXPECT_EQ(text(0, 0.25), "0.25");
    EXPECT_EQ(text(1, 0.25), "0");

    CVST3HostParamAdapter& param = params.GetAdapter(0);
    param.SetValueText("half");
    EXPECT_DOUBLE_EQ(param.GetValue(), 20 + 0.5 * 19980);
    param.SetValueText("unreadable");
    EXPECT_DOUBLE_EQ(param.GetValue(), 20 + 0.5 * 19980);
}

} // namespace
} // namespace Orlo::Audio::VST3Host
