/*
 * Checks how ReadParamType turns a type word held in named attributes into an integer, and that
 * the caller's default comes back for an unknown word, an absent attribute or a null name.
 */
#include "datamodel/param_type_attribute.h"

#include <gtest/gtest.h>

#include "core/named_attributes.h"

using Orlo::DataModel::Objects::ReadParamType;

TEST(ReadParamType, MapsTheTypeWordsAndFallsBackToTheDefault)
{
    struct TypeCase
    {
        const char* text;
        int expected;
    };
    // Case and trailing blanks count, so "Boolean" and "boolean " fall to 7.
    constexpr TypeCase kCases[] = {
        {"boolean", 0}, {"integer", 1},    {"enumeration", 1}, {"Boolean", 7},
        {"", 7},        {"continuous", 7}, {"boolean ", 7},    {"INTEGER", 7},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        Orlo::Containers::CNamedAttributes attributes;
        attributes.SetValue("type", c.text);
        EXPECT_EQ(ReadParamType(attributes, "type", 7), c.expected);
    }
    const Orlo::Containers::CNamedAttributes none;
    EXPECT_EQ(ReadParamType(none, "type", 2), 2);
    EXPECT_EQ(ReadParamType(none, nullptr, 3), 3);
}
