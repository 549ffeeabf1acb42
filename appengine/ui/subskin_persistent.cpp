/*
 * Carries a nested skin's source and model state through the enclosing skin's state as one custom
 * property value. Reading captures the nested model again only after a change marked it dirty;
 * setting checks where a restored file lies, then hands source and state to the nested widget. The
 * data class only stores and serializes. The wrapper borrows the widget and listens to its events
 * until Disconnect, after which reads return the last value and writes do nothing.
 */
#include "appengine/ui/subskin_persistent.h"

#include <cstring>
#include <filesystem>

#include "appengine/actions/object_actions_support.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/ui/subskin_widget.h"
#include "core/message_log.h"
#include "core/object_registry.h"
#include "system/paths.h"

namespace Orlo::AppEngine {

ORLO_REGISTER_FACTORY(CSubSkinPersistentData, DataModel::Objects::IDynamicPropertyValue);

namespace {

// The allowed folders and the files checked against them both pass through here, so that
// IsAllowedFile compares one spelling with the other.
std::string NormalisedPath(const std::string& path)
{
    Core::CCharString text = MakeSkinPathAbsolute(path.c_str(), "");
    System::NormalizePath(text);
    return text.GetString();
}

} // namespace

CSubSkinPersistentData::CSubSkinPersistentData(const CSubSkinPersistentData& other)
    : srcType(other.srcType), src(other.src), state(other.state)
{
}

void* CSubSkinPersistentData::GetInterface(const char* interfaceId)
{
    return interfaceId && std::strcmp(interfaceId, kClassId) == 0 ? this : nullptr;
}

const void* CSubSkinPersistentData::GetInterface(const char* interfaceId) const
{
    return interfaceId && std::strcmp(interfaceId, kClassId) == 0 ? this : nullptr;
}

bool CSubSkinPersistentData::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // A type other than 0 or 1 writes no "srcType" and makes the result false; source and state
    // are still written, since each write runs before the results are combined.
    const bool typed =
        (srcType == 0 || srcType == 1) && stream.WriteString("srcType", srcType == 0 ? "file" : "string");
    const bool source = stream.WriteString("src", src.c_str());
    const bool written = stream.WriteObject("state", state);
    return typed && source && written;
}

bool CSubSkinPersistentData::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    char* text = nullptr;
    // A missing or unknown type leaves srcType as it was.
    if (stream.ReadString("srcType", &text) && text) {
        if (std::strcmp(text, "file") == 0)
            srcType = 0;
        else if (std::strcmp(text, "string") == 0)
            srcType = 1;
    }
    delete[] text;
    // Reset before the second read: should that read leave the pointer alone, the delete after it
    // frees null and not the first text again.
    text = nullptr;
    const bool source = stream.ReadString("src", &text);
    if (source)
        src = text ? text : "";
    delete[] text;
    const bool read = stream.ReadObject("state", state);
    // An incremental stream may leave fields out: they keep their values and the read still
    // succeeds.
    return (source && read) || stream.IsIncremental();
}

CSubSkinPersistentWrapper::CSubSkinPersistentWrapper(CGUISubSkinLightWidget& widget, Core::IMessageLog* log)
    : m_widget(&widget), m_log(log), m_declaredSource(widget.GetDefaultFileSource())
{
    widget.GetFileSourceChangedEvent().Connect(&m_fileListener);
    widget.GetMarkupChangedEvent().Connect(&m_markupListener);
    widget.GetSkinData().GetModel().GetPersistentObjectChangedEvent().Connect(&m_modelListener);
    m_value.state.SetItemCallback(widget.GetSkinData().GetModel().GetCustomPropertyInitFactory());
}

CSubSkinPersistentWrapper::~CSubSkinPersistentWrapper()
{
    Disconnect();
}

void CSubSkinPersistentWrapper::Disconnect()
{
    // The destructor calls this again after an owner's call; the null widget makes that a no-op.
    if (!m_widget)
        return;
    m_widget->GetFileSourceChangedEvent().Disconnect(&m_fileListener);
    m_widget->GetMarkupChangedEvent().Disconnect(&m_markupListener);
    m_widget->GetSkinData().GetModel().GetPersistentObjectChangedEvent().Disconnect(&m_modelListener);
    m_widget = nullptr;
}

void CSubSkinPersistentWrapper::AddAllowedFolder(const char* folder)
{
    // An empty entry would match every path in IsAllowedFile, so null and empty folders are
    // dropped.
    if (folder && *folder)
        m_allowedFolders.push_back(NormalisedPath(folder));
}

void CSubSkinPersistentWrapper::OnModelChanged()
{
    // What changes while SetValue applies a value is already in m_value, so it needs no new
    // capture; listeners are told all the same.
    if (!m_applying)
        m_dirty = true;
    m_valueChanged.Notify();
}

const DataModel::Objects::IDynamicPropertyValue& CSubSkinPersistentWrapper::GetValue() const
{
    if (m_widget) {
        if (m_dirty) {
            m_value.state.Clear();
            m_widget->CaptureNestedState(m_value.state);
            m_dirty = false;
        }
        // Read each time, because a source change notifies without setting the dirty flag.
        m_value.src = m_widget->GetCurrentSource();
        m_value.srcType = m_widget->GetSourceKind();
    }
    return m_value;
}

bool CSubSkinPersistentWrapper::IsAllowedFile(const std::string& path) const
{
    const std::string file = NormalisedPath(path);
    std::error_code error;
    // symlink_status does not follow links, so a link is refused even when it points to a regular
    // file.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)))
        return false;
    for (const std::string& folder : m_allowedFolders) {
        // The closing slash keeps sibling folders apart: "/skins/a" becomes "/skins/a/", which
        // "/skins/ab/x" does not start with.
        const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
        if (file.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

void CSubSkinPersistentWrapper::SetValue(const DataModel::Objects::IDynamicPropertyValue& value)
{
    if (!m_widget)
        return;
    const auto* data =
        static_cast<const CSubSkinPersistentData*>(value.GetInterface(CSubSkinPersistentData::kClassId));
    // Another source reloads the nested skin: a state the skin loads again and again (a preset
    // from its timer) counts among its reloads.
    if (data && m_widget->IsLoadEnabled() && !m_widget->IsSameSource(data->src.c_str(), data->srcType) &&
        !GUIActions::CSkinReloadGate::Take("persistent_data"))
        return;
    m_applying = true;
    // Markup names no file and needs no folder check. A value of another class gives null data and
    // ends, without a warning, at the declared source.
    if (data && (data->srcType == 1 || IsAllowedFile(data->src))) {
        m_value.srcType = data->srcType;
        m_value.src = data->src;
        // The copy takes the source's item callback (none for a state read from a preset): the
        // nested model's own one inits the custom properties the state restores.
        m_value.state = data->state;
        m_value.state.SetItemCallback(m_widget->GetSkinData().GetModel().GetCustomPropertyInitFactory());
    } else {
        if (data && m_log)
            m_log->Log(
                1,
                (data->src + ": a restored nested skin outside the skin's folders; the declared one is shown")
                    .c_str(),
                0);
        m_value.srcType = 0;
        m_value.src = m_declaredSource;
        m_value.state.Clear();
    }
    m_widget->SetSource(m_value.src.c_str(), m_value.srcType, &m_value.state);
    m_dirty = false;
    m_applying = false;
}

void CSubSkinPersistentWrapper::BeginCapture()
{
    if (m_capturing)
        return;
    m_capturing = true;
    m_beginCapture.Notify();
}

void CSubSkinPersistentWrapper::EndCapture()
{
    // An end without a begin is dropped, as is a second begin, so the two events alternate.
    if (!m_capturing)
        return;
    m_capturing = false;
    m_endCapture.Notify();
}

} // namespace Orlo::AppEngine
