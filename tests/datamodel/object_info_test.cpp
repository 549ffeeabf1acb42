/*
 * Pins down how descriptions of objects and parameters store, copy and announce their contents.
 * Each description keeps its own texts and, unless told to borrow, its own metadata, converter and
 * mapper. The tests watch this through a metadata class that counts living copies and a counter
 * attached to the changed event. The expected totals are running sums, so adding or moving a call
 * shifts the numbers that follow it. Many cases pass a description its own data, where the new
 * copy must exist before the old one is released.
 */
#include "datamodel/object_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/command.h"
#include "core/dynamic_vector.h"

using Orlo::DataModel::CObjectInfo;
using Orlo::DataModel::IConstObjectInfo;
using Orlo::DataModel::IObjectInfo;
using namespace Orlo::DataModel::Objects;

namespace {

// Metadata that counts its live copies, so that clones, deletions and leaks show.
class CCountedMetadata final : public Orlo::Runtime::IClonableNamedObjectsFactory
{
public:
    // The original and its clones share one counter by reference, so it must outlive them. A total
    // of zero at the end of a test means nothing leaked.
    CCountedMetadata(int tag, int& alive) : m_tag(tag), m_alive(alive) { ++m_alive; }
    // Written by hand because a default copy would skip the increment while the destructor still
    // decrements. INamedObjectsFactory is a virtual base, so this class has to initialise it
    // itself.
    CCountedMetadata(const CCountedMetadata& other)
        : INamedObjectsFactory(), IClonableNamedObjectsFactory(), m_tag(other.m_tag), m_alive(other.m_alive)
    {
        ++m_alive;
    }
    ~CCountedMetadata() override { --m_alive; }

    int GetTag() const { return m_tag; }

    void* CreateObject(const char*, const char*, Orlo::System::IThreadInvoker*) const override
    {
        return nullptr;
    }
    bool DestroyObject(void*, const char*) const override { return false; }
    Orlo::Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        return nullptr;
    }
    // The clone is a new object that the caller owns.
    IClonableNamedObjectsFactory* Clone() const override { return new CCountedMetadata(*this); }

private:
    int m_tag;
    int& m_alive;
};

int TagOf(const IConstObjectInfo& info)
{
    // The cast gives null both for missing metadata and for metadata of another class, so both
    // cases read as -1.
    auto* metadata = dynamic_cast<const CCountedMetadata*>(info.GetMetadata());
    return metadata ? metadata->GetTag() : -1;
}

// Counts the notifications of a description's changed event while it lives.
class CChangeCounter
{
public:
    // The command captures this, so a counter must stay where it was built. It also keeps a
    // reference to the event, so the description has to outlive the counter, whose destructor
    // disconnects from it.
    explicit CChangeCounter(const IConstObjectInfo& info)
        : m_event(info.GetChangedEvent()), m_command(Orlo::Core::MakeCommand([this] { ++m_count; }))
    {
        m_event.AddListener(m_command.get());
    }
    ~CChangeCounter() { m_event.Disconnect(m_command.get()); }

    int Count() const { return m_count; }

private:
    Orlo::Core::IEventProvider& m_event;
    std::unique_ptr<Orlo::Core::ICommand> m_command;
    int m_count = 0;
};

std::string Text(const IConstParamInfo& info, double value)
{
    char* text = nullptr;
    info.GetValueToText()->ValueToText(value, &text);
    // The converter hands over an array made with new[]. The returned string is built before this
    // owner goes out of scope, so it never reads freed text. The description must have a
    // converter, as the pointer is used unchecked.
    const std::unique_ptr<char[]> owned(text);
    return text ? text : "(null)";
}

// A description of another implementation that has neither converter nor mapper.
class CBareParamInfo final : public IConstParamInfo
{
public:
    const char* GetName() const override { return "bare"; }
    const char* GetDescription() const override { return "no converter, no mapper"; }
    // With no metadata, converter or mapper here, whoever copies from this class has to supply its
    // own fallbacks for the last two.
    const Orlo::Runtime::IClonableNamedObjectsFactory* GetMetadata() const override { return nullptr; }
    Orlo::Core::IEventProvider& GetChangedEvent() const override { return m_event; }
    int GetType() const override { return 1; }
    const char* GetUnit() const override { return "st"; }
    IParamValueToText* GetValueToText() const override { return nullptr; }
    IParamPositionMapper* GetPositionMapper() const override { return nullptr; }
    double GetMin() const override { return 0; }
    double GetDefault() const override { return 2; }
    double GetMax() const override { return 10; }

private:
    // Mutable because GetChangedEvent is const but returns an event that listeners can be added
    // to.
    mutable Orlo::Core::CEventProvider m_event;
};

} // namespace

TEST(ObjectInfo, TextsReadEmptyWhenUnsetAndSettersNotifyAlways)
{
    CObjectInfo info;
    EXPECT_STREQ(info.GetName(), "");
    EXPECT_STREQ(info.GetDescription(), "");
    EXPECT_EQ(info.GetMetadata(), nullptr);

    CChangeCounter changes(info);
    info.SetName("Gain");
    info.SetDescription("Output gain");
    EXPECT_STREQ(info.GetName(), "Gain");
    EXPECT_STREQ(info.GetDescription(), "Output gain");
    EXPECT_EQ(changes.Count(), 2);

    const char* stored = info.GetName();
    info.SetName(stored); // the same pointer keeps the text and still notifies
    EXPECT_EQ(info.GetName(), stored);
    EXPECT_EQ(changes.Count(), 3);

    info.SetName(info.GetName() + 1); // a piece of its own text
    EXPECT_STREQ(info.GetName(), "ain");
    // Offset 7 in "Output gain" is the start of "gain". The argument points into the text being
    // replaced, so the setter must copy it before freeing the old one.
    info.SetDescription(info.GetDescription() + 7);
    EXPECT_STREQ(info.GetDescription(), "gain");
    info.SetName(nullptr);
    EXPECT_STREQ(info.GetName(), "");
    // Setters of texts do not compare: two first settings, one with the same pointer, two with a
    // piece of the own text and one with null make 6.
    EXPECT_EQ(changes.Count(), 6);
}

TEST(ObjectInfo, IsEqualComparesStoredTexts)
{
    CObjectInfo unnamed;
    EXPECT_FALSE(unnamed.IsEqual(unnamed)); // a text never set is none, and none is not ""

    CObjectInfo a("Gain", "dB");
    CObjectInfo b("Gain", "dB");
    // The second text is the description, and it counts too: the equal name does not make c equal
    // to a.
    CObjectInfo c("Gain", "linear");
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_TRUE(a.IsEqual(a));
    EXPECT_FALSE(a.IsEqual(c));
    // Setting "" stores an empty text, which differs from never setting one, though the getters
    // return "" for both.
    unnamed.SetName("");
    unnamed.SetDescription("");
    EXPECT_TRUE(unnamed.IsEqual(CObjectInfo("", "")));
}

TEST(ObjectInfo, MetadataIsClonedOnTheWayInExceptWhenAttached)
{
    int alive = 0;
    {
        CCountedMetadata producer(7, alive);
        CObjectInfo info("Gain", nullptr, &producer);
        // The producer plus the clone held by info.
        EXPECT_EQ(alive, 2);
        EXPECT_NE(info.GetMetadata(), &producer);
        EXPECT_EQ(TagOf(info), 7);

        CObjectInfo copy(info);
        EXPECT_EQ(alive, 3);
        // Copying a description clones the metadata again, so neither copy depends on the other's
        // lifetime.
        EXPECT_NE(copy.GetMetadata(), info.GetMetadata());

        CChangeCounter changes(info);
        CCountedMetadata other(8, alive);
        info.SetMetadata(&other);
        EXPECT_EQ(TagOf(info), 8);
        EXPECT_EQ(alive, 4);                  // producer, copy's clone, other, info's clone of other
        info.SetMetadata(info.GetMetadata()); // its own metadata: cloned before the old goes
        EXPECT_EQ(TagOf(info), 8);
        EXPECT_EQ(alive, 4);
        info.SetMetadata(nullptr);
        EXPECT_EQ(info.GetMetadata(), nullptr);
        EXPECT_EQ(alive, 3);
        // The three SetMetadata calls each notify, including the one with its own metadata and the
        // one with null.
        EXPECT_EQ(changes.Count(), 3);

        // With false the object is borrowed: nothing is cloned and the count stays at 3.
        info.AttachMetadata(&other, false);
        EXPECT_EQ(info.GetMetadata(), &other);
        // With true the new object is owned. The borrowed one is let go without being deleted, so
        // the count rises from 3 to 4.
        info.AttachMetadata(new CCountedMetadata(9, alive), true);
        EXPECT_EQ(alive, 4);
        // Deletes the owned object without an event, so the 5 notifications are the earlier 3 and
        // the two attachments.
        info.SetMetadataSilently(nullptr);
        EXPECT_EQ(alive, 3);
        EXPECT_EQ(changes.Count(), 5);
    }
    EXPECT_EQ(alive, 0);
}

TEST(ObjectInfo, CopyFromCopiesTextsAndMetadataAndNotifiesOnce)
{
    int alive = 0;
    CCountedMetadata producer(3, alive);
    const CObjectInfo source("Freq", "Centre frequency", &producer);
    CObjectInfo target("Old", "Old text");
    CChangeCounter changes(target);

    target.CopyFrom(&source);
    EXPECT_STREQ(target.GetName(), "Freq");
    EXPECT_STREQ(target.GetDescription(), "Centre frequency");
    EXPECT_EQ(TagOf(target), 3);
    EXPECT_EQ(changes.Count(), 1);
    target.CopyFrom(&source); // nothing differs: still one notification
    EXPECT_EQ(changes.Count(), 2);

    target.SetMetadata(nullptr);
    target.CopyTextsFrom(CObjectInfo("Q", "Bandwidth"));
    EXPECT_STREQ(target.GetName(), "Q");
    EXPECT_EQ(target.GetMetadata(), nullptr);
    // Clearing the metadata and copying the texts add one notification each to the 2 before.
    EXPECT_EQ(changes.Count(), 4);

    target.CopyFromSilently(&source);
    EXPECT_STREQ(target.GetName(), "Freq");
    EXPECT_EQ(changes.Count(), 4);

    // The temporary is gone after this statement, so the target must have its own text. Assignment
    // leaves the target's listeners in place, which is why the counter hears it.
    target = CObjectInfo("Assigned", nullptr);
    EXPECT_STREQ(target.GetName(), "Assigned");
    EXPECT_EQ(changes.Count(), 5);
}

// Copies onto itself read no freed text (ASan checks) and leave the description as it was.
TEST(ObjectInfo, CopiesOntoItselfKeepEverything)
{
    int alive = 0;
    {
        CCountedMetadata producer(4, alive);
        CObjectInfo info("Gain", "Output gain", &producer);
        CChangeCounter changes(info);
        info.CopyFrom(&info);
        info.CopyTextsFrom(info);
        info.CopyFromSilently(&info);
        info.Assign(info);
        CObjectInfo& alias = info;
        info = alias;
        EXPECT_STREQ(info.GetName(), "Gain");
        EXPECT_STREQ(info.GetDescription(), "Output gain");
        EXPECT_EQ(TagOf(info), 4);
        // Five copies were made, and the silent one does not notify.
        EXPECT_EQ(changes.Count(), 4);
        // A null source leaves the texts as they are.
        info.CopyFrom(nullptr);
        EXPECT_STREQ(info.GetName(), "Gain");
    }
    EXPECT_EQ(alive, 0);
}

TEST(ParamInfo, ValueConstructorInstallsDefaultConverterAndBuiltInMapper)
{
    struct DefaultCase
    {
        int type;
        const char* expected;
    };
    // The standard converter depends on the type: for 0, 1 and 3 the value 3.7 is rounded to "4",
    // for 2 it gets two decimals. Type 9 takes the same form as 2.
    constexpr DefaultCase kCases[] = {{0, "4"}, {1, "4"}, {3, "4"}, {2, "3.70"}, {9, "3.70"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.type);
        const CParamInfo info(c.type, 0, 10, 5);
        EXPECT_EQ(Text(info, 3.7), c.expected);
        ASSERT_NE(info.GetPositionMapper(), nullptr);
    }

    CParamInfo info(2, 20, 20000, 1000, "Freq", "Hz", "Centre frequency");
    EXPECT_STREQ(info.GetName(), "Freq");
    EXPECT_STREQ(info.GetUnit(), "Hz");
    EXPECT_EQ(info.GetDefault(), 1000);
    // The built-in mapper is linear: 20 + 0.5 * (20000 - 20) = 10010.
    EXPECT_EQ(info.GetPositionMapper()->PositionToValue(0.5), 10010);

    const CParamInfo bare;
    EXPECT_EQ(bare.GetType(), kParamTypeContinuous);
    EXPECT_STREQ(bare.GetUnit(), "");
    EXPECT_STREQ(bare.GetName(), "");

    // The converter and mapper are passed as bare pointers and become the description's own. On
    // the logarithmic scale 200 lies at log(10) / log(1000), one third of the way.
    CParamInfo logarithmic(2, 20, 20000, 1000, "Freq", "Hz", nullptr, new CEnumToText("a;b", 0, false),
                           new CLogPositionMapper(2, 20, 20000));
    EXPECT_NEAR(logarithmic.GetPositionMapper()->ValueToPosition(200), 1.0 / 3, 1e-12);
    EXPECT_EQ(Text(logarithmic, 1), "b");
}

TEST(ParamInfo, SettersNotifyOnlyOnChangeAndKeepBuiltInMapperInStep)
{
    CParamInfo info(2, 0, 10, 5);
    CChangeCounter changes(info);

    // Unlike the text setters, the numeric setters compare first, so writing the current values
    // raises nothing.
    info.SetMin(0);
    info.SetMax(10);
    info.SetDefault(5);
    info.SetType(2);
    EXPECT_EQ(changes.Count(), 0);

    // The built-in mapper has to follow the new limit: 6 in the range 2 to 10 gives (6 - 2) / 8 =
    // 0.5.
    info.SetMin(2);
    EXPECT_EQ(changes.Count(), 1);
    EXPECT_EQ(info.GetPositionMapper()->ValueToPosition(6), 0.5); // range 8
    info.SetMax(2);
    EXPECT_EQ(info.GetPositionMapper()->ValueToPosition(3), 1); // empty range counts as 1
    info.SetType(1);
    EXPECT_EQ(changes.Count(), 3);
    // The type is now 1, where mapped values are whole numbers. The range 2 to 12 puts 0.05 at 2 +
    // 0.05 * 10 = 2.5.
    info.SetMax(12);
    EXPECT_EQ(info.GetPositionMapper()->PositionToValue(0.05), 3); // 2.5 rounds away from zero

    // NaN compares equal on either side: it never replaces a value, a stored NaN never goes.
    info.SetMin(NAN);
    info.SetDefault(NAN);
    EXPECT_EQ(info.GetMin(), 2);
    EXPECT_EQ(changes.Count(), 4);
    CParamInfo stuck(2, 0, 1, NAN);
    stuck.SetDefault(0.5);
    EXPECT_TRUE(std::isnan(stuck.GetDefault()));

    info.SetUnit("Hz");
    info.SetUnit(info.GetUnit()); // its own text: kept, notifies again
    EXPECT_STREQ(info.GetUnit(), "Hz");
    // The new unit lies inside the old one, so it must be copied before the old text is freed.
    info.SetUnit(info.GetUnit() + 1);
    EXPECT_STREQ(info.GetUnit(), "z");
    info.SetUnit(nullptr);
    EXPECT_STREQ(info.GetUnit(), "");
    // Four calls of SetUnit on top of the 4 counted before; the two NaN calls added none.
    EXPECT_EQ(changes.Count(), 8);
}

TEST(ParamInfo, ConverterAndMapperOwnershipAndNullFallbacks)
{
    CParamInfo info(1, 0, 10, 0);
    CChangeCounter changes(info);

    CEnumToText borrowed("x;y", 0, false);
    // False means borrowed, so replacing it on the next call must not delete this local object.
    info.SetValueToText(&borrowed, false);
    EXPECT_EQ(info.GetValueToText(), &borrowed);
    info.SetValueToText(new CEnumToText("p;q", 0, false), true);
    EXPECT_EQ(Text(info, 0), "p");
    // Deleting the old converter before storing the new one would leave a dangling pointer here,
    // as both are the same object.
    info.SetValueToText(info.GetValueToText(), true); // the same object again: not deleted
    EXPECT_EQ(Text(info, 1), "q");

    // Without a converter or mapper nothing could show or map the value: null brings back the
    // standard converter of the type and the built-in mapper.
    info.SetValueToText(nullptr, true);
    ASSERT_NE(info.GetValueToText(), nullptr);
    EXPECT_EQ(Text(info, 3.7), "4");
    info.SetPositionMapper(new CLogPositionMapper(2, 1, 100), true);
    // The logarithmic midpoint of 1 and 100 is the square root of 100, which is 10. The linear
    // built-in mapper gives 5 once it is back.
    EXPECT_NEAR(info.GetPositionMapper()->PositionToValue(0.5), 10, 1e-12);
    info.SetPositionMapper(nullptr, false);
    ASSERT_NE(info.GetPositionMapper(), nullptr);
    EXPECT_EQ(info.GetPositionMapper()->PositionToValue(0.5), 5);
    // Four converter calls and two mapper calls; these setters notify even for the same object or
    // null.
    EXPECT_EQ(changes.Count(), 6);

    const CBareParamInfo foreign;
    // The source offers neither converter nor mapper, so the copy falls back to the standard ones
    // for type 1 and the range 0 to 10. Copying that copy must work as well.
    const CParamInfo fromForeign(foreign);
    EXPECT_EQ(Text(fromForeign, 2.2), "2");
    EXPECT_EQ(fromForeign.GetPositionMapper()->PositionToValue(0.5), 5);
    const CParamInfo copyOfCopy(fromForeign);
    EXPECT_EQ(Text(copyOfCopy, 2.2), "2");
    info.CopyFrom(&foreign);
    EXPECT_STREQ(info.GetName(), "bare");
    // 0.25 of the range 0 to 10 is 2.5, which type 1 rounds to 3.
    EXPECT_EQ(info.GetPositionMapper()->PositionToValue(0.25), 3);
    EXPECT_EQ(Text(info, 7.4), "7");
}

TEST(ParamInfo, CopyFromCopiesEverythingInOneNotification)
{
    int alive = 0;
    {
        CCountedMetadata producer(5, alive);
        CParamValueToText* converter = new CParamValueToText("%.1f", false, "{value}");
        CParamInfo source(2, 20, 20000, 1000, "Freq", "Hz", "Centre", converter,
                          new CLogPositionMapper(2, 20, 20000), &producer);
        CParamInfo target(1, 0, 1, 0, "Old", "dB");
        std::string seenName;
        double seenMax = 0;
        // Records what a listener sees during the event. Name and maximum must both be new
        // already, so the single notification has to come after the fields are copied.
        auto listener = Orlo::Core::MakeCommand([&] {
            seenName = target.GetName();
            seenMax = target.GetMax();
        });
        target.GetChangedEvent().AddListener(listener.get());
        CChangeCounter changes(target);

        // The cast selects the overload that copies the whole parameter description, not just the
        // part shared with plain objects.
        target.CopyFrom(static_cast<const IConstParamInfo*>(&source));
        EXPECT_EQ(changes.Count(), 1);
        EXPECT_EQ(seenName, "Freq");
        EXPECT_EQ(seenMax, 20000);
        EXPECT_EQ(target.GetType(), 2);
        EXPECT_EQ(target.GetMin(), 20);
        EXPECT_EQ(target.GetDefault(), 1000);
        EXPECT_STREQ(target.GetUnit(), "Hz");
        EXPECT_STREQ(target.GetDescription(), "Centre");
        EXPECT_EQ(TagOf(target), 5);
        // The target gets clones with the same behaviour, so it does not depend on the source's
        // converter and mapper.
        EXPECT_NE(target.GetValueToText(), source.GetValueToText());
        EXPECT_EQ(Text(target, 440), "440.0");
        EXPECT_NE(target.GetPositionMapper(), source.GetPositionMapper());
        EXPECT_NEAR(target.GetPositionMapper()->ValueToPosition(200), 1.0 / 3, 1e-12);

        // Through the object description interface only name, description and metadata move.
        CParamInfo other(1, 0, 1, 0);
        static_cast<IObjectInfo&>(other).CopyFrom(&source);
        EXPECT_STREQ(other.GetName(), "Freq");
        EXPECT_EQ(other.GetMax(), 1);

        // CopyParamFrom leaves the metadata alone.
        target.SetMetadata(nullptr);
        target.CopyParamFrom(source);
        EXPECT_EQ(target.GetMetadata(), nullptr);
        EXPECT_STREQ(target.GetName(), "Freq");
        // The full copy, the clearing of the metadata and CopyParamFrom, one notification each.
        EXPECT_EQ(changes.Count(), 3);
        // The listener is destroyed before the target, so it is taken off the event first.
        target.GetChangedEvent().Disconnect(listener.get());
    }
    EXPECT_EQ(alive, 0);
}

TEST(ParamInfo, CopyOwnsACloneOfTheSourceBuiltInMapper)
{
    const CParamInfo original(2, 0, 10, 0);
    // The copy receives a mapper of its own, and a cloned mapper counts as an installed one.
    CParamInfo copy(original);
    EXPECT_NE(copy.GetPositionMapper(), original.GetPositionMapper());
    EXPECT_EQ(copy.GetPositionMapper()->PositionToValue(0.5), 5);
    copy.SetMax(20);
    // The clone keeps the range it was copied with; only the built-in mapper follows.
    EXPECT_EQ(copy.GetPositionMapper()->PositionToValue(0.5), 5);
    // Null brings back the built-in mapper with the current range, 0 to 20, so the midpoint moves
    // from 5 to 10.
    copy.SetPositionMapper(nullptr, false);
    EXPECT_EQ(copy.GetPositionMapper()->PositionToValue(0.5), 10);
}

TEST(ParamInfo, CopiesOntoItselfKeepEverything)
{
    int alive = 0;
    {
        CCountedMetadata producer(6, alive);
        // The null mapper leaves the built-in one in place, so self-copies are tried with an owned
        // converter, a built-in mapper and cloned metadata together.
        CParamInfo info(1, 0, 10, 3, "Mode", "st", "Filter mode", new CEnumToText("A;B", 0, false), nullptr,
                        &producer);
        CChangeCounter changes(info);
        // The three casts pick three overloads of CopyFrom: parameter by pointer, parameter by
        // reference, and object by pointer. Each must cope with source and target being the same.
        info.CopyFrom(static_cast<const IConstParamInfo*>(&info));
        info.CopyFrom(static_cast<const IConstParamInfo&>(info));
        info.CopyFrom(static_cast<const IConstObjectInfo*>(&info));
        info.CopyParamFrom(info);
        info.Assign(info);
        CParamInfo& alias = info;
        info = alias;
        EXPECT_STREQ(info.GetName(), "Mode");
        EXPECT_STREQ(info.GetUnit(), "st");
        EXPECT_STREQ(info.GetDescription(), "Filter mode");
        EXPECT_EQ(info.GetMax(), 10);
        EXPECT_EQ(TagOf(info), 6);
        EXPECT_EQ(Text(info, 1), "B");
        EXPECT_EQ(info.GetPositionMapper()->PositionToValue(0.5), 5);
        // Three CopyFrom calls, CopyParamFrom, Assign and the assignment operator each notify
        // once.
        EXPECT_EQ(changes.Count(), 6);
    }
    EXPECT_EQ(alive, 0);
}

TEST(ParamInfo, VectorsCopyDescriptionsByAssignment)
{
    // This copier moves elements with operator=, which a description needs because it owns texts
    // and a converter. Copying raw bytes would leave two elements owning the same memory.
    Orlo::Core::TDynamicVector<CParamInfo, Orlo::Core::CStepGrowthStrategy, Orlo::Core::TEqualOperatorCopier>
        infos;
    infos.SetSize(1, false);
    infos[0] = CParamInfo(1, 0, 3, 1, "Mode", nullptr, nullptr, new CEnumToText("A;B;C;D", 0, false));
    infos.SetSize(3, false); // grows: elements move by assignment
    EXPECT_STREQ(infos[0].GetName(), "Mode");
    EXPECT_EQ(Text(infos[0], 2), "C");
    // Copying the vector copies the descriptions too, so the copied element must still convert 3
    // to "D" with a converter of its own.
    const auto copy = infos;
    EXPECT_EQ(Text(copy[0], 3), "D");
    EXPECT_EQ(copy.GetCount(), 3);
}
