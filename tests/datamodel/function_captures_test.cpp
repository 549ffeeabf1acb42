/*
 * Checks how curve and surface captures hold a function: what they start with, when they clone,
 * delete or merely borrow it, and which events a new value raises. COffsetFunction counts its live
 * instances, so ownership shows as a number that must be back at 0 when the captures are gone.
 * Event counters tell the "set" event, raised by each SetValue, from the "changed" event, raised
 * only when a different object is passed.
 */
#include "datamodel/function_captures.h"

#include <gtest/gtest.h>

#include <memory>

#include "event_counter.h"
#include "math/library_functions.h"

using Orlo::DataModel::Objects::CCaptureCurve;
using Orlo::DataModel::Objects::CCaptureSurface;
using Orlo::Math::CConstantBinaryFunction;
using Orlo::Math::CConstantFunction;
using Orlo::Math::IBinaryFunction;
using Orlo::Math::IFunction;
using Orlo::Tests::CEventCounter;

namespace {

// y = x + offset; counts the live instances so that tests can see clones come and go.
class COffsetFunction final : public virtual IFunction
{
public:
    explicit COffsetFunction(double offset) : m_offset(offset) { ++s_alive; }
    // Copies must be counted as well: the destructor lowers the count for every instance, so an
    // uncounted clone would drive it below the true number.
    COffsetFunction(const COffsetFunction& other) : m_offset(other.m_offset) { ++s_alive; }
    ~COffsetFunction() override { --s_alive; }

    double Evaluate(double x) const override { return x + m_offset; }
    IFunction* Clone() const override { return new COffsetFunction(*this); }
    const char* GetTypeId() const override { return "{5A0C1E2B-0000-4000-8000-000000000002}"; }
    bool SerializeTo(Orlo::Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Orlo::Serialization::IReadDataStream&) override { return true; }

    // Shared by all tests here, so each one that uses it has to end with 0 or the next would start
    // from a wrong count.
    static inline int s_alive = 0;

private:
    double m_offset;
};

std::string ValueText(const Orlo::DataModel::Objects::IConstCaptureCurve& curve)
{
    // The caller owns the returned array, and unique_ptr<char[]> releases it with delete[]. A null
    // result gets a text of its own, so that it is not mistaken for an empty name.
    std::unique_ptr<char[]> text(curve.GetValueText());
    return text ? text.get() : "(null)";
}

} // namespace

TEST(CaptureCurve, StartsAsTheIdentityAndASurfaceAsZero)
{
    CCaptureCurve curve;
    EXPECT_EQ(curve.GetValue().Evaluate(3.5), 3.5);
    EXPECT_EQ(curve.GetValue().Evaluate(-2.0), -2.0);
    EXPECT_NE(&curve.GetValue(), &Orlo::Math::GetIdentityFunction()); // a clone of its own

    CCaptureSurface surface;
    EXPECT_EQ(surface.GetValue().Evaluate(1.0, 2.0), 0.0);
    EXPECT_NE(&surface.GetValue(), &surface.GetInfo().GetDefaultValue());
}

TEST(CaptureCurve, ChangesAreByObjectIdentityAndTheCaptureKeepsAClone)
{
    CCaptureCurve curve;
    CEventCounter changed(curve.GetValueChangedEvent());
    CEventCounter set(curve.GetValueSetEvent());

    // Passing the held function back is the case where replacing it carelessly would destroy the
    // argument. It counts as set but not as changed.
    curve.SetValue(curve.GetValue()); // the held object itself
    EXPECT_EQ(changed.Take(), 0);
    EXPECT_EQ(set.Take(), 1);

    CConstantFunction two(2.0);
    CConstantFunction alsoTwo(2.0);
    curve.SetValue(two);
    EXPECT_EQ(changed.Take(), 1);
    const IFunction* held = &curve.GetValue();
    EXPECT_NE(held, &two);
    curve.SetValue(alsoTwo); // computes the same values, still another object
    EXPECT_EQ(changed.Take(), 1);
    EXPECT_NE(&curve.GetValue(), &alsoTwo);
    // The first "set" was already taken above, so these two come from two and alsoTwo.
    EXPECT_EQ(set.Take(), 2);

    alsoTwo.SetValue(3.0); // the caller's object is not shared
    EXPECT_EQ(curve.GetValue().Evaluate(0), 2.0);
}

TEST(CaptureCurve, OwnedInitialFunctionsAreDeletedAndBorrowedOnesNever)
{
    {
        CCaptureCurve curve(new COffsetFunction(1.0), true);
        EXPECT_EQ(curve.GetValue().Evaluate(1.0), 2.0);
        EXPECT_EQ(COffsetFunction::s_alive, 1);
        // The temporary and its clone are added to the initial function, then the initial and the
        // temporary go: 1 + 2 - 2 = 1. The temporary ends with this statement, before the count is
        // read.
        curve.SetValue(COffsetFunction(5.0)); // the owned initial goes, the clone stays
        EXPECT_EQ(COffsetFunction::s_alive, 1);
        curve.SetValue(CConstantFunction(0.0));
        EXPECT_EQ(COffsetFunction::s_alive, 0);
    }
    {
        COffsetFunction borrowed(7.0);
        {
            CCaptureCurve curve(&borrowed, false);
            // A borrowed function is held by its own address, without a clone, until another value
            // replaces it.
            EXPECT_EQ(&curve.GetValue(), &borrowed);
            curve.SetValue(CConstantFunction(1.0));
            // The one left is the borrowed function itself; deleting it on replacement would have
            // given 0.
            EXPECT_EQ(COffsetFunction::s_alive, 1);
        }
        {
            CCaptureCurve curve(&borrowed, false); // borrowed until the curve dies
        }
        EXPECT_EQ(borrowed.Evaluate(0), 7.0);
    }
    {
        CCaptureCurve curve;
        curve.SetValue(COffsetFunction(1.0));
        EXPECT_EQ(COffsetFunction::s_alive, 1); // the clone
    }
    EXPECT_EQ(COffsetFunction::s_alive, 0);
}

TEST(CaptureCurve, TextIsTheDescriptionsNameAndSettingTextChangesNothing)
{
    CCaptureCurve curve;
    EXPECT_EQ(ValueText(curve), "");
    curve.GetEditableInfo().SetName("Response");
    EXPECT_EQ(ValueText(curve), "Response");

    CEventCounter changed(curve.GetValueChangedEvent());
    CEventCounter set(curve.GetValueSetEvent());
    // Keeping the address shows that the text neither replaced the function nor led to a new clone
    // of it.
    const IFunction* held = &curve.GetValue();
    curve.SetValueText("x * 2");
    EXPECT_EQ(&curve.GetValue(), held);
    // Neither event is raised, which sets this call apart from SetValue with the held function,
    // where "set" still fires.
    EXPECT_EQ(changed.Count() + set.Count(), 0);

    CCaptureSurface surface;
    surface.GetEditableInfo().SetName("Map");
    std::unique_ptr<char[]> text(surface.GetValueText());
    EXPECT_STREQ(text.get(), "Map");
    surface.SetValueText("1");
    EXPECT_EQ(surface.GetValue().Evaluate(1, 1), 0.0);
}

TEST(CaptureSurface, StoresClonesAndStartsFromAGivenFunction)
{
    CConstantBinaryFunction four(4.0);
    {
        CCaptureSurface surface(&four, false);
        EXPECT_EQ(&surface.GetValue(), &four);
        CEventCounter changed(surface.GetValueChangedEvent());
        surface.SetValue(surface.GetValue());
        EXPECT_EQ(changed.Take(), 0);
        // Another constant 4 gives the same results everywhere, yet it raises "changed", because
        // functions are told apart by address and not by what they compute.
        surface.SetValue(Orlo::Math::CConstantBinaryFunction(4.0));
        EXPECT_EQ(changed.Take(), 1);
        EXPECT_EQ(surface.GetValue().Evaluate(0, 0), 4.0);
    }
    EXPECT_EQ(four.Evaluate(0, 0), 4.0);

    CCaptureSurface owned(new CConstantBinaryFunction(9.0), true);
    EXPECT_EQ(owned.GetValue().Evaluate(2, 3), 9.0);
}

namespace {

// Captures as members, set and read in the owner's constructor, as widgets and benchmarks hold
// them. GCC 12 at -O2 compiled such calls through a virtual base of the member to unreachable code.
struct CCaptureOwner
{
    // The members below are complete before this body runs, and the two results already hold 0.0,
    // so the 3.0 and 5.0 expected later can only come from the assignments here.
    CCaptureOwner()
    {
        curve.SetValue(COffsetFunction(2.0));
        surface.SetValue(CConstantBinaryFunction(5.0));
        // The temporary passed to SetValue is gone by now, so this reads the clone: 1 + 2 = 3. The
        // surface is constant and gives 5 for any arguments.
        curveAtStart = curve.GetValue().Evaluate(1.0);
        surfaceAtStart = surface.GetValue().Evaluate(1.0, 2.0);
    }

    CCaptureCurve curve;
    CCaptureSurface surface;
    double curveAtStart = 0.0;
    double surfaceAtStart = 0.0;
};

} // namespace

TEST(CaptureCurve, MembersSetInTheOwnersConstructorKeepTheirValues)
{
    {
        CCaptureOwner owner;
        EXPECT_EQ(owner.curveAtStart, 3.0);
        EXPECT_EQ(owner.surfaceAtStart, 5.0);
        EXPECT_EQ(owner.curve.GetValue().Evaluate(0.5), 2.5);

        // The implementation is a plain base at the start of the object (a downcast from a virtual
        // base would not compile): that is the layout the optimiser handles.
        auto& base = static_cast<Orlo::DataModel::TCaptureObject<Orlo::DataModel::Objects::IConstCurveInfo,
                                                                 Orlo::DataModel::Objects::CCurveInfo,
                                                                 Orlo::Core::CEventProvider>&>(owner.curve);
        EXPECT_EQ(static_cast<CCaptureCurve*>(&base), &owner.curve);
        // Comparing as void* checks the raw addresses, whereas the typed comparison before it
        // would also succeed with the base at some other offset.
        EXPECT_EQ(static_cast<void*>(&base), static_cast<void*>(&owner.curve));
    }
    // The owner held the last clone, and it went with the curve at the end of the block.
    EXPECT_EQ(COffsetFunction::s_alive, 0);
}
