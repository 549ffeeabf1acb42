/*
 * Checks how a property's value is read from and written to files through formats listed in its
 * metadata. The extension of the path, in lower case and followed by a suffix, names the metadata
 * item to use, and an item for ANY takes extensions that have none of their own. The item then
 * creates a loader or saver, which the doubles here replace with ones that record their calls. A
 * loaded value goes into the property, and a callback may see it. The later cases cover a handler
 * that follows a value still being loaded, and the name building alone.
 */
#include "datamodel/custom_property_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/char_string.h"
#include "datamodel/custom_property_capture.h"
#include "value_serializer_doubles.h"

using namespace Orlo::DataModel;
using namespace Orlo::DataModel::Objects;
using ValueSerializerDoubles::CItemsMetadata;
using ValueSerializerDoubles::CNumberValue;

namespace {

template <class I> bool IsId(const char* id)
{
    // Compares the text and not the pointer, so equal ids held at different addresses match. The
    // id must not be null.
    return std::strcmp(id, Orlo::Runtime::TInterfaceTraits<I>::kInterfaceId) == 0;
}

// A format that reads every file as the value number (none when number is 0).
class CNumberLoader final : public IDynamicPropertyValueLoader
{
public:
    // The list of paths belongs to the test and must outlive the loader.
    CNumberLoader(int number, std::vector<std::string>* paths) : m_number(number), m_paths(paths) {}
    IDynamicPropertyValue* Load(const char* path) override
    {
        // Recorded before the result is known, so a read that fails is still seen.
        m_paths->push_back(path);
        return m_number ? new CNumberValue(m_number) : nullptr;
    }

private:
    int m_number;
    std::vector<std::string>* m_paths;
};

class CRecordingSaver final : public IDynamicPropertyValueSaver
{
public:
    CRecordingSaver(const char* format, std::vector<std::string>* saved) : m_format(format), m_saved(saved) {}
    bool Save(const IDynamicPropertyValue& value, const char* path) override
    {
        const auto* number = dynamic_cast<const CNumberValue*>(&value);
        // Gives lines such as wav:out.WAV=7; a value of another kind is written as -1.
        m_saved->push_back(m_format + ":" + path + "=" + std::to_string(number ? number->GetNumber() : -1));
        return true;
    }

private:
    std::string m_format;
    std::vector<std::string>* m_saved;
};

// A custom property whose description lists formats: wav (number 1) and, optionally, ANY
// (number 2) for loading, wav and ANY for saving.
struct PropertyWithFormats
{
    explicit PropertyWithFormats(bool withAny = true)
    {
        auto* metadata = new CItemsMetadata();
        // The factories capture this object's address to reach its lists, so the fixture must not
        // be copied or moved. Each request for the matching interface makes a new loader, and a
        // request for another one gets null.
        metadata->Add("wav_file_loader", [this](const char* id) -> void* {
            return IsId<IDynamicPropertyValueLoader>(id) ? new CNumberLoader(1, &loaded) : nullptr;
        });
        metadata->Add("wav_file_saver", [this](const char* id) -> void* {
            return IsId<IDynamicPropertyValueSaver>(id) ? new CRecordingSaver("wav", &saved) : nullptr;
        });
        if (withAny) {
            metadata->Add("ANY_file_loader", [this](const char* id) -> void* {
                return IsId<IDynamicPropertyValueLoader>(id) ? new CNumberLoader(2, &loaded) : nullptr;
            });
            metadata->Add("ANY_file_saver", [this](const char* id) -> void* {
                return IsId<IDynamicPropertyValueSaver>(id) ? new CRecordingSaver("any", &saved) : nullptr;
            });
        }
        property.GetEditableInfo().AttachMetadata(metadata, true);
    }

    int Number() const
    {
        // A property that still holds its initial empty value gives 0, which is the table's mark
        // for a path that was not loaded.
        const auto* number = dynamic_cast<const CNumberValue*>(&property.GetValue());
        return number ? number->GetNumber() : 0;
    }

    CCaptureCustomProperty property;
    std::vector<std::string> loaded;
    std::vector<std::string> saved;
};

} // namespace

TEST(CustomPropertyFileLoader, FindsTheFormatByExtensionThenFallsBackToAny)
{
    struct PathCase
    {
        const char* path;
        bool withAny;
        int expected; // 0: not loaded
    };
    // A path with no dot, or with nothing after it, reaches no loader, not even ANY. A dot in a
    // folder name is enough to reach ANY. Upper and lower case make no difference, as the WAV and
    // Wav cases show.
    constexpr PathCase kCases[] = {
        {"take.wav", true, 1}, {"/sounds/take.WAV", true, 1}, {"take.Wav", false, 1},
        {"take.txt", true, 2}, {"take.txt", false, 0},        {"take", true, 0},
        {"take.", true, 0},    {"my.folder/take", true, 2},   {"C:\\a.b\\take.wav", true, 1},
        {"", true, 0},         {"my.folder/take", false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        // A new fixture for each path, so the value and the list of reads start empty.
        PropertyWithFormats subject(c.withAny);
        CCustomPropertyFileLoader loader(&subject.property);
        EXPECT_EQ(loader.Load(c.path), c.expected != 0);
        EXPECT_EQ(subject.Number(), c.expected);
        // One read at most: when the format of the extension is found, ANY is not tried as well.
        EXPECT_EQ(subject.loaded.size(), c.expected != 0 ? 1u : 0u);
    }
    PropertyWithFormats subject;
    CCustomPropertyFileLoader loader(&subject.property);
    EXPECT_FALSE(loader.Load(nullptr));
}

TEST(CustomPropertyFileLoader, FailsWithoutMetadataOrWhenTheFormatReadsNothing)
{
    CCaptureCustomProperty bare;
    CCustomPropertyFileLoader bareLoader(&bare);
    // This property has no metadata at all, so there is no list of formats to search.
    EXPECT_FALSE(bareLoader.Load("take.wav"));

    CCaptureCustomProperty property;
    std::vector<std::string> loaded;
    auto* metadata = new CItemsMetadata();
    metadata->Add("ANY_file_loader", [&loaded](const char* id) -> void* {
        return IsId<IDynamicPropertyValueLoader>(id) ? new CNumberLoader(0, &loaded) : nullptr;
    });
    property.GetEditableInfo().AttachMetadata(metadata, true);
    // Set beforehand so that the failed load can be shown to keep the old value.
    property.SetValue(CNumberValue(9));
    CCustomPropertyFileLoader loader(&property);
    EXPECT_FALSE(loader.Load("broken.bin"));
    EXPECT_EQ(loaded.size(), 1u);
    // Casting to a reference throws if the property now held another kind of value, which would
    // fail the test too.
    EXPECT_EQ(dynamic_cast<const CNumberValue&>(property.GetValue()).GetNumber(), 9);
}

TEST(CustomPropertyFileLoader, GivesTheCallBackTheDescriptionAndTheNewValue)
{
    struct CCallBack final : public ICustomPropertyPostCreateCallBack
    {
        std::vector<std::string>* log;
        explicit CCallBack(std::vector<std::string>* l) : log(l) {}
        bool Connect(const IConstCustomPropertyInfo& info) override
        {
            // The log keeps the order of calls: the description has to arrive before the value.
            log->push_back(std::string("connect ") + info.GetName());
            return true;
        }
        void Execute(IDynamicPropertyValue* value) override
        {
            // Null is a normal argument here and stands for a load that produced nothing.
            log->push_back(value ? "value " + std::to_string(dynamic_cast<CNumberValue*>(value)->GetNumber())
                                 : std::string("no value"));
        }
    };
    std::vector<std::string> log;
    PropertyWithFormats subject;
    subject.property.GetEditableInfo().SetName("Sample");
    CCustomPropertyFileLoader loader(&subject.property, 0, new CCallBack(&log));
    ASSERT_TRUE(loader.Load("a.wav"));
    // Comparing the whole list checks the order and that nothing was called twice.
    EXPECT_EQ(log, (std::vector<std::string>{"connect Sample", "value 1"}));

    // A format that reads nothing still tells the callback, with null.
    CCaptureCustomProperty property;
    property.GetEditableInfo().SetName("Empty");
    std::vector<std::string> paths;
    auto* metadata = new CItemsMetadata();
    metadata->Add("ANY_file_loader", [&paths](const char* id) -> void* {
        return IsId<IDynamicPropertyValueLoader>(id) ? new CNumberLoader(0, &paths) : nullptr;
    });
    property.GetEditableInfo().AttachMetadata(metadata, true);
    // Removes the lines of the first load, as both callbacks write to the same log.
    log.clear();
    CCustomPropertyFileLoader failing(&property, 0, new CCallBack(&log));
    EXPECT_FALSE(failing.Load("broken.bin"));
    EXPECT_EQ(log, (std::vector<std::string>{"connect Empty", "no value"}));
}

TEST(CustomPropertyFileSaver, SavesTheCurrentValueWithTheFormatOfTheExtension)
{
    PropertyWithFormats subject;
    subject.property.SetValue(CNumberValue(7));
    CCustomPropertyFileSaver saver(&subject.property);
    EXPECT_TRUE(saver.Save("out.WAV"));
    // There is no item for json, so ANY saves it. In both cases the saver receives the path as it
    // was given, capitals included.
    EXPECT_TRUE(saver.Save("out.json"));
    // As with loading, a path without an extension does not fall back to ANY.
    EXPECT_FALSE(saver.Save("out"));
    EXPECT_FALSE(saver.Save("out."));
    EXPECT_EQ(subject.saved, (std::vector<std::string>{"wav:out.WAV=7", "any:out.json=7"}));

    PropertyWithFormats noAny(false);
    CCustomPropertyFileSaver strict(&noAny.property);
    // Without an ANY item, an extension that is not listed fails.
    EXPECT_FALSE(strict.Save("out.json"));
    CCaptureCustomProperty bare;
    CCustomPropertyFileSaver bareSaver(&bare);
    EXPECT_FALSE(bareSaver.Save("out.wav"));
}

TEST(CustomPropertyDelayLoadHandler, AppliesALoadedValueOnceAndStopsFollowing)
{
    CCaptureCustomProperty property;
    CCustomPropertyDelayLoadHandler handler(&property, 3);
    EXPECT_EQ(handler.GetOption(), 3);

    CNumberValue ready(1);
    handler.Attach(&ready); // not loading: nothing to follow
    EXPECT_FALSE(handler.IsFollowing());

    auto job = std::make_shared<ValueSerializerDoubles::CLoadJob>();
    // The job marks this value as still loading; the value above has none.
    CNumberValue loading(0, job);
    handler.Attach(&loading);
    EXPECT_TRUE(handler.IsFollowing());
    handler.Attach(&loading); // the previous connection goes first
    // Attaching the same value twice leaves one connection, so a finished load is not delivered
    // twice.
    EXPECT_EQ(job->connections, 1);

    // Plays the part of the finished job by calling the handler that was registered with it.
    job->handler->Execute(new CNumberValue(5));
    EXPECT_EQ(dynamic_cast<const CNumberValue&>(property.GetValue()).GetNumber(), 5);
    EXPECT_TRUE(handler.IsApplied());
    // The connection ends with the delivery, so this job cannot overwrite the property later.
    EXPECT_EQ(job->connections, 0);

    // A load that delivers nothing leaves the property alone; an unbound handler drops values.
    handler.Execute(nullptr);
    // The flag describes the latest delivery only, so it goes back to false even though 5 was
    // applied before.
    EXPECT_FALSE(handler.IsApplied());
    handler.Bind(nullptr);
    // Nothing is bound now, so the 6 goes nowhere and the property keeps 5.
    handler.Execute(new CNumberValue(6));
    EXPECT_EQ(dynamic_cast<const CNumberValue&>(property.GetValue()).GetNumber(), 5);

    // The test ends with a connection open. The handler is declared before the value and the job
    // pointer, so it is destroyed after both.
    handler.Attach(&loading);
    EXPECT_EQ(job->connections, 1);
}

TEST(MakeFileFormatName, LowerCasesTheExtensionOfTheFileName)
{
    Orlo::Core::CCharString name;
    // Only the part after the last slash is searched for a dot, so the X in the folder name is
    // ignored.
    ASSERT_TRUE(MakeFileFormatName("Dir.X/Take.MiDi", "_file_loader", &name));
    EXPECT_STREQ(name.GetString(), "midi_file_loader");
    // Only the last extension counts, and with an empty suffix the name is that extension alone.
    ASSERT_TRUE(MakeFileFormatName("a.tar.GZ", "", &name));
    EXPECT_STREQ(name.GetString(), "gz");
    // The only dot is in the folder name, so the file name has no extension and no name is made.
    EXPECT_FALSE(MakeFileFormatName("Dir.X/Take", "_file_loader", &name));
}
