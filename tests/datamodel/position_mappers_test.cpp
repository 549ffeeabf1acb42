/*
 * Checks the mappers that turn a parameter value into a position, normally 0 to 1, and back. The
 * linear mapper works on distances from the minimum, the log mapper on ratios, and the function
 * mapper bends the position through a pair of inverse functions. The type adjusts values: 0 and 3
 * snap to an end, 1 rounds and 2 stays continuous. The last tests cover response curves, where a
 * keyword gives a kind number and the kind selects such a pair, as plain functions or shared
 * objects.
 */
#include "datamodel/position_mappers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/named_attributes.h"
#include "math/functions_library.h"
#include "math/library_functions.h"

using namespace Orlo::DataModel::Objects;
namespace Library = Orlo::Math::FunctionsLibrary;

namespace {

// A row must hold in both directions, so it needs a value the type leaves alone. With type 1, 3 in
// 0 to 10 sits at 0.3, but 2.6 would come back as 3.
struct MapperCase
{
    int type;
    double minimum;
    double maximum;
    double value;    // ValueToPosition(value) gives position
    double position; // PositionToValue(position) gives value
};

void ExpectMapsBothWays(const IParamPositionMapper& mapper, const MapperCase& c)
{
    SCOPED_TRACE(testing::Message() << "type " << c.type << " [" << c.minimum << ", " << c.maximum
                                    << "] value " << c.value << " position " << c.position);
    EXPECT_NEAR(mapper.ValueToPosition(c.value), c.position, 1e-12);
    // The tolerance grows with the value, to about 2e-5 at 20000, since the rounding error of a
    // double grows with its size too.
    EXPECT_NEAR(mapper.PositionToValue(c.position), c.value, 1e-9 * (1 + std::fabs(c.value)));
    const std::unique_ptr<IParamPositionMapper> clone(mapper.Clone());
    EXPECT_EQ(clone->ValueToPosition(c.value), mapper.ValueToPosition(c.value));
    EXPECT_EQ(clone->PositionToValue(c.position), mapper.PositionToValue(c.position));
}

} // namespace

TEST(LinearPositionMapper, MapsBothWaysWithTypeAdjustment)
{
    // Positions are (value - minimum) / (maximum - minimum). For 10010 in 20 to 20000 that is 9990
    // / 19980 = 0.5; for 2.5 in 10 to 0 it is -7.5 / -10 = 0.75.
    constexpr MapperCase kCases[] = {
        {2, 20, 20000, 20, 0},
        {2, 20, 20000, 20000, 1},
        {2, 20, 20000, 10010, 0.5},
        {2, 0, 10, 15, 1.5}, // not clamped
        {2, 0, 10, -5, -0.5},
        {2, -24, 24, 0, 0.5},
        {1, 0, 10, 3, 0.3},
        {0, 0, 1, 1, 1},
        {3, 0, 1, 0, 0},
        {2, 10, 0, 2.5, 0.75}, // a reversed range maps backwards
    };
    for (const auto& c : kCases)
        ExpectMapsBothWays(CLinearPositionMapper(c.type, c.minimum, c.maximum), c);
}

TEST(LinearPositionMapper, DiscreteValuesRoundHalfAwayAndBooleansSnap)
{
    const CLinearPositionMapper discrete(1, 0, 10);
    EXPECT_EQ(discrete.PositionToValue(0.25), 3); // 2.5 away from zero
    EXPECT_EQ(discrete.PositionToValue(0.24), 2);
    // The value is rounded to 3 before it is divided by the range of 10, otherwise this would be
    // 0.26.
    EXPECT_EQ(discrete.ValueToPosition(2.6), 0.3);
    const CLinearPositionMapper negative(1, -10, 0);
    EXPECT_EQ(negative.PositionToValue(0.75), -3); // -2.5 away from zero
    // Just below zero rounds to a plain 0, never to -0 (which a "%.0f" converter prints as "-0").
    const CLinearPositionMapper centred(1, -12, 12);
    // The raw value is -12 + 0.49 * 24 = -0.24. signbit is needed because -0 == 0 would let an
    // equality check pass.
    EXPECT_FALSE(std::signbit(centred.PositionToValue(0.49)));
    EXPECT_FALSE(std::signbit(discrete.ValueToPosition(-0.3)));
    // At 0.99 the magnitude is 100 * 0.0001^0.99, about 0.011, so the mirrored value also rounds
    // to zero from below.
    const CLogPositionMapper logDiscrete(1, -100, -0.01);
    EXPECT_FALSE(std::signbit(logDiscrete.PositionToValue(0.99)));

    // Types 0 and 3 behave alike: a value or position above the midpoint goes to the maximum, a
    // tie to the minimum, and NaN gives position 0.
    for (int type : {0, 3}) {
        SCOPED_TRACE(type);
        const CLinearPositionMapper boolean(type, 0, 1);
        EXPECT_EQ(boolean.PositionToValue(0.5), 0); // a tie gives the minimum
        EXPECT_EQ(boolean.PositionToValue(0.51), 1);
        EXPECT_EQ(boolean.ValueToPosition(0.7), 1);
        EXPECT_EQ(boolean.ValueToPosition(NAN), 0);
    }
    const CLinearPositionMapper other(7, 0, 10); // unknown types are continuous
    EXPECT_EQ(other.PositionToValue(0.25), 2.5);
}

TEST(LinearPositionMapper, EmptyRangeUsesRangeOneAndFollowsSetters)
{
    // Equal bounds would divide by zero, so the range counts as 1 and 6 maps to (6 - 5) / 1 = 1.
    // The way back does not use that range and stays at 5, not 5.7.
    CLinearPositionMapper mapper(2, 5, 5);
    EXPECT_EQ(mapper.GetRange(), 1);
    EXPECT_EQ(mapper.ValueToPosition(5), 0);
    EXPECT_EQ(mapper.ValueToPosition(6), 1);
    EXPECT_EQ(mapper.PositionToValue(0.7), 5);

    // The setters change the range at once: 10 for 5 to 15, then 20 for -5 to 15, where 0 sits at
    // 5 / 20 = 0.25.
    mapper.SetMax(15);
    EXPECT_EQ(mapper.GetRange(), 10);
    EXPECT_EQ(mapper.PositionToValue(0.5), 10);
    mapper.SetMin(-5);
    EXPECT_EQ(mapper.GetRange(), 20);
    EXPECT_EQ(mapper.ValueToPosition(0), 0.25);
    mapper.SetType(1);
    EXPECT_EQ(mapper.PositionToValue(0.26), 0); // 0.2 rounds to 0
}

TEST(LogPositionMapper, InterpolatesGeometrically)
{
    // Positions are log(value / minimum) / log(maximum / minimum): 200 in 20 to 20000 gives
    // log(10) / log(1000) = 1/3. Below zero the signs cancel in both ratios, so -200 in -20000 to
    // -20 gives log(0.01) / log(0.001) = 2/3.
    const MapperCase kCases[] = {
        {2, 20, 20000, 20, 0},
        {2, 20, 20000, 20000, 1},
        {2, 20, 20000, std::sqrt(400000.0), 0.5},
        {2, 20, 20000, 200, 1.0 / 3},
        {2, 20, 20000, 2, -1.0 / 3},     // not clamped
        {2, 20000, 20, 2000, 1.0 / 3},   // a reversed range
        {2, -20000, -20, -200, 2.0 / 3}, // below zero: mirrored
        {2, -20000, -20, -std::sqrt(400000.0), 0.5},
    };
    for (const auto& c : kCases)
        ExpectMapsBothWays(CLogPositionMapper(c.type, c.minimum, c.maximum), c);

    const CLogPositionMapper discrete(1, 1, 1000);
    EXPECT_EQ(discrete.PositionToValue(0.5), 32); // 31.62 rounded
}

TEST(LogPositionMapper, ZeroMinimumCollapsesOntoTheEnds)
{
    // A ratio to a zero bound has no usable logarithm, so the map becomes a step: the maximum from
    // position 1 upwards, 0 below it. Even 99.999 goes to position 0.
    const CLogPositionMapper mapper(2, 0, 100);
    EXPECT_EQ(mapper.ValueToPosition(100), 1);
    EXPECT_EQ(mapper.ValueToPosition(99.999), 0);
    EXPECT_EQ(mapper.PositionToValue(0.5), 0);
    EXPECT_EQ(mapper.PositionToValue(0.999), 0);
    EXPECT_EQ(mapper.PositionToValue(1), 100);
    EXPECT_EQ(mapper.PositionToValue(1.5), 100);

    // With zero as the maximum the step moves to the other end: -100 up to position 0, and 0 above
    // it.
    const CLogPositionMapper zeroMaximum(2, -100, 0);
    EXPECT_EQ(zeroMaximum.ValueToPosition(-100), 0);
    EXPECT_EQ(zeroMaximum.ValueToPosition(-50), 1);
    EXPECT_EQ(zeroMaximum.PositionToValue(0), -100);
    EXPECT_EQ(zeroMaximum.PositionToValue(0.5), 0);
    EXPECT_EQ(zeroMaximum.PositionToValue(-1), -100);
}

TEST(LogPositionMapper, RangeAcrossZeroMapsLinearly)
{
    // Bounds of opposite sign have a negative ratio and so no real logarithm. By the linear rule
    // 25 sits at 75 / 100, and position 1.5 gives -50 + 150 = 100, not clamped.
    const CLogPositionMapper mapper(2, -50, 50);
    EXPECT_EQ(mapper.PositionToValue(0.5), 0);
    EXPECT_EQ(mapper.ValueToPosition(25), 0.75);
    EXPECT_EQ(mapper.PositionToValue(1.5), 100);
}

// Whatever the range and the input, callers get finite numbers: a bound at zero, a range across
// zero, values on the far side of zero and positions far outside 0 to 1 included.
TEST(LogPositionMapper, NeverGivesNaNOrInfinity)
{
    // The pair 1e-300 and 1e300 matters because its ratio, 1e600, does not fit in a double, and
    // equal bounds because the logarithm of their ratio is 0.
    constexpr double kRanges[][2] = {{0, 100},      {-100, 0}, {-50, 50}, {0, 0},          {20, 20000},
                                     {-20000, -20}, {5, 5},    {-5, -5},  {1e-300, 1e300}, {50, -50}};
    constexpr double kValues[] = {-1e300, -1e6, -100, -1,    -0.0, 0,        1e-320,
                                  1,      100,  1e6,  1e300, NAN,  INFINITY, -INFINITY};
    constexpr double kPositions[] = {-1e6, -2, -0.5, 0, 0.25, 0.5, 1, 1.5, 3, 1e6, NAN, INFINITY, -INFINITY};
    for (int type : {0, 1, 2}) {
        for (const auto& range : kRanges) {
            const CLogPositionMapper mapper(type, range[0], range[1]);
            for (double v : kValues) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << " [" << range[0] << ", " << range[1] << "] value " << v);
                EXPECT_TRUE(std::isfinite(mapper.ValueToPosition(v)));
            }
            for (double p : kPositions) {
                SCOPED_TRACE(testing::Message() << "type " << type << " [" << range[0] << ", " << range[1]
                                                << "] position " << p);
                EXPECT_TRUE(std::isfinite(mapper.PositionToValue(p)));
            }
        }
    }
}

// The logarithm is undefined at zero and beyond it, so such values take the minimum, position 0,
// in 20 to 20000, and the maximum, position 1, in -20000 to -20.
TEST(LogPositionMapper, ValuesAtOrBeyondZeroGiveTheEndNearerZero)
{
    const CLogPositionMapper positive(2, 20, 20000);
    EXPECT_EQ(positive.ValueToPosition(0), 0);
    EXPECT_EQ(positive.ValueToPosition(-5), 0);
    const CLogPositionMapper negative(2, -20000, -20);
    EXPECT_EQ(negative.ValueToPosition(0), 1);
    EXPECT_EQ(negative.ValueToPosition(5), 1);
}

// The library getters return references to shared objects, while the mapper is given pointers to
// functions of its own. Handing over a clone keeps the shared object out of its ownership.
static Orlo::Math::IFunction* CloneOf(const Orlo::Math::IFunction& function)
{
    return function.Clone();
}

TEST(FunctionPositionMapper, ShapesPositionsBothWays)
{
    // NormExp2 from position to value, NormLog2 back: the pair of the "exp2" response curve.
    const CFunctionPositionMapper mapper(2, 0, 100, CloneOf(Orlo::Math::GetNormExp2Function()),
                                         CloneOf(Orlo::Math::GetNormLog2Function()));
    for (double p : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
        SCOPED_TRACE(p);
        const double value = mapper.PositionToValue(p);
        EXPECT_NEAR(value, 100 * Library::NormExp2(p), 1e-12);
        EXPECT_NEAR(mapper.ValueToPosition(value), p, 1e-12);
    }
    EXPECT_NEAR(mapper.PositionToValue(1), 100, 1e-12);
    EXPECT_NEAR(mapper.ValueToPosition(0), 0, 1e-12);

    // 0.5 squared is 0.25, so the value is 20 + 0.25 * 100 = 45; on the way back sqrt(25 / 100) =
    // 0.5.
    const CFunctionPositionMapper shifted(2, 20, 120, CloneOf(Orlo::Math::GetSquareFunction()),
                                          CloneOf(Orlo::Math::GetSquareRootFunction()));
    EXPECT_EQ(shifted.PositionToValue(0.5), 45);
    EXPECT_EQ(shifted.ValueToPosition(45), 0.5);

    const CFunctionPositionMapper discrete(1, 0, 10, CloneOf(Orlo::Math::GetSquareFunction()),
                                           CloneOf(Orlo::Math::GetSquareRootFunction()));
    EXPECT_EQ(discrete.PositionToValue(0.5), 3); // 2.5 rounded away from zero

    // Null functions are accepted and leave the mapping linear.
    const CFunctionPositionMapper identity(2, 0, 10, nullptr, nullptr);
    EXPECT_EQ(identity.PositionToValue(0.5), 5);
    EXPECT_EQ(identity.ValueToPosition(2.5), 0.25);

    const CFunctionPositionMapper empty(2, 5, 5, CloneOf(Orlo::Math::GetSquareFunction()),
                                        CloneOf(Orlo::Math::GetSquareRootFunction()));
    EXPECT_EQ(empty.PositionToValue(0.3), 5);
    EXPECT_EQ(empty.ValueToPosition(5), 0);
}

TEST(FunctionPositionMapper, CloneOwnsCopiesOfBothFunctions)
{
    auto original = std::make_unique<CFunctionPositionMapper>(
        2, 20, 120, CloneOf(Orlo::Math::GetSquareFunction()), CloneOf(Orlo::Math::GetSquareRootFunction()));
    const std::unique_ptr<IParamPositionMapper> clone(original->Clone());
    const auto& copy = dynamic_cast<const CFunctionPositionMapper&>(*clone);
    // A different address with the same type id shows a copy, not a shared pointer.
    EXPECT_NE(&copy.GetPositionToValueFunction(), &original->GetPositionToValueFunction());
    EXPECT_STREQ(copy.GetPositionToValueFunction().GetTypeId(), Orlo::Math::GetSquareFunction().GetTypeId());
    // The clone outlives the original's functions.
    original.reset();
    EXPECT_EQ(clone->PositionToValue(0.5), 45);
    EXPECT_EQ(clone->ValueToPosition(45), 0.5);
}

TEST(ResponseCurve, KeywordsSelectKindsCaseSensitively)
{
    struct KeywordCase
    {
        const char* text;
        int kind;
    };
    // Opposites add up to 12, such as "exp" 7 and "log" 5, or "square" 8 and "square_root" 4, with
    // linear 6 in the middle. Unknown words, including those that differ in case or carry a blank,
    // also give 6.
    constexpr KeywordCase kCases[] = {
        {"exp", 7},  {"log", 5},    {"exp1", 10},       {"log1", 2}, {"exp2", 11},  {"log2", 1}, {"exp3", 12},
        {"log3", 0}, {"square", 8}, {"square_root", 4}, {"Log", 6},  {"linear", 6}, {"", 6},     {"exp ", 6},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        Orlo::Containers::CNamedAttributes attributes;
        attributes.SetValue("response_curve", c.text);
        EXPECT_EQ(GetResponseCurveAttribute(attributes, "response_curve"), c.kind);
    }
    Orlo::Containers::CNamedAttributes none;
    EXPECT_EQ(GetResponseCurveAttribute(none, "response_curve"), kResponseCurveLinear);
}

TEST(ResponseCurve, KindsGiveInversePairsAndMirrors)
{
    struct ShapeCase
    {
        int kind;
        ShapeFunction forward;
        ShapeFunction backward;
    };
    // Kinds k and 12 - k swap their functions: 1 has NormLog2 forward and NormExp2 backward, 11
    // the reverse. Kinds 3 and 9 have no curve and act like 6, as do -1 and 13.
    const ShapeCase kCases[] = {
        {0, &Library::NormLog3, &Library::NormExp3},  {1, &Library::NormLog2, &Library::NormExp2},
        {2, &Library::NormLog1, &Library::NormExp1},  {3, &Library::Identity, &Library::Identity},
        {4, &Library::SquareRoot, &Library::Square},  {5, &Library::NormLog, &Library::NormExp},
        {6, &Library::Identity, &Library::Identity},  {7, &Library::NormExp, &Library::NormLog},
        {8, &Library::Square, &Library::SquareRoot},  {9, &Library::Identity, &Library::Identity},
        {10, &Library::NormExp1, &Library::NormLog1}, {11, &Library::NormExp2, &Library::NormLog2},
        {12, &Library::NormExp3, &Library::NormLog3}, {-1, &Library::Identity, &Library::Identity},
        {13, &Library::Identity, &Library::Identity},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        // Null at the start of each row, so a call that writes nothing cannot pass on an earlier
        // result.
        ShapeFunction forward = nullptr;
        ShapeFunction backward = nullptr;
        GetResponseCurveShapes(c.kind, &forward, &backward);
        EXPECT_EQ(forward, c.forward);
        EXPECT_EQ(backward, c.backward);
        for (double x : {0.0, 0.2, 0.5, 0.8, 1.0})
            EXPECT_NEAR(forward(backward(x)), x, 1e-12);
    }
    GetResponseCurveShapes(1, nullptr, nullptr); // nowhere to write: nothing happens
}

TEST(ResponseCurve, FunctionObjectsAreTheSharedInstancesOfTheShapes)
{
    using Orlo::Math::IFunction;
    // Runs past both ends of 0 to 12, so out-of-range kinds must give usable objects as well, not
    // null.
    for (int kind = -1; kind <= 13; ++kind) {
        SCOPED_TRACE(kind);
        ShapeFunction forwardShape = nullptr;
        ShapeFunction backwardShape = nullptr;
        GetResponseCurveShapes(kind, &forwardShape, &backwardShape);
        const IFunction* forward = nullptr;
        const IFunction* backward = nullptr;
        GetResponseCurveFunctions(kind, &forward, &backward);
        ASSERT_NE(forward, nullptr);
        ASSERT_NE(backward, nullptr);
        for (double x : {0.0, 0.2, 0.5, 0.8, 1.0}) {
            EXPECT_EQ(forward->Evaluate(x), forwardShape(x));
            EXPECT_EQ(backward->Evaluate(x), backwardShape(x));
        }
        const IFunction* again = nullptr;
        GetResponseCurveFunctions(kind, &again, nullptr);
        EXPECT_EQ(again, forward); // shared, never a new object
    }
    const IFunction* forward = nullptr;
    const IFunction* backward = nullptr;
    GetResponseCurveFunctions(4, &forward, &backward);
    // Address checks tie kind 4 to the getters themselves, square root forward and square
    // backward.
    EXPECT_EQ(forward, &Orlo::Math::GetSquareRootFunction());
    EXPECT_EQ(backward, &Orlo::Math::GetSquareFunction());
}
