/*
 * Checks the binary layout of interface identifiers and the reference counting of objects that
 * implement several interfaces. A table compares identifiers with their expected bytes. A stub
 * object with two interfaces is then queried, directly and through the smart pointer, while the
 * tests watch its reference count and a counter that its destructor raises.
 */
#include "formats/vst3/funknown.h"

#include <gtest/gtest.h>

#include "formats/vst3/base_interfaces.h"
#include "formats/vst3/component_interfaces.h"
#include "formats/vst3/controller_interfaces.h"
#include "formats/vst3/host_interfaces.h"
#include "formats/vst3/unknown_impl.h"
#include "formats/vst3/view_interfaces.h"

using namespace Orlo::VST3;

namespace {

// Linux identifiers are the four words, each most significant byte first.
struct IidCase { const char* name; Uid iid; unsigned char bytes[16]; };

// The first word of IComponent, 0xE831FF31, is stored as E8 31 FF 31; a little-endian copy of the
// word would give 31 FF 31 E8.
const IidCase kIidCases[] = {
    {"FUnknown", FUnknown::iid, {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
    {"IComponent", IComponent::iid,
     {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02}},
    {"IEditController", IEditController::iid,
     {0xDC, 0xD7, 0xBB, 0xE3, 0x77, 0x42, 0x44, 0x8D, 0xA8, 0x74, 0xAA, 0xCC, 0x97, 0x9C, 0x75, 0x9E}},
    {"Linux::IRunLoop", Linux::IRunLoop::iid,
     {0x18, 0xC3, 0x53, 0x66, 0x97, 0x76, 0x4F, 0x1A, 0x9C, 0x5B, 0x83, 0x85, 0x7A, 0x87, 0x13, 0x89}},
    {"IPluginFactory2", IPluginFactory2::iid,
     {0x00, 0x07, 0xB6, 0x50, 0xF2, 0x4B, 0x4C, 0x0B, 0xA4, 0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB}},
};

TEST(Uid, InterfaceIdentifiersStoreEachWordMostSignificantByteFirst)
{
    for (const IidCase& c : kIidCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::memcmp(c.iid.bytes, c.bytes, 16), 0);
        // Equals takes plain char bytes, hence the cast; it must agree with the direct memory
        // comparison.
        EXPECT_TRUE(c.iid.Equals(reinterpret_cast<const char*>(c.bytes)));
    }
    EXPECT_FALSE(FUnknown::iid.Equals(nullptr));
}

// A two-interface object that counts its destruction.
class CProbe final : public TUnknownImpl<IComponent, IAudioProcessor>
{
public:
    // Keeps a reference, so the counter must outlive the object; the tests declare it before the
    // pointer that owns the probe.
    explicit CProbe(int& destroyed) : m_destroyed(destroyed) {}

    // The overrides from here on are fixed answers that only make the class concrete; the tests
    // use nothing but its queries and reference count.
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult getControllerClassId(TUID) override { return kNotImplemented; }
    tresult setIoMode(IoMode) override { return kNotImplemented; }
    int32 getBusCount(MediaType, BusDirection) override { return 0; }
    tresult getBusInfo(MediaType, BusDirection, int32, BusInfo&) override { return kResultFalse; }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType, BusDirection, int32, TBool) override { return kResultFalse; }
    tresult setActive(TBool) override { return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }
    tresult setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override { return kResultFalse; }
    tresult getBusArrangement(BusDirection, int32, SpeakerArrangement&) override { return kResultFalse; }
    tresult canProcessSampleSize(int32) override { return kResultFalse; }
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult setProcessing(TBool) override { return kResultOk; }
    tresult process(ProcessData&) override { return kResultOk; }
    uint32 getTailSamples() override { return 0; }

private:
    // Private, so a test can neither place a probe on the stack nor delete it directly; it has to
    // go through its reference count.
    ~CProbe() override { ++m_destroyed; }
    int& m_destroyed;
};

TEST(TUnknownImpl, AnswersListedInterfacesTheirBasesAndFUnknownWithOneReferenceEach)
{
    int destroyed = 0;
    auto probe = MakeObject<CProbe>(destroyed);
    // These conversions yield the address of each interface within the probe. The table below
    // compares raw addresses, so a query that returned the wrong base would be caught.
    IComponent* component = probe.Get();
    IAudioProcessor* processor = probe.Get();
    IPluginBase* base = component;
    struct Case { const char* name; const Uid* iid; const void* expected; };
    const Case cases[] = {
        {"IComponent", &IComponent::iid, component},
        {"IPluginBase", &IPluginBase::iid, base},
        {"FUnknown (through the first interface)", &FUnknown::iid, static_cast<FUnknown*>(component)},
        {"IAudioProcessor", &IAudioProcessor::iid, processor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* obj = nullptr;
        ASSERT_EQ(probe->queryInterface(c.iid->bytes, &obj), kResultOk);
        EXPECT_EQ(obj, c.expected);
        // One reference from the smart pointer plus one from the query; the release below returns
        // the count to 1 for the next row.
        EXPECT_EQ(probe->GetRefCount(), 2u);
        probe->release();
    }
    // Starts non-null to prove that a failed query clears the output.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(probe->queryInterface(IEditController::iid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(probe->queryInterface(nullptr, &obj), kNoInterface);
    EXPECT_EQ(probe->queryInterface(IComponent::iid.bytes, nullptr), kInvalidArgument);
    // None of the failed queries above may leave a reference behind.
    EXPECT_EQ(probe->GetRefCount(), 1u);
    // Drops the last reference, which must run the destructor exactly once.
    probe.Reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(TPtr, QueryGivesAnEmptyPointerForAMissingInterfaceAndSharesOtherwise)
{
    int destroyed = 0;
    auto probe = MakeObject<CProbe>(destroyed);
    EXPECT_FALSE(TPtr<IEditController>::Query(probe.Get()));
    {
        auto processor = TPtr<IAudioProcessor>::Query(probe.Get());
        ASSERT_TRUE(processor);
        auto copy = processor;
        // The probe, the queried pointer and its copy hold one reference each; leaving the scope
        // drops the last two.
        EXPECT_EQ(probe->GetRefCount(), 3u);
    }
    EXPECT_EQ(probe->GetRefCount(), 1u);
}

} // namespace
