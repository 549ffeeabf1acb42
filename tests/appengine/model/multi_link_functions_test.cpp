/*
 * Checks the two kinds of function chosen by the mux_function attribute: one reduces a list of
 * numbers to a single value, the other combines curves point by point. Names must match exactly,
 * including case and spaces. For an unknown name the first kind falls back to the mean, while the
 * second gives null, which a caller has to check.
 */
#include "appengine/model/multi_link_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "math/formula/formula_builders.h"
#include "math/function.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

Containers::CNamedAttributes MuxAttribute(const char* name)
{
    Containers::CNamedAttributes attributes;
    // Null leaves the attribute unset, which is a different case from an empty name.
    if (name)
        attributes.SetValue("mux_function", name);
    return attributes;
}

TEST(ParamMuxFunction, NamesSelectTheFunctionAndAnythingElseIsTheMean)
{
    const std::vector<double> values = {1, 2, 6};
    EXPECT_DOUBLE_EQ(GetParamMuxFunction(MuxAttribute("max"))(values), 6);
    EXPECT_DOUBLE_EQ(GetParamMuxFunction(MuxAttribute("-mean"))({0.25, 0.75}), -0.5);
    for (const char* other : {static_cast<const char*>(nullptr), "Max", "max ", ""})
        EXPECT_DOUBLE_EQ(GetParamMuxFunction(MuxAttribute(other))(values), 3);
    // An order test over no values gives 0, not a vacuous 1.
    EXPECT_DOUBLE_EQ(GetParamMuxFunction(MuxAttribute("<"))({}), 0);

    // Order tests give 1 or 0; max and min of nothing give 0.
    const struct
    {
        const char* name;
        std::vector<double> values;
        double result;
    } cases[] = {{"<", {1, 2, 3}, 1},  {"<", {1, 3, 2}, 0},  {"<=", {2, 2}, 1}, {"=", {5, 5, 5}, 1},
                 {">", {3, 2, 1}, 1},  {">=", {2, 2, 3}, 0}, {"max", {}, 0},    {"min", {}, 0}};
    // Neighbours are compared in turn: for "<" over 1, 3, 2 the first pair holds, but 3 < 2 fails,
    // so the result is 0.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(GetParamMuxFunction(MuxAttribute(c.name))(c.values), c.result) << c.name;
}

struct SCurveCase
{
    const char* name;
    double atThree; // the operation over the constant 1 and x, at x = 3
};

TEST(CurveMuxOperation, CombinesCurvesFromLeftToRight)
{
    const SCurveCase cases[] = {{"+", 4}, {"-", -2}, {"*", 3}, {"/", 1.0 / 3}};
    Math::CConstantFunction one(1.0);
    std::unique_ptr<Math::IFunction> x(Math::BuildFunctionFormula("x"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Math::TNFunctionsAggregate<Math::IFunction>> operation(
            CreateCurveMuxOperation(MuxAttribute(c.name)));
        ASSERT_NE(operation, nullptr);
        EXPECT_DOUBLE_EQ(operation->Evaluate(3), 0); // no operand yet
        // The count makes the slots before they are filled. The functions are borrowed, as one is
        // a local and x keeps its owner.
        operation->SetCount(2);
        operation->SetFunction(0, &one);
        operation->SetFunction(1, x.get());
        EXPECT_DOUBLE_EQ(operation->Evaluate(3), c.atThree);
    }
    for (const char* other : {static_cast<const char*>(nullptr), "", "+ ", " -", "sum", "**"})
        EXPECT_EQ(CreateCurveMuxOperation(MuxAttribute(other)), nullptr);
}

TEST(CurveMuxOperation, AMissingFirstOperandStartsFromZeroAndDivisionFollowsIeee)
{
    std::unique_ptr<Math::IFunction> x(Math::BuildFunctionFormula("x"));
    std::unique_ptr<Math::TNFunctionsAggregate<Math::IFunction>> difference(CreateCurveMuxOperation(MuxAttribute("-")));
    difference->SetCount(2);
    // Slot 0 stays empty and counts as 0, so at 2 the result is 0 - 2 = -2.
    difference->SetFunction(1, x.get());
    EXPECT_DOUBLE_EQ(difference->Evaluate(2), -2);

    Math::CConstantFunction zero(0.0);
    std::unique_ptr<Math::TNFunctionsAggregate<Math::IFunction>> quotient(CreateCurveMuxOperation(MuxAttribute("/")));
    quotient->SetCount(2);
    quotient->SetFunction(0, x.get());
    quotient->SetFunction(1, &zero);
    // 1 / 0 gives infinity and 0 / 0 gives NaN; neither is replaced by a default.
    EXPECT_TRUE(std::isinf(quotient->Evaluate(1)));
    EXPECT_TRUE(std::isnan(quotient->Evaluate(0)));
}

} // namespace
