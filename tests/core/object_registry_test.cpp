/*
 * Checks a table of object factories keyed by a pair of text ids, one for the class and one for
 * the interface, and the typed factories and type descriptions behind it. CTestThing is registered
 * by a macro at namespace scope, so the tests find its factory in place without registering it
 * themselves. The table is shared by the whole process: a key added in one test is still there in
 * the next. Objects come back as void pointers or typed interface pointers, and the caller deletes
 * them.
 */
#include "core/object_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace Orlo::Runtime;

class ITestThing
{
public:
    // TTypeInfo reports this name; IOtherThing has none and gets an empty one.
    static constexpr const char* kTypeName = "ITestThing";
    static constexpr const char* kInterfaceId = "{5D0C2C8E-0000-4a11-9E57-7E57AB1E0001}";
    virtual std::string Name() const = 0;
    // Has to be virtual, since the tests delete the object through an ITestThing pointer.
    virtual ~ITestThing() = default;
};

// CTestThing does implement this interface but is not registered for it, so a null answer comes
// from the key and not from the class.
class IOtherThing
{
public:
    static constexpr const char* kInterfaceId = "{5D0C2C8E-0000-4a11-9E57-7E57AB1E0002}";
    virtual ~IOtherThing() = default;
};

class CTestThing : public ITestThing, public IOtherThing
{
public:
    static constexpr const char* kClassId = "{5D0C2C8E-0000-4a11-9E57-7E57AB1E00C1}";
    std::string Name() const override { return "test"; }
};

ORLO_REGISTER_FACTORY(CTestThing, ITestThing);

// Answers any request, to show which factory the registry calls.
class CMarkerFactory final : public IObjectFactory
{
public:
    void* CreateObject(const char*, const char*) override { return nullptr; }
};

TEST(ObjectRegistry, PlainValueTypesAreRegisteredAtStartUp)
{
    // Nothing in this binary refers to the file that registers them: only whole-archive linking
    // keeps its static initialisers.
    struct Case
    {
        const char* id;
        std::size_t size;
    };
    const Case cases[] = {
        {"{48317915-FFB3-43b3-BE98-21A9441D79C3}", sizeof(char)},
        {"{D7393EC0-18C1-4733-B0B0-26C5E5CBFBE9}", sizeof(float)},
        {"{78341601-E4A6-4c98-88F4-79B2619C9AE1}", sizeof(double)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A plain value type has no separate interface, so one id fills both halves of the key.
        EXPECT_TRUE(IsFactoryRegistered(c.id, c.id));
        void* object = CreateObject(c.id, c.id);
        ASSERT_NE(object, nullptr);
        // The void pointer carries no type, so the size picks the one to read and delete through.
        // Deleting through another type than the one created would be undefined.
        if (c.size == sizeof(double)) {
            std::unique_ptr<double> value(static_cast<double*>(object));
            EXPECT_EQ(*value, 0.0);
        } else if (c.size == sizeof(float)) {
            std::unique_ptr<float> value(static_cast<float*>(object));
            EXPECT_EQ(*value, 0.0f);
        } else {
            std::unique_ptr<char> value(static_cast<char*>(object));
            EXPECT_EQ(*value, 0);
        }
    }
}

TEST(ObjectRegistry, CreatesANewObjectPerCallForItsExactKey)
{
    // The extra parentheses keep the macro from splitting its argument at the template's comma.
    EXPECT_TRUE((TStaticFactory<CTestThing, ITestThing>::registered));
    std::unique_ptr<ITestThing> first(CreateObject<ITestThing>(CTestThing::kClassId));
    std::unique_ptr<ITestThing> second(CreateObject<ITestThing>(CTestThing::kClassId));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both objects are alive here, so different addresses cannot hide a reused one.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->Name(), "test");

    // Registered for ITestThing only.
    EXPECT_EQ(CreateObject(CTestThing::kClassId, IOtherThing::kInterfaceId), nullptr);
}

TEST(ObjectRegistry, IdsAreComparedByteForByte)
{
    // Differs from kClassId only in "4A11" for "4a11", which is enough to miss.
    EXPECT_FALSE(IsFactoryRegistered("{5D0C2C8E-0000-4A11-9E57-7E57AB1E00C1}", ITestThing::kInterfaceId));
    // Only the class id is in lower case; the interface id has the registered spelling. One wrong
    // half already gives null.
    EXPECT_EQ(
        CreateObject("{78341601-e4a6-4c98-88f4-79b2619c9ae1}", "{78341601-E4A6-4c98-88F4-79B2619C9AE1}"),
        nullptr);
    EXPECT_EQ(CreateObject(nullptr, ITestThing::kInterfaceId), nullptr);
    EXPECT_EQ(CreateObject(CTestThing::kClassId, nullptr), nullptr);
}

TEST(ObjectRegistry, FirstRegistrationOfAKeyWins)
{
    // A local will do because its registration is refused. An accepted factory must live on, hence
    // the static one below.
    CMarkerFactory marker;
    EXPECT_FALSE(RegisterFactory(CTestThing::kClassId, ITestThing::kInterfaceId, &marker));
    std::unique_ptr<ITestThing> made(CreateObject<ITestThing>(CTestThing::kClassId));
    EXPECT_NE(made, nullptr); // still the first factory, not the marker

    static CMarkerFactory fresh; // the registry borrows it for the rest of the run
    const std::string classId = "{5D0C2C8E-0000-4a11-9E57-7E57AB1E00C2}";
    EXPECT_TRUE(RegisterFactory(classId.c_str(), ITestThing::kInterfaceId, &fresh));
    EXPECT_TRUE(IsFactoryRegistered(classId.c_str(), ITestThing::kInterfaceId));
    EXPECT_FALSE(RegisterFactory(nullptr, ITestThing::kInterfaceId, &fresh));
    EXPECT_FALSE(RegisterFactory("{x}", "{y}", nullptr));
}

TEST(ObjectFactory, AnswersOnlyItsOwnPairAndDestroysByInterface)
{
    using Factory = TObjectFactory<CTestThing, ITestThing>;
    auto* factory = dynamic_cast<Factory*>(Factory::GetInstance());
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(Factory::GetInstance(), Factory::GetInstance());
    EXPECT_EQ(factory->CreateObject("{other}", ITestThing::kInterfaceId), nullptr);
    EXPECT_EQ(factory->CreateObject(CTestThing::kClassId, IOtherThing::kInterfaceId), nullptr);

    void* object = factory->CreateObject(CTestThing::kClassId, ITestThing::kInterfaceId);
    ASSERT_NE(object, nullptr);
    // A wrong interface id must leave the object alive, or the next call would delete it a second
    // time.
    EXPECT_FALSE(factory->DestroyObject(IOtherThing::kInterfaceId, object));
    EXPECT_TRUE(factory->DestroyObject(ITestThing::kInterfaceId, object)); // ASan: deleted once
    // With the right id a null object counts as success.
    EXPECT_TRUE(factory->DestroyObject(ITestThing::kInterfaceId, nullptr));
}

TEST(TypeInfo, NameIsOptionalForInterfacesOutsideCore)
{
    EXPECT_STREQ(TTypeInfo<ITestThing>::GetInstance().GetTypeName(), "ITestThing");
    // EXPECT_STREQ tells null from empty text, so a missing name must come back as "".
    EXPECT_STREQ(TTypeInfo<IOtherThing>::GetInstance().GetTypeName(), "");
    EXPECT_STREQ(TTypeInfo<IOtherThing>::GetInstance().GetTypeId(), IOtherThing::kInterfaceId);
}

} // namespace
