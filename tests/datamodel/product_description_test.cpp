#include "datamodel/product_description.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/command.h"

using Orlo::DataModel::Objects::CProductInfo;
using Orlo::DataModel::Objects::IConstProductInfo;

namespace {

// Counts notifications from construction onward, so changes made to the object earlier are not
// included. The command captures this, which ties the counter to one fixed address.
class CChangeCounter
{
public:
    explicit CChangeCounter(const Orlo::DataModel::IConstObjectInfo& info)
        : m_event(info.GetChangedEvent()), m_command(Orlo::Core::MakeCommand([this] { ++m_count; }))
    {
        m_event.AddListener(m_command.get());
    }
    // The body runs before the members are destroyed, so the event lets go of the command before
    // the unique_ptr frees it.
    ~CChangeCounter() { m_event.Disconnect(m_command.get()); }

    int Count() const { return m_count; }

private:
    Orlo::Core::IEventProvider& m_event;
    std::unique_ptr<Orlo::Core::ICommand> m_command;
    int m_count = 0;
};

// No short name is set here, so GetShortName answers "Pellow Wah" from the name.
CProductInfo MakeWah()
{
    return CProductInfo("Tarvo Audio", "Pellow Wah", "1.01", "(c) Tarvo Audio", "A wah pedal");
}

} // namespace

// The fallback is worked out at read time: after SetName("Yellow Wah") the short name changes too,
// until SetShortName stores "YW".
TEST(ProductInfo, ShortNameFallsBackToTheName)
{
    CProductInfo info = MakeWah();
    EXPECT_STREQ(info.GetVendor(), "Tarvo Audio");
    EXPECT_STREQ(info.GetName(), "Pellow Wah");
    EXPECT_STREQ(info.GetDescription(), "A wah pedal");
    EXPECT_STREQ(info.GetShortName(), "Pellow Wah");
    info.SetName("Yellow Wah");
    EXPECT_STREQ(info.GetShortName(), "Yellow Wah");
    info.SetShortName("YW");
    EXPECT_STREQ(info.GetShortName(), "YW");
}

TEST(ProductInfo, VersionAndCopyrightMayBeNone)
{
    CProductInfo info(nullptr, "Name", nullptr, nullptr, nullptr);
    EXPECT_EQ(info.GetVersion(), nullptr);
    EXPECT_EQ(info.GetCopyright(), nullptr);
    EXPECT_STREQ(info.GetVendor(), "");

    CChangeCounter changes(info);
    const char version[] = "2.0";
    info.SetVersion(version);
    EXPECT_STREQ(info.GetVersion(), "2.0");
    EXPECT_NE(info.GetVersion(), version);
    info.SetVersion(info.GetVersion()); // its own text: copied before the old one goes
    info.SetCopyright("(c)");
    // The argument points into the text being replaced, one character in, so "(c)" becomes "c)"
    // only if the new copy is made before the old buffer is released.
    info.SetCopyright(info.GetCopyright() + 1);
    EXPECT_STREQ(info.GetVersion(), "2.0");
    EXPECT_STREQ(info.GetCopyright(), "c)");
    info.SetCopyright(nullptr);
    EXPECT_EQ(info.GetCopyright(), nullptr);
    EXPECT_EQ(changes.Count(), 5); // every call notifies
}

TEST(ProductInfo, VersionAndCopyrightNotifyOnEveryCall)
{
    CProductInfo info = MakeWah();
    CChangeCounter changes(info);
    const char* versions[] = {"1.01", "1.01", "", nullptr, nullptr}; // the same texts too
    int expected = 0;
    for (const char* version : versions) {
        info.SetVersion(version);
        // Writing back its own text changes nothing but still counts, so each pass adds two and
        // the five passes end at 10.
        info.SetCopyright(info.GetCopyright());
        expected += 2;
        EXPECT_EQ(changes.Count(), expected) << (version ? version : "(none)");
    }
    EXPECT_EQ(info.GetVersion(), nullptr);
    EXPECT_STREQ(info.GetCopyright(), "(c) Tarvo Audio");
}

TEST(ProductInfo, CopyTakesTheSourceShortNameAsAnswered)
{
    const CProductInfo source = MakeWah();
    CProductInfo target("Other", "Other Name", "9", "none", "other");
    target.CopyFrom(source);
    EXPECT_STREQ(target.GetName(), "Pellow Wah");
    EXPECT_STREQ(target.GetVendor(), "Tarvo Audio");
    EXPECT_STREQ(target.GetVersion(), "1.01");
    EXPECT_STREQ(target.GetCopyright(), "(c) Tarvo Audio");
    EXPECT_STREQ(target.GetDescription(), "A wah pedal");
    // The short name was stored from the source's name: renaming no longer changes it.
    target.SetName("Renamed");
    EXPECT_STREQ(target.GetShortName(), "Pellow Wah");

    const CProductInfo constructed(static_cast<const IConstProductInfo&>(source));
    EXPECT_STREQ(constructed.GetShortName(), "Pellow Wah");
    EXPECT_STREQ(constructed.GetVersion(), "1.01");
    CProductInfo copied(constructed);
    copied.SetName("X");
    EXPECT_STREQ(copied.GetShortName(), "Pellow Wah");

    CProductInfo none(nullptr, "N", nullptr, nullptr, nullptr);
    none = CProductInfo(nullptr, "M", nullptr, nullptr, nullptr);
    EXPECT_STREQ(none.GetName(), "M");
    EXPECT_EQ(none.GetVersion(), nullptr);
}

TEST(ProductInfo, CopyFromEqualSourceNotifiesForTheUncomparedFields)
{
    const CProductInfo source = MakeWah();
    CProductInfo target = MakeWah();
    // Set before the counter exists, so it is not counted. It makes the stored short name equal to
    // the one the source answers.
    target.SetShortName("Pellow Wah");
    CChangeCounter changes(target);
    target.CopyFrom(source);
    EXPECT_EQ(changes.Count(), 5); // description, copyright, name, version and the last one
}

TEST(ProductInfo, CopyOntoItselfKeepsEverything)
{
    CProductInfo info = MakeWah();
    CChangeCounter changes(info);
    info.CopyFrom(info);
    CProductInfo& alias = info;
    // Going through the reference makes this a self-assignment, which must not free the texts it
    // is about to read.
    info = alias;
    EXPECT_STREQ(info.GetName(), "Pellow Wah");
    EXPECT_STREQ(info.GetDescription(), "A wah pedal");
    EXPECT_STREQ(info.GetVersion(), "1.01");
    EXPECT_STREQ(info.GetCopyright(), "(c) Tarvo Audio");
    EXPECT_STREQ(info.GetVendor(), "Tarvo Audio");
    EXPECT_STREQ(info.GetShortName(), "Pellow Wah");
    // A lower bound over both self-copies together; the exact number is left open.
    EXPECT_GE(changes.Count(), 6);
}
