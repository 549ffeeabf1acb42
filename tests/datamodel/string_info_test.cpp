/*
 * Checks the description of a text value, above all how its default text is stored, replaced and
 * copied. A missing default reads as an empty text, never as null. The tests pass an object its
 * own text or even itself, which must neither lose the text nor skip the change event.
 * CountChanges wraps such an edit and reports how many events it raised.
 */
#include "datamodel/string_info.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/command.h"

using Orlo::DataModel::Objects::CStringInfo;
using Orlo::DataModel::Objects::IConstStringInfo;

namespace {

// The edit is a plain function pointer, so the lambdas passed in cannot capture and get the object
// through target. The listener is disconnected before it is destroyed, since it refers to the
// local count.
int CountChanges(const CStringInfo& info, void (*change)(CStringInfo&), CStringInfo& target)
{
    int count = 0;
    auto listener = Orlo::Core::MakeCommand([&count] { ++count; });
    info.GetChangedEvent().AddListener(listener.get());
    change(target);
    info.GetChangedEvent().Disconnect(listener.get());
    return count;
}

} // namespace

TEST(StringInfo, DefaultReadsEmptyWhenNoneAndSetDefaultAlwaysNotifies)
{
    CStringInfo info("Title", nullptr, nullptr, nullptr);
    EXPECT_STREQ(info.GetDefault(), "");
    EXPECT_EQ(CountChanges(
                  info, [](CStringInfo& i) { i.SetDefault("Hello"); }, info),
              1);
    EXPECT_STREQ(info.GetDefault(), "Hello");
    // Remembered to show that setting the default to its own pointer keeps the storage, even
    // though the event is still sent.
    const char* held = info.GetDefault();
    EXPECT_EQ(CountChanges(
                  info, [](CStringInfo& i) { i.SetDefault(i.GetDefault()); }, info),
              1);
    EXPECT_EQ(info.GetDefault(), held);     // the very pointer: kept
    // The argument points into the text being replaced, so it must be copied before the old text
    // goes: "Hello" from index 2 is "llo".
    info.SetDefault(info.GetDefault() + 2); // a piece of its own text
    EXPECT_STREQ(info.GetDefault(), "llo");
    info.SetDefault(nullptr);
    EXPECT_STREQ(info.GetDefault(), "");
}

TEST(StringInfo, CopyFromGivesAnEmptyTextForASourceWithoutDefault)
{
    CStringInfo target("Old", nullptr, "old default");
    // The source has no default, so the old one must be cleared and not left in place. Name,
    // description and default change together under a single event.
    EXPECT_EQ(CountChanges(
                  target, [](CStringInfo& t) { t.CopyFrom(CStringInfo("Name", "Text", nullptr)); }, target),
              1);
    EXPECT_STREQ(target.GetName(), "Name");
    EXPECT_STREQ(target.GetDescription(), "Text");
    EXPECT_STREQ(target.GetDefault(), "");

    const CStringInfo withDefault("A", nullptr, "preset name");
    CStringInfo copy(withDefault);
    EXPECT_STREQ(copy.GetDefault(), "preset name");
    // The copy has storage of its own, so either object can be changed or destroyed without
    // affecting the other.
    EXPECT_NE(copy.GetDefault(), withDefault.GetDefault());
    target = withDefault;
    EXPECT_STREQ(target.GetDefault(), "preset name");
}

TEST(StringInfo, CopyOntoItselfKeepsTheDefault)
{
    CStringInfo info("Name", "Text", "value");
    EXPECT_EQ(CountChanges(
                  info,
                  [](CStringInfo& i) {
                      // The pointer overload, the reference overload and the assignment below each
                      // get the object itself as source. Each must keep the texts and still
                      // notify, which gives the 3 expected events.
                      i.CopyFrom(static_cast<const IConstStringInfo*>(&i));
                      i.CopyFrom(static_cast<const IConstStringInfo&>(i));
                      CStringInfo& alias = i;
                      i = alias;
                  },
                  info),
              3);
    EXPECT_STREQ(info.GetDefault(), "value");
    EXPECT_STREQ(info.GetName(), "Name");
}
