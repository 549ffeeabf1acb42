/*
 * Checks a property that holds a polymorphic value. Setting a value stores a clone, lets an
 * optional loader work on that clone, and reports a change only when the content differs from what
 * was held before. The loader comes from a provider, is requested on the first set and is then
 * kept. The test doubles count their live instances and record the addresses they receive, which
 * shows who owns what and in which order things happen. The last case adds a memory share that
 * limits how large a stored value may be.
 */
#include "datamodel/custom_property_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "event_counter.h"

using Orlo::DataModel::Objects::CCaptureCustomProperty;
using Orlo::DataModel::Objects::CEmptyDynamicPropertyValue;
using Orlo::DataModel::Objects::IConstCustomPropertyInfo;
using Orlo::DataModel::Objects::IDynamicPropertyValue;
using Orlo::DataModel::Objects::IValueLoader;
using Orlo::DataModel::Objects::IValueLoaderProvider;
using Orlo::Tests::CEventCounter;

namespace {

// A value with one number; equal to another of its kind with the same number.
class CNumberValue final : public virtual IDynamicPropertyValue
{
public:
    static constexpr const char* kClassId = "{4E1C3F0A-0000-4000-8000-000000000001}";

    explicit CNumberValue(int number) : m_number(number) { ++s_alive; }
    // Written out because the implicit copy constructor would skip the count, while the destructor
    // would still lower it.
    CNumberValue(const CNumberValue& other) : m_number(other.m_number) { ++s_alive; }
    ~CNumberValue() override { --s_alive; }

    int GetNumber() const { return m_number; }
    void SetNumber(int number) { m_number = number; }

    void* GetInterface(const char* id) override
    {
        // The pointer leaves here as a CNumberValue turned into void, so a caller must cast it
        // back to exactly that type.
        return id && std::strcmp(id, kClassId) == 0 ? this : nullptr;
    }
    const void* GetInterface(const char* id) const override
    {
        return id && std::strcmp(id, kClassId) == 0 ? this : nullptr;
    }
    bool SerializeTo(Orlo::Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Orlo::Serialization::IReadDataStream&) override { return true; }
    const char* GetTypeId() const override { return kClassId; }
    IDynamicPropertyValue* Clone() const override { return new CNumberValue(*this); }
    bool IsEqual(const IDynamicPropertyValue& other) const override
    {
        // A value of another kind answers null for this id and therefore compares as unequal.
        auto* number = static_cast<const CNumberValue*>(other.GetInterface(kClassId));
        return number && number->m_number == m_number;
    }

    // Counts clones as well as originals, so a leaked clone shows up as a number that is too high.
    static inline int s_alive = 0;

private:
    int m_number;
};

// Records what reaches it; marks every loaded value so that the test can see the loader ran first.
class CRecordingLoader final : public IValueLoader
{
public:
    // The counter belongs to the provider, which lets a test read it after the loader is gone. The
    // provider must therefore outlive its loaders.
    explicit CRecordingLoader(int* alive) : m_alive(alive) { ++*m_alive; }
    ~CRecordingLoader() override { --*m_alive; }

    void SetInfo(const IConstCustomPropertyInfo& info) override { infos.push_back(&info); }
    void Load(IDynamicPropertyValue* value) override
    {
        loaded.push_back(value);
        // Values of other kinds are recorded but left as they are.
        if (auto* number = static_cast<CNumberValue*>(value->GetInterface(CNumberValue::kClassId)))
            number->SetNumber(number->GetNumber() * 10);
    }

    std::vector<const IConstCustomPropertyInfo*> infos;
    // Kept for comparing addresses only: a recorded value may already have been deleted by a later
    // set, so these must not be dereferenced.
    std::vector<const IDynamicPropertyValue*> loaded;

private:
    int* m_alive;
};

class CProvider final : public IValueLoaderProvider
{
public:
    IValueLoader* CreateValueLoader(const IDynamicPropertyValue&) override
    {
        // Counted before the decision, so a refusal counts as a request too.
        ++asked;
        if (!give)
            return nullptr;
        last = new CRecordingLoader(&alive);
        return last;
    }

    bool give = true;
    int asked = 0;
    int alive = 0;
    // Only a way for tests to look at the loader. The property owns it, and this pointer dangles
    // once the property is destroyed.
    CRecordingLoader* last = nullptr;
};

} // namespace

TEST(CaptureCustomProperty, StartsEmptyAndAnotherEmptyValueChangesNothing)
{
    CCaptureCustomProperty property;
    CEventCounter changed(property.GetValueChangedEvent());
    CEventCounter set(property.GetValueSetEvent());
    EXPECT_NE(property.GetValue().GetInterface(CEmptyDynamicPropertyValue::kClassId), nullptr);
    // The property starts with a value object of its own, not with the description's default
    // object.
    EXPECT_NE(&property.GetValue(), &property.GetInfo().GetDefaultValue());

    property.SetValue(CEmptyDynamicPropertyValue());
    EXPECT_EQ(changed.Count(), 0);
    // The set event fires even though nothing changed, so a listener can tell the two situations
    // apart.
    EXPECT_EQ(set.Count(), 1);
}

TEST(CaptureCustomProperty, StoresClonesAndComparesByContent)
{
    {
        CCaptureCustomProperty property;
        CEventCounter changed(property.GetValueChangedEvent());
        CNumberValue three(3);
        property.SetValue(three);
        EXPECT_EQ(changed.Take(), 1);
        EXPECT_NE(&property.GetValue(), &three);
        // The two are the local object and the stored clone.
        EXPECT_EQ(CNumberValue::s_alive, 2);

        property.SetValue(CNumberValue(3)); // equal content
        EXPECT_EQ(changed.Take(), 0);
        // The argument is the held object itself, so it must not be deleted before it has been
        // compared or cloned.
        property.SetValue(property.GetValue()); // its own value
        EXPECT_EQ(changed.Take(), 0);

        three.SetNumber(4); // the caller's object is not shared
        EXPECT_TRUE(property.GetValue().IsEqual(CNumberValue(3)));
        property.SetValue(three);
        EXPECT_EQ(changed.Take(), 1);
        // Still two, so the clone of 3 was deleted when the clone of 4 took its place.
        EXPECT_EQ(CNumberValue::s_alive, 2);

        property.SetValue(CEmptyDynamicPropertyValue());
        EXPECT_EQ(changed.Take(), 1);
        EXPECT_EQ(CNumberValue::s_alive, 1);
    }
    // Checked outside the block, after the property and the local value have both been destroyed.
    EXPECT_EQ(CNumberValue::s_alive, 0);
}

TEST(CaptureCustomProperty, TextIsTheDescriptionsNameAndSettingTextChangesNothing)
{
    CCaptureCustomProperty property;
    std::unique_ptr<char[]> unnamed(property.GetValueText());
    EXPECT_STREQ(unnamed.get(), "");
    property.GetEditableInfo().SetName("Routing");
    // Set before the counters are attached, so they see only what setting the text does.
    property.SetValue(CNumberValue(1));
    CEventCounter changed(property.GetValueChangedEvent());
    CEventCounter set(property.GetValueSetEvent());
    property.SetValueText("2");
    std::unique_ptr<char[]> text(property.GetValueText());
    EXPECT_STREQ(text.get(), "Routing");
    EXPECT_TRUE(property.GetValue().IsEqual(CNumberValue(1)));
    EXPECT_EQ(changed.Count() + set.Count(), 0);
}

TEST(CaptureCustomProperty, TheLoaderSeesTheDescriptionOnceAndEveryNewClone)
{
    // Declared outside the block so that its count of live loaders can be read after the property
    // has gone.
    CProvider provider;
    {
        CCaptureCustomProperty property(&provider);
        CEventCounter changed(property.GetValueChangedEvent());
        // Constructing the property does not ask for a loader yet; the first set does.
        EXPECT_EQ(provider.asked, 0);

        property.SetValue(CNumberValue(1));
        ASSERT_NE(provider.last, nullptr);
        CRecordingLoader& loader = *provider.last;
        ASSERT_EQ(loader.infos.size(), 1u);
        EXPECT_EQ(loader.infos[0], &property.GetInfo());
        ASSERT_EQ(loader.loaded.size(), 1u);
        EXPECT_EQ(loader.loaded[0], &property.GetValue()); // the stored clone itself
        // The stored clone went from 1 to 10, so the loader worked on what the property now holds.
        EXPECT_TRUE(property.GetValue().IsEqual(CNumberValue(10)));
        EXPECT_EQ(changed.Take(), 1);

        // A value equal to the held one still reaches the loader and replaces it, silently.
        property.SetValue(CNumberValue(1)); // loaded as 10, equal to the held 10
        ASSERT_EQ(loader.loaded.size(), 2u);
        EXPECT_EQ(loader.loaded[1], &property.GetValue());
        EXPECT_EQ(changed.Take(), 0);

        property.SetValue(CNumberValue(2));
        // This one loads as 20, which differs from the held 10.
        EXPECT_EQ(changed.Take(), 1);
        EXPECT_EQ(loader.infos.size(), 1u);
        EXPECT_EQ(provider.asked, 1);
        // Only the current clone is left; the earlier two were deleted as they were replaced.
        EXPECT_EQ(CNumberValue::s_alive, 1);
    }
    EXPECT_EQ(provider.alive, 0); // the property deleted its loader
    EXPECT_EQ(CNumberValue::s_alive, 0);
}

TEST(CaptureCustomProperty, AProviderThatDeclinesIsAskedAgainOnEverySet)
{
    CProvider provider;
    provider.give = false;
    CCaptureCustomProperty property(&provider);
    property.SetValue(CNumberValue(1));
    property.SetValue(CNumberValue(1));
    // A refusal is not remembered, and the value is then stored as given: 1, not 10.
    EXPECT_EQ(provider.asked, 2);
    EXPECT_TRUE(property.GetValue().IsEqual(CNumberValue(1)));

    provider.give = true;
    property.SetValue(CNumberValue(2));
    EXPECT_EQ(provider.asked, 3);
    property.SetValue(CNumberValue(3));
    // Once a loader has been received the provider is not asked again, and 3 is loaded as 30.
    EXPECT_EQ(provider.asked, 3);
    EXPECT_TRUE(property.GetValue().IsEqual(CNumberValue(30)));
}

namespace {

// A value whose stored form is a text of its own length.
class CTextValue final : public virtual IDynamicPropertyValue
{
public:
    static constexpr const char* kClassId = "{4E1C3F0A-0000-4000-8000-000000000002}";
    explicit CTextValue(size_t length) : m_text(length, 't') {}

    void* GetInterface(const char* id) override
    {
        return id && std::strcmp(id, kClassId) == 0 ? this : nullptr;
    }
    const void* GetInterface(const char* id) const override
    {
        return id && std::strcmp(id, kClassId) == 0 ? this : nullptr;
    }
    bool SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const override
    {
        // The text is the whole stored form, so a test chooses the stored size through the length.
        return stream.WriteString("text", m_text.c_str());
    }
    bool DeSerializeFrom(Orlo::Serialization::IReadDataStream&) override { return false; }
    const char* GetTypeId() const override { return kClassId; }
    // The length is enough to rebuild the value, because every character is the same.
    IDynamicPropertyValue* Clone() const override { return new CTextValue(m_text.size()); }
    bool IsEqual(const IDynamicPropertyValue& other) const override
    {
        auto* text = static_cast<const CTextValue*>(other.GetInterface(kClassId));
        return text && text->m_text == m_text;
    }

private:
    std::string m_text;
};

} // namespace

// A charged property holds its value's stored bytes of the share; a value past it is refused and
// the property keeps its own.
TEST(ChargedCaptureCustomProperty, HoldsItsValuesStoredBytesOfTheShareAndRefusesPastIt)
{
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(100);
    Orlo::DataModel::Objects::CChargedCaptureCustomProperty property(share, "p");
    property.SetValue(CTextValue(59));
    // A text of 59 characters is charged as 60 bytes.
    EXPECT_EQ(share->GetUsed(), 60u);
    CEventCounter changed(property.GetValueChangedEvent());
    // Even with the 60 bytes given back, 150 characters would not fit in a share of 100.
    property.SetValue(CTextValue(150));
    EXPECT_TRUE(property.GetValue().IsEqual(CTextValue(59)));
    EXPECT_EQ(changed.Count(), 0);
    // The share keeps a record of the refusal, which the property itself reports through no event
    // here.
    EXPECT_TRUE(share->WasRefused());
    property.SetValue(CEmptyDynamicPropertyValue());
    // An empty value costs nothing, so replacing the text returns its 60 bytes.
    EXPECT_EQ(share->GetUsed(), 0u);
}
