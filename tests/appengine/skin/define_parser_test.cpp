/*
 * Checks how a store of named definitions is filled from another source, either a serialized
 * stream or a second store. Both ways merge: names the target lacks are added and names it has
 * keep their own definition. The tests provoke a clash by defining one name differently in the
 * target before the merge, then tell the two apart by their base type.
 */
#include "appengine/skin/define_parser.h"

#include <gtest/gtest.h>

#include "core/memory_data_object.h"
#include "core/message_log.h"

using namespace Orlo::AppEngine;
using Orlo::Containers::CNamedAttributes;

namespace {

// Builds the attributes of one definition: its base type and at most one more attribute, added
// only when extraName is given.
CNamedAttributes Definition(const char* base, const char* extraName = nullptr,
                            const char* extraValue = nullptr)
{
    CNamedAttributes attributes;
    attributes.SetValue("base_type", base);
    if (extraName != nullptr)
        attributes.SetValue(extraName, extraValue);
    return attributes;
}

} // namespace

TEST(DefineParser, RecordsRoundTripAndAddOnlyMissingNames)
{
    CDefineParser store(nullptr);
    store.AddDefinition("MY_TEXT", Definition("TEXT", "width", "60"));
    store.AddDefinition("KNOB", Definition("IMAGE_PARAM_KNOB", "image", "k.png"));
    Orlo::Serialization::CMemDataObject stream;
    ASSERT_TRUE(store.SerializeTo(stream));

    CDefineParser copy(nullptr);
    copy.AddDefinition("KNOB", Definition("OTHER"));
    ASSERT_TRUE(copy.DeSerializeFrom(stream));
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_STREQ(copy.GetBaseType("MY_TEXT"), "TEXT");
    EXPECT_STREQ(copy.GetBaseType("KNOB"), "OTHER"); // an existing definition stays
    CNamedAttributes element;
    copy.ApplyDefinition("MY_TEXT", element);
    EXPECT_STREQ(element.GetValue("width"), "60");

    // An empty store still writes one item, so reading it back succeeds and adds nothing. A stream
    // without any item is refused instead, which keeps "no definitions" apart from "no data".
    CDefineParser empty(nullptr);
    Orlo::Serialization::CMemDataObject emptyStream;
    ASSERT_TRUE(empty.SerializeTo(emptyStream));
    EXPECT_EQ(emptyStream.GetCount(), 1);
    EXPECT_TRUE(copy.DeSerializeFrom(emptyStream));
    EXPECT_EQ(copy.GetCount(), 2);
    Orlo::Serialization::CMemDataObject nothing;
    EXPECT_FALSE(copy.DeSerializeFrom(nothing));
}

TEST(DefineParser, CopyFromKeepsExistingDefinitions)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    CDefineParser source(&log);
    source.AddDefinition("A", Definition("B", "x", "1"));
    source.AddDefinition("C", Definition("D"));
    CDefineParser target(&log);
    target.AddDefinition("A", Definition("E"));
    target.CopyFrom(source);
    EXPECT_STREQ(target.GetBaseType("A"), "E");
    EXPECT_STREQ(target.GetBaseType("C"), "D");
    // Keeping the target's own "A" over the source's is normal and leaves no message in the log
    // that both stores share.
    EXPECT_TRUE(log.GetEntries().empty());
}
