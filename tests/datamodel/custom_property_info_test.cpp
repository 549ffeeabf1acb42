/*
 * Checks how property values identify, compare and clone themselves, and how a property
 * description keeps one as its default. A small number value stands beside the library's empty
 * value, so that each can be compared with a value of another kind. The second test carries 2.5
 * through setting, copy construction, CopyFrom and self-assignment and reads it back through
 * NumberOf, while a listener counts the notifications of the first object alone.
 */
#include "datamodel/custom_property_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/command.h"
#include "core/object_registry.h"

using namespace Orlo::DataModel::Objects;

namespace {

// A property value of another kind, holding one number.
class CNumberValue final : public virtual IDynamicPropertyValue
{
public:
    static constexpr const char* kClassId = "{00000000-0000-0000-0000-00000000A11C}";

    explicit CNumberValue(double number) : m_number(number) {}

    double GetNumber() const { return m_number; }

    // The id is compared as text, case included. Null is ruled out first because building a
    // std::string from a null pointer is undefined.
    void* GetInterface(const char* id) override { return id && std::string(id) == kClassId ? this : nullptr; }
    const void* GetInterface(const char* id) const override
    {
        return id && std::string(id) == kClassId ? this : nullptr;
    }
    bool SerializeTo(Orlo::Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Orlo::Serialization::IReadDataStream&) override { return true; }
    const char* GetTypeId() const override { return kClassId; }
    IDynamicPropertyValue* Clone() const override { return new CNumberValue(m_number); }
    bool IsEqual(const IDynamicPropertyValue& other) const override
    {
        // A value of another kind answers this id with null, so unlike kinds compare unequal
        // without a dynamic_cast.
        auto* number = static_cast<const CNumberValue*>(other.GetInterface(kClassId));
        return number && number->m_number == m_number;
    }

private:
    double m_number;
};

double NumberOf(const IConstCustomPropertyInfo& info)
{
    // GetInterface turned a CNumberValue pointer into void*, so the cast back must name exactly
    // that type; a void* carries no information for adjusting to the virtual base.
    auto* number =
        static_cast<const CNumberValue*>(info.GetDefaultValue().GetInterface(CNumberValue::kClassId));
    return number ? number->GetNumber() : -1;
}

} // namespace

TEST(EmptyDynamicPropertyValue, EqualsOnlyEmptyValuesAndIsCreatedByClassId)
{
    const CEmptyDynamicPropertyValue empty;
    const std::unique_ptr<IDynamicPropertyValue> clone(empty.Clone());
    EXPECT_NE(clone.get(), &empty);
    EXPECT_TRUE(empty.IsEqual(*clone));
    EXPECT_FALSE(empty.IsEqual(CNumberValue(1)));
    EXPECT_FALSE(CNumberValue(1).IsEqual(empty));
    EXPECT_STREQ(empty.GetTypeId(), "{161949FE-1A10-44e5-80F6-0B946CA65F5B}");
    EXPECT_EQ(empty.GetInterface(CEmptyDynamicPropertyValue::kClassId),
              static_cast<const IDynamicPropertyValue*>(&empty));
    EXPECT_EQ(empty.GetInterface("{DED55871-A4C3-4ccf-856E-9EBFB0637FD9}"), nullptr);
    EXPECT_EQ(empty.GetInterface(nullptr), nullptr);

    const std::unique_ptr<IDynamicPropertyValue> created(
        Orlo::Runtime::CreateObject<IDynamicPropertyValue>("{161949FE-1A10-44e5-80F6-0B946CA65F5B}"));
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->IsEqual(empty));
    // The same id in lower case finds no class, so the lookup respects case. Nothing is created,
    // and the raw result needs no owner.
    EXPECT_EQ(Orlo::Runtime::CreateObject<IDynamicPropertyValue>("{161949fe-1a10-44e5-80f6-0b946ca65f5b}"),
              nullptr);
}

TEST(CustomPropertyInfo, StartsEmptyAndCopiesCloneTheDefault)
{
    CCustomPropertyInfo info("State", "DSP state");
    EXPECT_TRUE(CEmptyDynamicPropertyValue().IsEqual(info.GetDefaultValue()));

    int changes = 0;
    auto listener = Orlo::Core::MakeCommand([&changes] { ++changes; });
    info.GetChangedEvent().AddListener(listener.get());
    const CNumberValue number(2.5);
    info.SetDefaultValue(number);
    EXPECT_EQ(NumberOf(info), 2.5);
    EXPECT_NE(&info.GetDefaultValue(), &number);
    info.SetDefaultValue(info.GetDefaultValue()); // its own default: cloned before it goes
    EXPECT_EQ(NumberOf(info), 2.5);

    CCustomPropertyInfo copy(info);
    EXPECT_STREQ(copy.GetName(), "State");
    EXPECT_EQ(NumberOf(copy), 2.5);
    EXPECT_NE(&copy.GetDefaultValue(), &info.GetDefaultValue());

    CCustomPropertyInfo target;
    target.CopyFrom(info);
    EXPECT_STREQ(target.GetDescription(), "DSP state");
    EXPECT_EQ(NumberOf(target), 2.5);

    info.CopyFrom(info);
    info.CopyFrom(&info);
    CCustomPropertyInfo& alias = info;
    info = alias;
    EXPECT_EQ(NumberOf(info), 2.5);
    EXPECT_STREQ(info.GetName(), "State");
    // Two SetDefaultValue calls and three copies of the object onto itself make five, so a
    // self-copy still notifies. target.CopyFrom(info) adds nothing, since it changes target.
    EXPECT_EQ(changes, 5);
    // listener was declared after info and is destroyed before it, so it is taken off while both
    // still exist.
    info.GetChangedEvent().Disconnect(listener.get());
}
