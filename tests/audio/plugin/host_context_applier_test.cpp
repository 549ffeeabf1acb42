/*
 * Checks which hosting calls a property value receives from the context applier, and when. A
 * recording value exposes the metadata, preferences and audio interfaces through GetInterface and
 * keeps what each call hands it, while a small dictionary plays the settings. The first test
 * applies a full context, then one without usable settings or record, and finally detaches. The
 * second repeats the full call with metadata that marks the property as the instance itself, and
 * expects no call at all.
 */
#include "audio/plugin/host_context_applier.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "audio/plugin/plugin_internals.h"
#include "core/object_dictionary.h"
#include "core/type_info.h"
#include "datamodel/custom_property_info.h"
#include "datamodel/dynamic_object_builder.h"
#include "datamodel/param_capture.h"
#include "datamodel/proxies/shared_metadata.h"
#include "datamodel/string_capture.h"
#include "system/message_loop.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::Audio::Plugin;
using DataModel::Objects::CCaptureString;
using DataModel::Objects::CCustomPropertyInfo;
using DataModel::Objects::CMTSharedMetadata;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::IConstCaptureString;
using DataModel::Objects::IDynamicPropertyValue;
using DataModel::Objects::kParamTypeContinuous;

namespace {

// A hosted-plug-in-like value: keeps what each hosting interface hands it.
class CHostedValue final : public virtual IDynamicPropertyValue,
                           public virtual IMetadataConnect,
                           public virtual IPreferencesConnect,
                           public virtual IAudioInit
{
public:
    const Runtime::INamedObjectsFactory* metadata = nullptr;
    // "(none)" means not connected or disconnected again; "(missing)" means connected, but no text
    // was found.
    std::string folders = "(none)";
    int preferenceCalls = 0;
    int inits = 0;
    AudioInitRecord record;

    void* GetInterface(const char* id) override
    {
        // The cast to const selects the other overload; without it this method would call itself
        // forever.
        return const_cast<void*>(static_cast<const CHostedValue*>(this)->GetInterface(id));
    }
    const void* GetInterface(const char* id) const override
    {
        // strcmp must not be given a null pointer.
        if (!id)
            return nullptr;
        // The cast to the exact interface matters because the result travels as void*: with
        // several virtual bases, each one can sit at a different address in the object, and the
        // receiver cannot correct it.
        if (std::strcmp(id, IMetadataConnect::kInterfaceId) == 0)
            return static_cast<const IMetadataConnect*>(this);
        if (std::strcmp(id, IPreferencesConnect::kInterfaceId) == 0)
            return static_cast<const IPreferencesConnect*>(this);
        if (std::strcmp(id, IAudioInit::kInterfaceId) == 0)
            return static_cast<const IAudioInit*>(this);
        return nullptr;
    }
    const char* GetTypeId() const override { return "{6D0C2B7A-9E41-4F3B-8A57-1C2D3E4F5A6B}"; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
    IDynamicPropertyValue* Clone() const override { return new CHostedValue(*this); }
    bool IsEqual(const IDynamicPropertyValue&) const override { return false; }

    void ConnectMetadata(const Runtime::INamedObjectsFactory* given) override { metadata = given; }
    void DisconnectMetadata() override { metadata = nullptr; }
    // The proxy lives for the call only: the value reads the folder list at once.
    void ConnectPreferences(const Runtime::INamedObjectsFactory* preferences) override
    {
        ++preferenceCalls;
        const char* id = Runtime::TInterfaceTraits<IConstCaptureString>::kInterfaceId;
        // The void* result is cast to the type whose interface id was requested, so the two have
        // to stay in step.
        auto* text =
            static_cast<IConstCaptureString*>(preferences->CreateObject("vst_plugins_paths", id, nullptr));
        // The text is copied into the string before the object is handed back below, so nothing
        // points into it afterwards.
        folders = text && text->GetValue() ? text->GetValue() : "(missing)";
        if (text)
            preferences->DestroyObject(text, id);
    }
    void DisconnectPreferences() override { folders = "(none)"; }
    void Init(const AudioInitRecord& given) override
    {
        record = given;
        ++inits;
    }
};

// The instance's settings objects: named objects of a dictionary.
class CSettingsObjects final : public Runtime::INamedObjectsFactory
{
public:
    // The dictionary entry is built over the address of the folders member, so the text has to
    // stay in place as long as the entry is used. That member is declared before the dictionary
    // and is therefore destroyed after it.
    CSettingsObjects()
    {
        folders.SetValue("/opt/vst;/home/me/vst");
        DataModel::CDynamicObjectBuilder builder;
        objects.Add("vst_plugins_paths", builder.BuildConstCaptureString(&folders, 0), 1);
    }
    void* CreateObject(const char* name, const char*, System::IThreadInvoker*) const override
    {
        return Orlo::TestLookups::GetObject(objects, name);
    }
    // CreateObject hands out the dictionary's own object rather than a new one, so there is
    // nothing to free here.
    bool DestroyObject(void*, const char*) const override { return true; }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        return objects.CreateNamesIterator();
    }

    CCaptureString folders;
    Runtime::CDynamicObjectsDictionary objects;
};

// The self argument is what separates the two tests: 0 for an ordinary property, 1 for the one
// holding the instance. The returned info refers to the caller's metadata, which must outlive it.
CCustomPropertyInfo Property(CMTSharedMetadata& metadata, double self)
{
    metadata.AddConstParam("self_plugin", CParamInfo(kParamTypeContinuous, 0, 1, self, "Self"));
    CCustomPropertyInfo info("Host", "");
    info.SetMetadata(&metadata);
    return info;
}

} // namespace

TEST(HostContextApplier, HandsAValueMetadataTheFolderPreferenceAndTheAudioRecord)
{
    // A dynamic_cast of null gives null, so this fails both when no applier is registered and when
    // it is of another type.
    EXPECT_NE(dynamic_cast<CHostContextApplier*>(CAudioPluginInternalsBase::GetHostContextApplier()),
              nullptr);

    CMTSharedMetadata metadata;
    const CCustomPropertyInfo info = Property(metadata, 0);
    CSettingsObjects settingsObjects;
    System::CMessageLoopThread owner; // the settings' own thread
    const Audio::PluginHost::HostSettings settings{&settingsObjects, &owner};
    AudioInitRecord record;
    record.sampleRate = 44100.0;
    record.maxBlockSize = 256;
    record.connectedInputsCount = 2;
    record.connectedOutputsCount = 2;

    CHostedValue value;
    CHostContextApplier applier;
    applier.ApplyHostContext(value, info, &settings, &record);
    EXPECT_EQ(value.metadata, info.GetMetadata());
    EXPECT_EQ(value.folders, "/opt/vst;/home/me/vst");
    // Fatal on failure, because the record fields checked next mean something only after Init has
    // run.
    ASSERT_EQ(value.inits, 1);
    EXPECT_EQ(value.record.sampleRate, 44100.0);
    EXPECT_EQ(value.record.maxBlockSize, 256);

    // No settings (or settings without their thread): no preferences; no record: no audio call.
    const Audio::PluginHost::HostSettings ownerless{&settingsObjects, nullptr};
    // The cast gives both list elements the same pointer type; a plain nullptr would leave the
    // list's type undeducible.
    for (const Audio::PluginHost::HostSettings* given :
         {(const Audio::PluginHost::HostSettings*)nullptr, &ownerless}) {
        // A new value each round, so the zero counts cannot be left over from the full call or the
        // previous round.
        CHostedValue bare;
        applier.ApplyHostContext(bare, info, given, nullptr);
        EXPECT_EQ(bare.metadata, info.GetMetadata());
        EXPECT_EQ(bare.preferenceCalls, 0);
        EXPECT_EQ(bare.inits, 0);
    }

    // Detaches the value from the full call, since only that one holds both metadata and folders
    // to be cleared.
    applier.DetachHostContext(value);
    EXPECT_EQ(value.metadata, nullptr);
    EXPECT_EQ(value.folders, "(none)");
}

TEST(HostContextApplier, SkipsThePropertyThatHoldsTheInstanceItself)
{
    CMTSharedMetadata metadata;
    const CCustomPropertyInfo info = Property(metadata, 1);
    CSettingsObjects settingsObjects;
    System::CMessageLoopThread owner;
    const Audio::PluginHost::HostSettings settings{&settingsObjects, &owner};
    AudioInitRecord record;
    record.sampleRate = 48000.0;
    CHostedValue value;
    // Settings with a thread and an audio record are both supplied, so the absence of calls cannot
    // be put down to missing input.
    CHostContextApplier().ApplyHostContext(value, info, &settings, &record);
    EXPECT_EQ(value.metadata, nullptr);
    EXPECT_EQ(value.preferenceCalls, 0);
    EXPECT_EQ(value.inits, 0);
}
