/*
 * Checks a text value that keeps its own copy of what it is given and raises two events: one for
 * each write, and one only when the text really differs. Null is accepted and kept apart from the
 * empty text. The last test covers a variant that charges its bytes to a shared memory budget and
 * turns down texts that do not fit.
 */
#include "datamodel/string_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "event_counter.h"

using Orlo::DataModel::Objects::CCaptureString;
using Orlo::Tests::CEventCounter;

TEST(CaptureString, StartsWithTheGivenTextOrAnEmptyOne)
{
    CCaptureString blank;
    ASSERT_NE(blank.GetValue(), nullptr);
    EXPECT_STREQ(blank.GetValue(), "");

    std::string source = "hello";
    CCaptureString text(source.c_str());
    source[0] = 'j'; // the object keeps a copy of its own
    EXPECT_STREQ(text.GetValue(), "hello");
    EXPECT_STREQ(text.GetInfo().GetDefault(), "");
}

TEST(CaptureString, TextsCompareByteByByteAndNullIsAValueOfItsOwn)
{
    CCaptureString text("abc");
    CEventCounter changed(text.GetValueChangedEvent());
    CEventCounter set(text.GetValueSetEvent());

    const std::string same = "abc";
    text.SetValue(same.c_str()); // another pointer, the same bytes
    EXPECT_EQ(changed.Take(), 0);
    EXPECT_EQ(set.Take(), 1);

    // The argument points into the object's own storage, so the old text must not be released
    // before it has been compared or copied.
    text.SetValue(text.GetValue()); // its own text
    EXPECT_EQ(changed.Take(), 0);
    EXPECT_STREQ(text.GetValue(), "abc");

    text.SetValue("abd");
    EXPECT_EQ(changed.Take(), 1);

    text.SetValue("");
    text.SetValue(nullptr); // null after "" is a change
    EXPECT_EQ(changed.Take(), 2);
    EXPECT_EQ(text.GetValue(), nullptr);
    // A null value gives a null text, not an allocated empty one, so callers have to check before
    // reading.
    EXPECT_EQ(text.GetValueText(), nullptr);

    text.SetValue(nullptr);
    EXPECT_EQ(changed.Take(), 0);
    // Five writes since the last Take: its own text, "abd", the empty text and null twice. Each
    // counts, changed or not.
    EXPECT_EQ(set.Take(), 5);
}

TEST(CaptureString, SetValueTextIsSetValue)
{
    CCaptureString text("one");
    CEventCounter changed(text.GetValueChangedEvent());
    CEventCounter set(text.GetValueSetEvent());
    text.SetValueText("two");
    text.SetValueText("two");
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(set.Count(), 2);

    // The caller owns the returned array, and the unique_ptr releases it with delete[].
    std::unique_ptr<char[]> copy(text.GetValueText());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy.get(), "two");
    EXPECT_NE(copy.get(), text.GetValue());
}

// A charged string holds its text's bytes of the share; a text past it is refused, the value and
// its listeners untouched, and what a listener writes meanwhile is what stays charged.
TEST(ChargedCaptureString, HoldsItsTextsBytesOfTheShareAndRefusesPastIt)
{
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(100);
    Orlo::DataModel::Objects::CChargedCaptureString text(share, "t");
    text.SetValue(std::string(59, 'a').c_str());
    // 59 characters and the terminator make 60 bytes.
    EXPECT_EQ(share->GetUsed(), 60u);

    CEventCounter changed(text.GetValueChangedEvent());
    // This needs 151 bytes of a share of 100, so it is refused and the old text stays.
    text.SetValue(std::string(150, 'b').c_str());
    EXPECT_EQ(std::string(text.GetValue()), std::string(59, 'a'));
    EXPECT_EQ(changed.Count(), 0);
    EXPECT_TRUE(share->WasRefused());

    // The listener writes from inside the notification. That write notifies again, but the nested
    // "x" equals the current text, so the recursion ends there.
    auto shorten = Orlo::Core::MakeCommand([&] { text.SetValue("x"); });
    text.GetValueChangedEvent()->AddListener(shorten.get());
    // With its terminator this text fills the share of 100 exactly. It fits only because the 60
    // bytes of the text it replaces are not counted on top.
    text.SetValue(std::string(99, 'c').c_str());
    text.GetValueChangedEvent()->Disconnect(shorten.get());
    EXPECT_STREQ(text.GetValue(), "x");
    // Only "x" and its terminator remain charged; the 100 bytes of the overwritten text have been
    // given back.
    EXPECT_EQ(share->GetUsed(), 2u);
    text.SetValue(nullptr);
    EXPECT_EQ(share->GetUsed(), 0u);
}
