/*
 * Moves a plug-in's state between three places: the live plug-in, a text kept while none is held,
 * and the property's own stream. Load creates the plug-in and passes it to SetPlugin, which makes
 * the swap, restores kept text and starts audio once a sample rate has been requested.
 * ReloadPlugin and DeSerializeFrom build on Load. The id has to be current before state is read
 * from or written to a stream, because the state's key is derived from it.
 */
#include "audio/pluginhost/builtin_plugin_property_value.h"

#include <cstring>

#include "audio/dsp/filter_product_info.h"
#include "core/base64.h"
#include "core/named_attributes.h"
#include "core/named_objects_factory.h"
#include "core/object_registry.h"
#include "core/xml_data_object.h"
#include "core/work_clock.h"
#include "datamodel/persistency_policy.h"

namespace Orlo::Audio::PluginHost {

namespace {

constexpr const char* kHostControllerLocked = "host_controller_locked";

bool IsPresetContext(const Containers::IConstNamedAttributes* context)
{
    // A null context, or one without this value, counts as no preset, so the controller lock is
    // not applied.
    const char* purpose = context ? context->GetValue(DataModel::kApplicativeContext) : nullptr;
    return purpose && std::strcmp(purpose, DataModel::kPresetContext) == 0;
}

} // namespace

CBuiltInPluginPropertyValue::CBuiltInPluginPropertyValue(Plugin::IAudioPlugin* plugin, const char* pluginID,
                                                         uint64_t userData)
    : m_userData(userData)
{
    SetPlugin(plugin, pluginID);
}

CBuiltInPluginPropertyValue::CBuiltInPluginPropertyValue(const CBuiltInPluginPropertyValue& other)
    : CAudioPluginPropertyValue(other), m_pluginName(other.m_pluginName), m_pluginID(other.m_pluginID),
      m_savedState(other.m_savedState ? std::make_unique<Core::CCharString>(*other.m_savedState) : nullptr),
      m_hostControllerLocked(other.m_hostControllerLocked), m_userData(other.m_userData)
{
}

CBuiltInPluginPropertyValue::~CBuiltInPluginPropertyValue()
{
    // Releasing here, not in the base destructor, keeps the release within the lifetime of
    // hosting, which ends with this body.
    const Core::CPluginWork hosting; // the plug-in's release: its own code
    SetHeldPlugin(nullptr);
}

DataModel::Objects::IDynamicPropertyValue* CBuiltInPluginPropertyValue::Clone() const
{
    return new CBuiltInPluginPropertyValue(*this);
}

void* CBuiltInPluginPropertyValue::GetInterface(const char* interfaceId)
{
    return const_cast<void*>(
        static_cast<const CBuiltInPluginPropertyValue*>(this)->GetInterface(interfaceId));
}

const void* CBuiltInPluginPropertyValue::GetInterface(const char* interfaceId) const
{
    // The result is a void pointer, so a caller asking for kClassId has to cast it back to exactly
    // this class.
    if (interfaceId && std::strcmp(interfaceId, kClassId) == 0)
        return this;
    return CAudioPluginPropertyValue::GetInterface(interfaceId);
}

bool CBuiltInPluginPropertyValue::Load(const char* pluginID)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    const char* id = pluginID ? pluginID : "";
    auto* plugin =
        static_cast<Plugin::IAudioPlugin*>(Runtime::CreateObject(id, Plugin::IAudioPlugin::kInterfaceId));
    // Compared before SetPlugin overwrites m_pluginID. Kept text is dropped when a plug-in of
    // another id was created, since SetPlugin would feed it that text; under the same id it stays
    // and is restored, which ReloadPlugin depends on.
    const bool otherID = !(m_pluginID == id);
    if (plugin && otherID)
        m_savedState.reset();
    if (otherID)
        m_pluginName = "";
    SetPlugin(plugin, id);
    return GetHeldPlugin() != nullptr;
}

void CBuiltInPluginPropertyValue::SetPlugin(Plugin::IAudioPlugin* plugin, const char* pluginID)
{
    // Has to run before the release below, while the old plug-in can still be asked for its state.
    // If writing fails, the earlier or empty text stays in place.
    if (!plugin) {
        if (!m_savedState)
            m_savedState = std::make_unique<Core::CCharString>();
        Core::CCharString text;
        if (GetHeldPlugin() && WritePluginState(text))
            *m_savedState = std::move(text);
    }
    m_pluginID = pluginID ? pluginID : "";
    SetHeldPlugin(nullptr);
    if (!plugin)
        return;
    // Copied now so that GetPluginName still has an answer after the plug-in is released.
    m_pluginName = plugin->GetProductInfo()->GetName();
    SetHeldPlugin(plugin);
    // The text is used once; from here on the live plug-in is the source of the state. No stream
    // context is passed, so the controller lock has no effect on this restore.
    if (m_savedState) {
        ReadPluginState(m_savedState->GetString(), nullptr);
        m_savedState.reset();
    }
    if (GetRequestedInit().sampleRate > 0.0)
        InitAudio(false);
}

void CBuiltInPluginPropertyValue::ReloadPlugin()
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    // A copy, because SetPlugin assigns m_pluginID while it is still being given this text. The
    // first call turns the state into text and releases the plug-in; Load then makes a new one of
    // the same id, which takes the text back.
    const Core::CCharString id = m_pluginID;
    SetPlugin(nullptr, id.GetString());
    Load(id.GetString());
}

Core::CCharString CBuiltInPluginPropertyValue::GetPluginName() const
{
    if (Plugin::IAudioPlugin* plugin = GetHeldPlugin())
        return plugin->GetProductInfo()->GetName();
    return m_pluginName;
}

void CBuiltInPluginPropertyValue::ConnectMetadata(const Runtime::INamedObjectsFactory* metadata)
{
    CAudioPluginPropertyValue::ConnectMetadata(metadata);
    // Dropped before the null check, so neither a null factory nor one without the item leaves an
    // earlier lock in force.
    m_hostControllerLocked.Reset();
    if (!metadata)
        return;
    using DataModel::Objects::IConstCaptureParam;
    auto* item = static_cast<IConstCaptureParam*>(metadata->CreateObject(
        kHostControllerLocked, Runtime::TInterfaceTraits<IConstCaptureParam>::kInterfaceId, nullptr));
    if (item)
        m_hostControllerLocked = Core::MakeRefCountItem<Core::MTRefCountItem<IConstCaptureParam*>>(item);
}

void CBuiltInPluginPropertyValue::DisconnectMetadata()
{
    CAudioPluginPropertyValue::DisconnectMetadata();
    m_hostControllerLocked.Reset();
}

Core::CCharString CBuiltInPluginPropertyValue::StateKey() const
{
    Core::CCharString raw("plugin");
    raw.Append(m_pluginID);
    Core::CCharString key(Serialization::Base64Encode(raw.GetString(), std::size_t(raw.GetLength())), true);
    return key;
}

bool CBuiltInPluginPropertyValue::WritePluginState(Core::CCharString& text) const
{
    Plugin::IAudioPlugin* plugin = GetHeldPlugin();
    if (!plugin)
        return false;
    // The caller's string is assigned only after both steps have succeeded, so a false return
    // leaves it as it was.
    Serialization::CXmlDataObject document("Root");
    if (!plugin->SerializeTo(document))
        return false;
    char* printed = nullptr;
    if (!document.ToString(&printed) || !printed)
        return false;
    text = Core::CCharString(printed, true);
    return true;
}

bool CBuiltInPluginPropertyValue::ReadPluginState(const char* text,
                                                  const Containers::IConstNamedAttributes* streamContext)
{
    Plugin::IAudioPlugin* plugin = GetHeldPlugin();
    if (!plugin || !text)
        return false;
    Serialization::CXmlDataObject document("Root");
    if (!document.Parse(text))
        return false;
    // A preset must not take the MIDI controller settings away from a host that locked them.
    Containers::CNamedAttributes context;
    if (IsPresetContext(streamContext) && m_hostControllerLocked &&
        m_hostControllerLocked->Get()->GetValue() != 0.0) {
        context.SetValue(kHostControllerLocked, "true");
        document.SetContext(&context);
    }
    const bool ok = plugin->DeSerializeFrom(document);
    // The context was declared after the document and is destroyed before it, so the document must
    // let go of it first.
    document.SetContext(nullptr);
    return ok;
}

bool CBuiltInPluginPropertyValue::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    SerializeCommon(stream);
    stream.WriteString("type", "Builtin");
    stream.WriteString("pluginID", m_pluginID.GetString());
    // Kept text counts as state too: a property whose plug-in could not be created writes back the
    // text it was given.
    const bool saved = GetHeldPlugin() != nullptr || m_savedState != nullptr;
    stream.WriteBool("savedState", saved);
    if (saved) {
        Core::CCharString text;
        if (GetHeldPlugin()) {
            if (WritePluginState(text))
                stream.WriteString(StateKey().GetString(), text.GetString());
        } else {
            stream.WriteString(StateKey().GetString(), m_savedState->GetString());
        }
    }
    stream.WriteString("pluginName", GetPluginName().GetString());
    return true;
}

bool CBuiltInPluginPropertyValue::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    const bool incremental = stream.IsIncremental();
    bool changed = DeSerializeCommon(stream);
    CStreamText type;
    const bool hasType = stream.ReadString("type", &type.text);
    CStreamText idText;
    const bool hasID = stream.ReadString("pluginID", &idText.text);
    Core::CCharString id = incremental ? m_pluginID : Core::CCharString("");
    if (hasID)
        id = idText.text ? idText.text : "";
    // Load has already taken the new plug-in through SetPlugin, audio start included, so a reload
    // for changed common settings would only repeat that.
    if (hasID && !(id == m_pluginID)) {
        Load(id.GetString());
        changed = false;
    }
    if (GetHeldPlugin() && changed && GetRequestedInit().sampleRate > 0.0)
        ReloadPlugin();

    bool expected = false;
    bool ok = false;
    // Without the flag a full stream is taken to hold no state and counts as failed. An
    // incremental one may still carry the state, so its key is looked up anyway.
    if (!stream.ReadBool("savedState", &expected)) {
        expected = incremental;
        ok = false;
    } else {
        ok = hasType && hasID;
    }
    // StateKey uses the id as Load left it, hence this position. A live plug-in reads the text
    // with the stream's context, so the preset rule applies; otherwise the text is kept for a
    // later plug-in.
    if (expected) {
        CStreamText state;
        if (!stream.ReadString(StateKey().GetString(), &state.text)) {
            ok = false;
        } else if (GetHeldPlugin()) {
            ok = ReadPluginState(state.text, stream.GetContext()) && ok;
        } else if (m_savedState) {
            *m_savedState = state.text ? state.text : "";
        }
    }
    CStreamText name;
    if (stream.ReadString("pluginName", &name.text))
        m_pluginName = name.text ? name.text : "";
    else if (!incremental)
        m_pluginName = "";
    return ok || incremental;
}

ORLO_REGISTER_FACTORY(CBuiltInPluginPropertyValue, IAudioPluginPropertyValue);
ORLO_REGISTER_FACTORY(CBuiltInPluginPropertyValue, DataModel::Objects::IDynamicPropertyValue);

} // namespace Orlo::Audio::PluginHost
