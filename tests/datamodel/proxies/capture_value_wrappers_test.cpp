/*
 * Tests adapters that present an owner's getter and setter as a capture parameter with double
 * values. A write is converted to the owner's type and passed to the setter, and a read calls the
 * getter and converts back. Who announces a change depends on creation: the wrapper fires its own
 * event unless it is given one, which the owner must then fire. With a null owner the wrapper
 * stores the value itself, and several wrappers can share one capture state. The converter is also
 * tested alone for rounding, range limits and NaN.
 */
#include "datamodel/proxies/capture_value_wrappers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "datamodel/proxies/timer_proxies.h"
#include "tests/datamodel/event_counter.h"
#include "tests/datamodel/proxies/proxy_test_support.h"

namespace {

using Orlo::DataModel::CreateConstValueWrapper;
using Orlo::DataModel::CreateValueWrapper;
using Orlo::DataModel::DefaultGetValueConverter;
using Orlo::DataModel::Objects::CParamInfo;
using Orlo::DataModel::Objects::ICaptureParam;
using Orlo::Tests::CEventCounter;

// An owner with getter and setter pairs of several types.
class COwner
{
public:
    virtual ~COwner() = default;
    // Virtual, so that a pointer to this member reaches the override of a derived owner.
    virtual bool IsOn() const { return m_on; }
    void SetOn(bool on) { m_on = on; }
    int GetCount() const { return m_count; }
    void SetCount(int count) { m_count = count; }

    // None of the setters fire it; a wrapper given this event stays silent until the owner does.
    Orlo::Core::CEventProvider m_changed;

private:
    bool m_on = false;
    int m_count = 0;
};

class CInvertedOwner final : public COwner
{
public:
    // Inverts the stored flag, so a read through the wrapper shows whether the override was
    // called.
    bool IsOn() const override { return !COwner::IsOn(); }
};

TEST(DefaultGetValueConverter, ConvertsModelValuesToTheOwnersTypes)
{
    using Bool = DefaultGetValueConverter<bool, double, bool>;
    using Int = DefaultGetValueConverter<int, double, int>;
    using Int64 = DefaultGetValueConverter<int64_t, double, int64_t>;
    // Any number other than zero turns the flag on, negative and fractional ones included.
    EXPECT_TRUE(Bool::FromModel(0.5));
    EXPECT_TRUE(Bool::FromModel(-1.0));
    EXPECT_FALSE(Bool::FromModel(0.0));
    EXPECT_FALSE(Bool::FromModel(-0.0));
    EXPECT_FALSE(Bool::FromModel(std::numeric_limits<double>::quiet_NaN())); // no number turns nothing on
    EXPECT_EQ(Bool::ToModel(true), 1.0);
    // The fraction is cut off toward zero, so 2.9 gives 2 and -2.9 gives -2, not -3.
    EXPECT_EQ(Int::FromModel(2.9), 2);
    EXPECT_EQ(Int::FromModel(-2.9), -2);
    // Outside the type's range the cast would be undefined: clamped, and NaN gives 0.
    EXPECT_EQ(Int::FromModel(1e12), std::numeric_limits<int>::max());
    EXPECT_EQ(Int::FromModel(-1e12), std::numeric_limits<int>::min());
    EXPECT_EQ(Int::FromModel(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(Int64::FromModel(1e300), std::numeric_limits<int64_t>::max());
    using Float = DefaultGetValueConverter<float, double, float>;
    // A plain narrowing to the nearest float, which is why the comparison uses 0.1f and not 0.1.
    EXPECT_EQ(Float::FromModel(0.1), 0.1f);
}

TEST(CaptureValueWrapper, ReadsAndWritesThroughTheOwner)
{
    COwner owner;
    CParamInfo description(Orlo::DataModel::Objects::kParamTypeDiscrete, 0, 100, 5, "Count");
    std::unique_ptr<ICaptureParam> wrapper(
        CreateValueWrapper(&owner, &description, &COwner::GetCount, &COwner::SetCount));
    // The wrapper copied the description when it was made, so later edits to the original do not
    // show in it.
    description.SetName("Changed afterwards");
    EXPECT_STREQ(wrapper->GetInfo().GetName(), "Count");
    EXPECT_EQ(wrapper->GetInfo().GetMax(), 100);

    CEventCounter counter(wrapper->GetValueChangedEvent());
    // 2.9 reaches the int setter as 2. The second identical write leaves the count at 2 but still
    // notifies.
    wrapper->SetValue(2.9);
    EXPECT_EQ(owner.GetCount(), 2);
    wrapper->SetValue(2.9); // the own event fires on every write
    EXPECT_EQ(counter.Take(), 2);
    // Set directly on the owner, past the wrapper, so no event fires. The 7 would be lost if NaN
    // were converted to 0 and written.
    owner.SetCount(7);
    wrapper->SetValue(std::numeric_limits<double>::quiet_NaN()); // ignored, not 0
    EXPECT_EQ(owner.GetCount(), 7);
    EXPECT_EQ(counter.Take(), 0);
    // The limit that applies is the range of int, not the description's maximum of 100: with an
    // owner the value is passed on unclipped by the description.
    wrapper->SetValue(1e12); // clamped before the conversion
    EXPECT_EQ(owner.GetCount(), std::numeric_limits<int>::max());
    counter.Take();
    wrapper->SetValueText("40");
    EXPECT_EQ(owner.GetCount(), 40);
    wrapper->SetValueText("many"); // not a number: nothing
    EXPECT_EQ(owner.GetCount(), 40);
    char* text = wrapper->GetValueText();
    EXPECT_STREQ(text, "40");
    delete[] text;
}

TEST(CaptureValueWrapper, AGivenEventIsTheOwnersToFire)
{
    CInvertedOwner owner;
    std::unique_ptr<ICaptureParam> wrapper(
        CreateValueWrapper(&owner, nullptr, &COwner::IsOn, &COwner::SetOn, &owner.m_changed));
    CEventCounter counter(wrapper->GetValueChangedEvent());
    // SetOn(true) stores true and the override inverts it, so the wrapper reads back 0.0 after
    // writing 1.
    wrapper->SetValue(1);
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(wrapper->GetValue(), 0.0); // the getter's override answers
}

TEST(CaptureValueWrapper, WithoutAnOwnerItIsAStoredValue)
{
    CParamInfo description(Orlo::DataModel::Objects::kParamTypeContinuous, 0, 10, 3);
    // The cast gives the null pointer an owner type, which a bare nullptr does not carry.
    std::unique_ptr<ICaptureParam> wrapper(CreateValueWrapper(static_cast<COwner*>(nullptr), &description,
                                                              &COwner::GetCount, &COwner::SetCount));
    // The stored value starts at the description's default of 3.
    EXPECT_EQ(wrapper->GetValue(), 3);
    CEventCounter counter(wrapper->GetValueChangedEvent());
    wrapper->SetValue(7);
    EXPECT_EQ(wrapper->GetValue(), 7);
    EXPECT_EQ(counter.Take(), 1);
    wrapper->SetValueText("4");
    EXPECT_EQ(wrapper->GetValue(), 4);
}

TEST(CaptureValueWrapper, WrappersGivenOneCaptureShareItsState)
{
    COwner owner;
    // Declared before the wrappers, so it is destroyed after both of them.
    Orlo::Core::CCapture capture;
    std::unique_ptr<ICaptureParam> first(
        CreateValueWrapper(&owner, nullptr, &COwner::GetCount, &COwner::SetCount, nullptr, &capture));
    std::unique_ptr<ICaptureParam> second(
        CreateValueWrapper(&owner, nullptr, &COwner::IsOn, &COwner::SetOn, nullptr, &capture));
    CEventCounter begins(second->GetBeginCaptureEvent());
    // A gesture begun through the first wrapper is seen, and announced, by the second, although
    // they wrap different members.
    first->BeginCapture();
    EXPECT_TRUE(second->IsCaptured());
    EXPECT_EQ(begins.Take(), 1);
}

TEST(CaptureValueWrapper, APauseSwitchPausesItsTimerProxy)
{
    Orlo::Tests::CFakeTimers timers;
    Orlo::DataModel::Objects::CCaptureParam target;
    Orlo::DataModel::Objects::CConstCaptureParamTimerProxy proxy(&target, &timers);
    using Proxy = Orlo::DataModel::Objects::CConstCaptureParamTimerProxy;
    std::unique_ptr<ICaptureParam> paused(
        CreateValueWrapper(&proxy, nullptr, &Proxy::IsPaused, &Proxy::SetPaused));
    // 0.5 converts to true and the getter answers true, so the value read back is 1.0 and not 0.5.
    paused->SetValue(0.5);
    EXPECT_TRUE(proxy.IsPaused());
    EXPECT_EQ(paused->GetValue(), 1.0);
    paused->SetValue(0);
    EXPECT_FALSE(proxy.IsPaused());

    // Made from a getter alone, so it offers no way to write.
    std::unique_ptr<Orlo::DataModel::Objects::IConstCaptureParam> readOnly(
        CreateConstValueWrapper(&proxy, nullptr, &Proxy::IsPaused));
    EXPECT_EQ(readOnly->GetValue(), 0.0);
}

} // namespace
