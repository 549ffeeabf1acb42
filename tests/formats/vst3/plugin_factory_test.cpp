/*
 * Tests the class factory a module hands to its host, and the function that hands it out. Small
 * create functions stand for the possible outcomes: an object, an exception and nothing. They are
 * registered under made-up ids and reached through createInstance, as a host would reach them. The
 * last tests follow the reference count of the module's factory, which decides when a new one is
 * built; they share a counter, and each must leave no factory alive for the next.
 */
#include "formats/vst3/plugin_factory.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "formats/vst3/memory_stream.h"
#include "formats/vst3/string128.h"

using namespace Orlo::VST3;

namespace {

// The ids differ in their last word only, so a comparison that stopped early would mix the classes
// up.
constexpr Uid kStreamCid = Uid::FromWords(1, 2, 3, 4);
constexpr Uid kThrowingCid = Uid::FromWords(1, 2, 3, 5);
constexpr Uid kNullCid = Uid::FromWords(1, 2, 3, 6);

// The context is optional; when given, it points to an int that counts the objects made. The new
// stream starts with one reference, which passes to the caller.
FUnknown* CreateStream(void* context)
{
    if (context)
        ++*static_cast<int*>(context);
    return static_cast<IBStream*>(new CMemoryStream());
}

FUnknown* CreateThrowing(void*)
{
    throw std::runtime_error("construction failed");
}

FUnknown* CreateNull(void*)
{
    return nullptr;
}

// The structure starts zeroed, so fields not set here are empty, and each copy is bounded by the
// size of its own field.
PClassInfo2 MakeInfo(const Uid& cid, const char* name)
{
    PClassInfo2 info{};
    cid.CopyTo(info.cid);
    info.cardinality = PClassInfo::kManyInstances;
    CopyAscii(info.category, sizeof(info.category), "Audio Module Class");
    CopyAscii(info.name, sizeof(info.name), name);
    CopyAscii(info.subCategories, sizeof(info.subCategories), "Fx|Filter");
    CopyAscii(info.vendor, sizeof(info.vendor), "Tarvo Audio");
    CopyAscii(info.version, sizeof(info.version), "1.01");
    CopyAscii(info.sdkVersion, sizeof(info.sdkVersion), "VST 3.7.9");
    return info;
}

TPtr<CPluginFactory> MakeFactory()
{
    PFactoryInfo info{};
    CopyAscii(info.vendor, sizeof(info.vendor), "Tarvo Audio");
    info.flags = PFactoryInfo::kUnicode;
    return MakeObject<CPluginFactory>(info);
}

TEST(CPluginFactory, DescribesEachClassInAllThreeFormsAndRefusesADuplicateId)
{
    auto factory = MakeFactory();
    EXPECT_TRUE(factory->RegisterClass(MakeInfo(kStreamCid, "Pellow Wah"), CreateStream, nullptr));
    // The id alone decides: another name does not make it a new class. Neither refused call leaves
    // an entry, so the count stays at 1 and index 0 is still the first class.
    EXPECT_FALSE(factory->RegisterClass(MakeInfo(kStreamCid, "Again"), CreateStream, nullptr));
    EXPECT_FALSE(factory->RegisterClass(MakeInfo(kNullCid, "No function"), nullptr, nullptr));
    ASSERT_EQ(factory->countClasses(), 1);

    PFactoryInfo factoryInfo{};
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "Tarvo Audio");
    EXPECT_EQ(factoryInfo.flags, PFactoryInfo::kUnicode);

    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    EXPECT_TRUE(kStreamCid.Equals(info.cid));
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Pellow Wah");
    PClassInfoW wide{};
    ASSERT_EQ(factory->getClassInfoUnicode(0, &wide), kResultOk);
    // The length bounds the read to the field's fixed size.
    EXPECT_EQ(ToUTF8(wide.name, PClassInfo::kNameSize), "Pellow Wah");
    EXPECT_EQ(ToUTF8(wide.sdkVersion, PClassInfo2::kVersionSize), "VST 3.7.9");
    EXPECT_STREQ(wide.subCategories, "Fx|Filter");

    // With one class, 1 is the first index past the end; the next call is wrong in both its index
    // and its null pointer.
    EXPECT_EQ(factory->getClassInfo(1, &info), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo2(-1, nullptr), kInvalidArgument);
}

TEST(CPluginFactory, CreatesInstancesAndAnswersFailuresWithoutLettingAnythingEscape)
{
    auto factory = MakeFactory();
    int created = 0;
    factory->RegisterClass(MakeInfo(kStreamCid, "Stream"), CreateStream, &created);
    factory->RegisterClass(MakeInfo(kThrowingCid, "Throwing"), CreateThrowing, nullptr);
    factory->RegisterClass(MakeInfo(kNullCid, "Null"), CreateNull, nullptr);

    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kStreamCid.bytes, IBStream::iid.bytes, &obj), kResultOk);
    // Adopts the reference createInstance gave without adding one, so the count checked below is
    // the factory's own doing.
    auto stream = TPtr<IBStream>::Adopt(static_cast<IBStream*>(obj));
    EXPECT_EQ(created, 1);
    // A result of 2 means the count was 1 before; the release that follows restores it.
    EXPECT_EQ(stream->addRef(), 2u) << "the caller holds the only reference";
    stream->release();

    struct Case { const char* name; Uid cid; const Uid* iid; tresult expected; };
    const Case cases[] = {
        {"unknown class", Uid::FromWords(9, 9, 9, 9), &IBStream::iid, kNoInterface},
        {"interface the class lacks", kStreamCid, &IPluginBase::iid, kNoInterface},
        {"create function throws", kThrowingCid, &IBStream::iid, kInternalError},
        {"create function gives nothing", kNullCid, &IBStream::iid, kOutOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a non-null dummy, so the null check shows that the factory cleared the pointer
        // on failure and did not just leave it alone.
        obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->createInstance(c.cid.bytes, c.iid->bytes, &obj), c.expected);
        EXPECT_EQ(obj, nullptr);
    }
    EXPECT_EQ(factory->createInstance(kStreamCid.bytes, IBStream::iid.bytes, nullptr), kInvalidArgument);
}

// Counts builds across calls; reset at the start of the test that reads it.
int s_factoriesBuilt = 0;

CPluginFactory* BuildCountedFactory()
{
    ++s_factoriesBuilt;
    PFactoryInfo info{};
    return new CPluginFactory(info);
}

// The two calls return one object holding two references, so the releases give 1 and then 0. Only
// then does the third call build again, which takes the count to 2.
TEST(GetModuleFactory, HandsOutTheLiveFactoryAndBuildsANewOneOnlyAfterTheHostReleasedIt)
{
    s_factoriesBuilt = 0;
    IPluginFactory* first = GetModuleFactory(BuildCountedFactory);
    IPluginFactory* second = GetModuleFactory(BuildCountedFactory);
    EXPECT_EQ(first, second);
    EXPECT_EQ(s_factoriesBuilt, 1);
    EXPECT_EQ(first->release(), 1u) << "the second call added a reference";
    EXPECT_EQ(second->release(), 0u);
    IPluginFactory* third = GetModuleFactory(BuildCountedFactory);
    EXPECT_EQ(s_factoriesBuilt, 2);
    // Leaves no live factory behind; otherwise the next test would be handed this one and its
    // throwing builder would not run.
    third->release();
}

TEST(GetModuleFactory, ABuildThatThrowsGivesNoFactory)
{
    // The exception stays inside and the caller sees a null pointer, as it does when there is no
    // build function.
    EXPECT_EQ(GetModuleFactory([]() -> CPluginFactory* { throw std::bad_alloc(); }), nullptr);
    EXPECT_EQ(GetModuleFactory(nullptr), nullptr);
}

} // namespace
