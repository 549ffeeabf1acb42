/*
 * Copies a model object to the system clipboard and pastes one back, as text, as a file path or in
 * the model's own object format, depending on the applicative type. A provider writes and a
 * receiver reads, and both derive their format name from that type and the object that Connect
 * gives them. Copying renders into a private clipboard and then moves the formats over; pasting
 * writes straight into the connected object, with the "alive" parameter off meanwhile. Both run
 * only inside a user gesture. The paste action also polls the clipboard to keep its enable
 * parameter up to date.
 */
#include "appengine/actions/object_clipboard_actions.h"

#include <memory>
#include <utility>
#include <vector>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/model_view_lookups.h"
#include "core/named_attributes.h"
#include "core/thread_invoker.h"
#include "core/xml_data_object.h"
#include "datamodel/param_capture.h"
#include "datamodel/persistency_policy.h"
#include "datamodel/string_capture.h"
#include "datamodel/value_to_text.h"
#include "gui/clipboard_formats.h"
#include "system/clipboard.h"
#include "system/object_clipboard.h"
#include "system/shell.h"

namespace Orlo::AppEngine::GUIActions {

namespace {

constexpr const char* kText = "system::text";
constexpr const char* kFilePath = "system::filepath";

// Text and paths use the system's own formats whatever the object is; other types, the empty one
// included, get a name built from the object's data type.
std::string FormatName(const std::string& applicativeType, const std::string& dataType)
{
    if (applicativeType == kText)
        return GUI::GetUnicodeTextFormatName();
    if (applicativeType == kFilePath)
        return GUI::GetHDropFormatName();
    return Serialization::MakeObjectFormatName(dataType.c_str(),
                                               applicativeType.empty() ? nullptr : applicativeType.c_str())
        .GetString();
}

std::string ObjectDataType(Runtime::IDynamicObject* object)
{
    return object ? std::string(kObjectClipboardDataType) + GetObjectDataType(*object) : std::string();
}

// The pointer refers into the caller's string, so it is valid only while that string lives and is
// unchanged.
const char* NameOrNull(const std::string& applicativeType)
{
    return applicativeType.empty() ? nullptr : applicativeType.c_str();
}

// Takes a new[] text.
std::string Owned(char* text)
{
    std::string copy(text ? text : "");
    delete[] text;
    return copy;
}

// True inside a click or key press; else false, with one warning per action.
bool IsUserAction(const char* type, const std::string& objectId, bool& warned)
{
    if (System::IsInUserGesture())
        return true;
    if (!std::exchange(warned, true))
        WarnAction(std::string(type) + ": '" + objectId +
                   "' reaches the clipboard only on a click or key press; not done");
    return false;
}

} // namespace

void CObjectDataProvider::SetObject(Runtime::IDynamicObject* object)
{
    m_object = object;
    m_formatName = FormatName(m_applicativeType, ObjectDataType(object));
}

GUI::TypesIterator* CObjectDataProvider::CreateTypesIterator()
{
    return System::CreateClipboardFormatsIterator({m_formatName});
}

bool CObjectDataProvider::SaveDataForType(System::IClipboard& clipboard, const char* type)
{
    // A null type asks for whatever format the provider has, as CCopyObjectAction does; a named
    // type must match it exactly.
    if (!m_object || (type && m_formatName != type))
        return false;
    if (m_applicativeType == kText) {
        // A parameter first: the model also shows parameters as strings of their value.
        if (auto* param = Runtime::GetInterface<Runtime::IConstCaptureParamObject>(*m_object)) {
            char* text = nullptr;
            param->GetInfo().GetValueToText()->ValueToText(param->GetValue(), &text);
            return GUI::SetTextInDataObject(clipboard, Owned(text).c_str());
        }
        if (auto* string = Runtime::GetInterface<Runtime::IConstCaptureStringObject>(*m_object))
            return GUI::SetTextInDataObject(clipboard, string->GetValue());
        return false;
    }
    if (m_applicativeType == kFilePath) {
        auto* string = Runtime::GetInterface<Runtime::IConstCaptureStringObject>(*m_object);
        return string && GUI::SetFilePathInDataObject(clipboard, string->GetValue());
    }
    Serialization::CObjectClipboard objects(clipboard);
    Containers::CNamedAttributes context;
    if (!m_copyContext.empty()) {
        context.SetValue(DataModel::kApplicativeContext, m_copyContext.c_str());
        objects.SetContext(&context);
    }
    CObjectContent content(*m_object);
    // Given the same data type and applicative type that m_formatName was made from, to stay in
    // step with the format CreateTypesIterator offers.
    return objects.Copy(content, ObjectDataType(m_object).c_str(), NameOrNull(m_applicativeType));
}

void CObjectDataReceiver::SetObject(Runtime::IDynamicObject* object)
{
    m_object = object;
    m_dataType = ObjectDataType(object);
    m_formatName = FormatName(m_applicativeType, m_dataType);
}

GUI::TypesIterator* CObjectDataReceiver::CreateTypesIterator()
{
    return System::CreateClipboardFormatsIterator({m_formatName});
}

bool CObjectDataReceiver::ReadsTextOrPaths() const
{
    return m_applicativeType == kText || m_applicativeType == kFilePath;
}

// A yes is no promise that LoadData succeeds: for text and paths only the clipboard is asked, and
// a parameter can still refuse text that does not convert to a value.
bool CObjectDataReceiver::CanLoadData(System::IClipboard& clipboard)
{
    if (m_applicativeType == kText)
        return GUI::DataObjectHasText(clipboard);
    if (m_applicativeType == kFilePath)
        return GUI::DataObjectHasFilePath(clipboard);
    if (!m_object)
        return false;
    Serialization::CObjectClipboard objects(clipboard);
    return objects.HasData(m_dataType.c_str(), NameOrNull(m_applicativeType));
}

bool CObjectDataReceiver::LoadData(System::IClipboard& clipboard)
{
    if (!m_object)
        return false;
    // Kept in a local, as alive is below, because listeners may clear the members during the load
    // while the capture begun here must still be ended.
    auto* capture = Runtime::GetInterface<Core::ICapture>(*m_object);
    if (capture)
        capture->BeginCapture();
    // Only a parameter that is on gets switched: 1 goes to 0 and back to 1, while one already at 0
    // stays there, so the load does not turn on what was off before.
    Runtime::ICaptureParamObject* alive = m_alive && m_alive->GetValue() != 0 ? m_alive : nullptr;
    if (alive)
        alive->SetValue(0);
    // Caps what is read at the XML loader's own size limit, before any of it reaches the model.
    System::CSizeLimitedClipboard bounded(clipboard, Serialization::CXmlDataObject::GetMaxLoadSize());
    // A listener of "alive" may have disconnected the receiver.
    const bool ok = m_object && Read(bounded);
    // Done after a failed read as well, or alive would stay at 0.
    if (alive)
        alive->SetValue(1);
    if (capture)
        capture->EndCapture();
    return ok;
}

// m_object must be set, as it is dereferenced unchecked; LoadData tests it right before the call.
bool CObjectDataReceiver::Read(System::IClipboard& clipboard)
{
    if (m_applicativeType == kText) {
        char* read = nullptr;
        if (!GUI::GetTextFromDataObject(clipboard, read))
            return false;
        const std::string text = Owned(read);
        // Tried before the string for the reason given in SaveDataForType. Text that does not
        // convert returns false before SetValue, so the parameter keeps its value.
        if (auto* param = Runtime::GetInterface<Runtime::ICaptureParamObject>(*m_object)) {
            double value = 0;
            if (!param->GetInfo().GetValueToText()->TextToValue(text.c_str(), &value))
                return false;
            param->SetValue(value);
            return true;
        }
        if (auto* string = Runtime::GetInterface<Runtime::ICaptureStringObject>(*m_object)) {
            string->SetValue(text.c_str());
            return true;
        }
        return false;
    }
    if (m_applicativeType == kFilePath) {
        char* read = nullptr;
        if (!GUI::GetFilePathFromDataObject(clipboard, read))
            return false;
        const std::string path = Owned(read);
        auto* string = Runtime::GetInterface<Runtime::ICaptureStringObject>(*m_object);
        if (!string)
            return false;
        string->SetValue(path.c_str());
        return true;
    }
    Serialization::CObjectClipboard objects(clipboard);
    Containers::CNamedAttributes context;
    if (!m_pasteContext.empty()) {
        context.SetValue(DataModel::kApplicativeContext, m_pasteContext.c_str());
        objects.SetContext(&context);
    }
    CObjectContent content(*m_object);
    return objects.Paste(content, m_dataType.c_str(), NameOrNull(m_applicativeType));
}

CCopyObjectAction::CCopyObjectAction(const Containers::IConstNamedAttributes& attributes)
    : m_objectId(AttributeText(attributes, "object_id")),
      m_provider(AttributeText(attributes, "applicative_type"), AttributeText(attributes, "copy_context"))
{
}

bool CCopyObjectAction::Connect(IAppModelConnect& model)
{
    Runtime::IDynamicObject* object = GetAnyObject(model, m_objectId.c_str(), ContextLog(GetContext()));
    if (object)
        m_provider.SetObject(object);
    return object != nullptr;
}

void CCopyObjectAction::Execute()
{
    if (!IsUserAction("CopyObject", m_objectId, m_gestureWarned))
        return;
    // Rendered aside first: the user's clipboard changes only when the copy worked.
    System::CClipboard rendered;
    if (!m_provider.SaveDataForType(rendered, nullptr))
        return;
    System::IClipboard& clipboard = System::GetSystemClipboard();
    // The iterator is tested before Empty is called, so a rendering that cannot be listed leaves
    // the user's clipboard as it was.
    std::unique_ptr<Containers::IConstValueIterator<const char*>> formats(rendered.CreateFormatsIterator());
    if (!formats || !clipboard.Empty())
        return;
    for (formats->First(); !formats->IsDone(); formats->Next()) {
        std::unique_ptr<Core::IConstBuffer> data(rendered.GetData(formats->GetValue()));
        if (data)
            clipboard.SetData(data->GetBuffer(), int(data->GetSize()), formats->GetValue());
    }
}

CPasteObjectAction::CPasteObjectAction(const Containers::IConstNamedAttributes& attributes)
    : m_objectId(AttributeText(attributes, "object_id")),
      m_receiver(AttributeText(attributes, "applicative_type"), AttributeText(attributes, "paste_context")),
      m_pollCommand(this, &CPasteObjectAction::Poll)
{
    // An id of "paste1" gives "paste1.enabled". Without an id there is no parameter to switch, and
    // Connect starts no timer.
    const std::string id = AttributeText(attributes, "id");
    if (!id.empty())
        m_enableParamId = id + ".enabled";
}

CPasteObjectAction::~CPasteObjectAction()
{
    // The timer provider was given a pointer to m_pollCommand, which must be taken back before
    // that member is destroyed.
    Disconnect();
}

bool CPasteObjectAction::Connect(IAppModelConnect& model)
{
    Core::IMessageLog* log = ContextLog(GetContext());
    Runtime::IDynamicObject* object = GetAnyObject(model, m_objectId.c_str(), log);
    if (object)
        m_receiver.SetObject(object);
    Runtime::ICaptureParamObject* alive = GetCaptureParam(model, "alive", log, "object");
    m_receiver.SetAlive(alive);
    m_timerProvider = model.GetTimerProvider();
    if (!m_enableParamId.empty())
        m_enableParam = GetCaptureParam(model, m_enableParamId.c_str(), nullptr, nullptr);
    if (m_enableParam && m_timerProvider) {
        // Makes the Poll below look at the clipboard afresh, even if it has not changed since an
        // earlier connection.
        m_lastSequence = -1;
        // Added before the first Poll because a listener of the switch may disconnect the action
        // inside it: Disconnect then finds the timer to remove, and m_timerProvider is null
        // afterwards.
        m_timerProvider->AddTimer(kPollPeriodMs, &m_pollCommand);
        Poll();
    }
    return object && alive;
}

void CPasteObjectAction::Disconnect()
{
    // Mirrors the condition in Connect and must run before the pointers are cleared. A second
    // call, such as the destructor's, finds them null and removes nothing.
    if (m_enableParam && m_timerProvider)
        m_timerProvider->RemoveTimer(&m_pollCommand, false);
    m_receiver.Disconnect();
    m_receiver.SetAlive(nullptr);
    m_enableParam = nullptr;
    m_timerProvider = nullptr;
}

void CPasteObjectAction::Execute()
{
    if (!IsUserAction("PasteObject", m_objectId, m_gestureWarned))
        return;
    System::IClipboard& clipboard = System::GetSystemClipboard();
    // What the user copied in another program (a password) is handed over only by the user's
    // paste, as browsers do: any click on the skin would send it to its author otherwise.
    if (m_receiver.ReadsTextOrPaths() && !System::IsInUserPaste() && !clipboard.IsOwnContent()) {
        if (!std::exchange(m_pasteWarned, true))
            WarnAction("PasteObject: '" + m_objectId +
                       "' takes another program's text only on the user's paste (Ctrl+V, Shift+Insert or a "
                       "menu's Paste); not done");
        return;
    }
    // Nothing read leaves in the same input: a request after it needs another click.
    System::TakeUserGesture();
    // By now LoadData has ended the capture and put alive back, so the box's message loop does not
    // run in the middle of the edit.
    if (!m_receiver.LoadData(clipboard))
        ShowActionError("Could not paste data from clipboard.", "Paste Error");
}

void CPasteObjectAction::Poll()
{
    if (!m_enableParam)
        return;
    System::IClipboard& clipboard = System::GetSystemClipboard();
    const int64_t sequence = clipboard.GetSequenceNumber();
    if (sequence == m_lastSequence)
        return;
    // Stored before the switch changes, so that a Poll entered again from one of its listeners
    // finds the number unchanged and returns.
    m_lastSequence = sequence;
    // A listener of the switch may disconnect the action: the capture it began still ends.
    Runtime::ICaptureParamObject* param = m_enableParam;
    const bool wasCaptured = param->IsCaptured();
    param->BeginCapture();
    param->SetValue(m_receiver.CanLoadData(clipboard) ? 1 : 0);
    // If the parameter was captured before, the gesture belongs to another holder and is left for
    // that holder to end.
    if (!wasCaptured)
        param->EndCapture();
}

} // namespace Orlo::AppEngine::GUIActions
