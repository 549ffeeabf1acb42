/*
 * Checks an adapter that presents a math constant through the parameter interface. Each case
 * passes a constant pointer and an ownership flag, then reads the value back. The middle case also
 * counts the change and capture events.
 */
#include "datamodel/constant_param_adapter.h"

#include <gtest/gtest.h>

#include <memory>

#include "event_counter.h"

using Orlo::DataModel::Objects::CConstantToCaptureParamAdapter;
using Orlo::Math::CConstant;
using Orlo::Tests::CEventCounter;

TEST(ConstantToCaptureParamAdapter, WithoutAConstantHoldsZeroOfItsOwn)
{
    CConstantToCaptureParamAdapter adapter(nullptr, false);
    EXPECT_EQ(adapter.GetValue(), 0.0);
    // The text comes back as a new array that the caller must free with delete[].
    std::unique_ptr<char[]> text(adapter.GetValueText());
    EXPECT_STREQ(text.get(), "0.00");
    EXPECT_EQ(adapter.GetInfo().GetType(), Orlo::DataModel::Objects::kParamTypeContinuous);
}

TEST(ConstantToCaptureParamAdapter, ShowsTheConstantAsAParameterAndNeverNotifies)
{
    // Declared before the adapter, so it outlives the adapter that reads through its address.
    CConstant constant(2.5);
    CConstantToCaptureParamAdapter adapter(&constant, false);
    CEventCounter changed(adapter.GetValueChangedEvent());
    CEventCounter begin(adapter.GetBeginCaptureEvent());
    CEventCounter end(adapter.GetEndCaptureEvent());

    EXPECT_EQ(adapter.GetValue(), 2.5);
    adapter.GetEditableInfo().SetUnit("dB");
    std::unique_ptr<char[]> text(adapter.GetValueText());
    EXPECT_STREQ(text.get(), "2.50 dB");

    constant.SetValue(-1.25); // read through, not copied; the adapter fires nothing itself
    EXPECT_EQ(adapter.GetValue(), -1.25);
    EXPECT_FALSE(adapter.IsCaptured());
    EXPECT_EQ(changed.Count() + begin.Count() + end.Count(), 0);
}

TEST(ConstantToCaptureParamAdapter, DeletesAnOwnedConstantAndLeavesABorrowedOne)
{
    CConstant borrowed(1.0);
    {
        // The inner scope ends the adapter while the constant is still on the stack, so the read
        // afterwards shows that it was left alone.
        CConstantToCaptureParamAdapter adapter(&borrowed, false);
    }
    EXPECT_EQ(borrowed.GetValue(), 1.0);
    // Owned: ASan reports a leak should the adapter forget it.
    CConstantToCaptureParamAdapter owner(new CConstant(3.0), true);
    EXPECT_EQ(owner.GetValue(), 3.0);
}
