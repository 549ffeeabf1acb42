/*
 * Shows message boxes for a skin, opens web addresses, documents and folders through the desktop,
 * and converts sizes between logical and physical pixels. The open actions take the user's gesture
 * first, then narrow down what may be opened and ask the file gate about local paths, before all
 * of them end in the same opener. A box runs a message loop in which its action can be
 * disconnected or deleted, so the code after it first checks a life token and a ticket taken
 * beforehand. The box function, the opener and the permission to start programs are process-wide
 * settings shared by the actions.
 */
#include "appengine/actions/shell_actions.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/model_triggers.h"
#include "appengine/model/model_view_lookups.h"
#include "appengine/skin/attribute_readers.h"
#include "core/message_log.h"
#include "core/named_attributes.h"
#include "core/output_budget.h"
#include "datamodel/actions.h"
#include "gui/controls/template_message_box.h"
#include "gui/gui_objects.h"
#include "gui/window_layer.h"
#include "system/folder_access.h"
#include "system/shell.h"

namespace Orlo::AppEngine::GUIActions {

namespace {

// While these two are null, the built-in box and the system's opener are used.
MessageBoxFunction g_messageBox = nullptr;
ShellOpener g_opener = nullptr;
// Off until SetAllowPrograms turns it on. It concerns only a program named in the "application"
// attribute.
bool g_allowPrograms = false;

// The top-level window of the given one or of the widget: a box without an owner goes behind the
// host at its next click.
Win32::HWND OwnerWindow(Win32::HWND window, const GUI::IWidget* widget)
{
    // A given window wins over the widget's. With neither, the box has no owner.
    if (!window && widget)
        window = widget->GetNativeHandle();
    return window ? GUI::GetTopLevelWindow(window) : nullptr;
}

// Without the desktop's opener (no xdg-open) a click would show nothing: the user is told what
// would have opened and where it is.
void Open(const char* document, const char* program, const char* what, Win32::HWND owner)
{
    if ((g_opener ? g_opener : &System::ShellOpen)(document, program))
        return;
    // Asks for the command line again only to name the program that was tried; when none can be
    // built, the text says "xdg-open".
    std::vector<std::string> argv;
    const std::string opener =
        System::GetShellOpenArguments(document, program, argv) && !argv.empty() ? argv[0] : "xdg-open";
    const std::string text = std::string(what) + " could not be opened: no program that opens it (" + opener +
                             ") was found.\nIt is here:\n" + document;
    // The request only points at its texts, so the text built above has to live until the box
    // returns.
    GUI::CMessageBoxRequest request;
    request.parent = owner;
    request.text = text.c_str();
    request.title = "Open";
    request.style = 3;
    (g_messageBox ? g_messageBox : &GUI::ShowMessageBoxWithButtons)(request);
}

// "scheme:" at the start of a text that is not a web or mail address ("file:", "javascript:").
bool HasScheme(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    // A character that a scheme cannot contain makes the text a path: in "my/notes:1" the slash
    // ends the test.
    for (size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// The comparison is case-sensitive. The length test comes first, since a shorter text would make
// the start position wrap around.
bool EndsWith(const std::string& text, const char* end)
{
    const size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// An existing folder, or an existing file that is neither executable nor a desktop launcher.
bool IsSafeDocument(const std::string& path)
{
    // stat follows links, so the kind and the mode bits are those of the file a link leads to.
    struct stat info
    {
    };
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
        return true;
    // 0111 covers the execute bits of owner, group and others; any one of them is enough to
    // refuse. Devices, pipes and sockets fail the regular file test.
    if (!S_ISREG(info.st_mode) || (info.st_mode & 0111) != 0 || EndsWith(path, ".desktop"))
        return false;
    // A link's own name says nothing: the file it leads to must not be a launcher either.
    const std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr), &std::free);
    // A path that realpath cannot resolve is refused as well.
    return target && !EndsWith(target.get(), ".desktop");
}

// Turns a missing string object and a null value into an empty text, so callers need only test for
// empty.
std::string StringValue(Runtime::IConstCaptureStringObject* string)
{
    const char* value = string ? string->GetValue() : nullptr;
    return value ? value : "";
}

Core::CCharString Normalized(const std::string& path)
{
    return Core::CCharString(NormalizedActionPath(path).c_str());
}

// Gives the index in the table, which is the style number the box takes: "error" is 2. An absent
// or unknown text gives 1, the same as "info".
int StyleFromText(const char* text)
{
    if (!text)
        return 1;
    static constexpr const char* kStyles[] = {"none", "info", "error", "warning"};
    for (int style = 0; style < 4; ++style)
        if (std::strcmp(text, kStyles[style]) == 0)
            return style;
    return 1;
}

// -1 stands for no button, and the caller relies on it: a box that times out then runs no action.
int ButtonFromText(const char* text)
{
    if (!text)
        return -1;
    static constexpr const char* kButtons[] = {"button0", "button1", "button2", "button3"};
    for (int button = 0; button < 4; ++button)
        if (std::strcmp(text, kButtons[button]) == 0)
            return button;
    return -1;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundAway(double value)
{
    // The tests work on the double, because converting one outside the int range is undefined. The
    // first is negated so that a NaN, which fails every comparison, also ends at the minimum.
    const double rounded = value >= 0 ? value + 0.5 : value - 0.5;
    // Saturates: a size near the int range times a factor has no int value.
    if (!(rounded > -2147483648.0))
        return std::numeric_limits<int>::min();
    if (rounded >= 2147483647.0)
        return std::numeric_limits<int>::max();
    return int(rounded);
}

// The window's factor when a conversion applies, else 1.
double ConversionFactor(Win32::HWND window)
{
    if (!GUI::IsDpiAware())
        return 1.0;
    // 96 DPI is a factor of 1, so a window at 144 DPI gives 1.5. A DPI of 0 falls back to 1, which
    // keeps ToLogicalSize from dividing by zero.
    const double factor = GUI::GetWindowDpi(window) * (1.0 / 96.0);
    return factor > 0 ? factor : 1.0;
}

} // namespace

// Returns the previous function, so a caller can put it back later; null restores the built-in
// box.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function)
{
    return std::exchange(g_messageBox, function);
}

ShellOpener SetShellOpener(ShellOpener opener)
{
    return std::exchange(g_opener, opener);
}

// --- message box ---

CShowMessageBoxAction::CShowMessageBoxAction(const Containers::IConstNamedAttributes& attributes)
    : m_title(AttributeText(attributes, "title")), m_message(AttributeText(attributes, "message")),
      m_style(StyleFromText(attributes.GetValue("style"))), m_timeout(GetInt(attributes, "timeout", -1)),
      m_closeButton(ButtonFromText(attributes.GetValue("close_button"))),
      m_resultParamId(AttributeText(attributes, "result_param_id"))
{
    // Buttons have to be numbered without a gap. With "button0" and "button2" given, the loop
    // stops at 1 and the box has one button.
    for (int i = 0; i < 4; ++i) {
        const std::string name = "button" + std::to_string(i);
        const char* text = attributes.GetValue(name.c_str());
        if (!text)
            break;
        m_buttonTexts[i] = text;
        m_buttonActionIds[i] = AttributeText(attributes, (name + "_action_id").c_str());
        m_buttonCount = i + 1;
    }
}

bool CShowMessageBoxAction::Connect(IAppModelConnect& model)
{
    // Starts from nothing, so that a second Connect keeps no pointer from an earlier model and
    // lets no answer of an open box stand.
    Disconnect();
    Core::IMessageLog* log = ContextLog(GetContext());
    m_widget = GetSkinWidget(model);
    bool ok = true;
    for (int i = 0; i < m_buttonCount; ++i) {
        if (m_buttonActionIds[i].empty())
            continue;
        // A button without an action id is allowed and only closes the box. An id that is not
        // found makes Connect return false, but the remaining ones are still looked up.
        m_buttonActions[i] = GetConstAction(model, m_buttonActionIds[i].c_str(), log, "action");
        ok = ok && m_buttonActions[i];
    }
    if (!m_resultParamId.empty()) {
        m_resultParam = GetCaptureParam(model, m_resultParamId.c_str(), log, "writable parameter");
        ok = ok && m_resultParam;
    }
    return ok;
}

void CShowMessageBoxAction::Disconnect()
{
    // Invalidates the ticket of a box that is still showing, so Execute stops after it instead of
    // using the pointers cleared below.
    DropAnswer();
    for (auto*& action : m_buttonActions)
        action = nullptr;
    m_resultParam = nullptr;
    m_widget = nullptr;
}

void CShowMessageBoxAction::Execute()
{
    // Re-entered from the box's message loop: one box at a time, so that a disconnect closes it.
    if (m_showing || !IsScopeRunning())
        return;
    // When the scope refuses, no box is shown, no action runs and the result parameter keeps its
    // value.
    CSkinModalScope modal("DisplayMessageBox");
    if (!modal.IsOpen())
        return;
    GUI::CMessageBoxRequest request;
    request.parent = OwnerWindow(nullptr, m_widget);
    request.text = m_message.c_str();
    request.title = m_title.c_str();
    request.buttonCount = m_buttonCount;
    for (int i = 0; i < m_buttonCount; ++i)
        request.buttons[i] = m_buttonTexts[i].c_str();
    request.timeoutSeconds = m_timeout;
    request.style = m_style;
    request.closer = &m_boxCloser;
    // Both are taken before the loop starts. The watch is a local that outlives the action, and
    // the ticket shows whether a disconnect or stop happened meanwhile.
    const std::shared_ptr<const bool> alive = m_life.Watch();
    const unsigned ticket = TakeTicket();
    m_showing = true;
    int answer = (g_messageBox ? g_messageBox : &GUI::ShowMessageBoxWithButtons)(request);
    // The scope is on the stack, so it can be closed before the life test. It is told whether a
    // button was pressed.
    modal.Close(answer >= 0 && answer <= 3);
    if (!*alive)
        return; // deleted under the box
    // Reset before the ticket is tested, so an action disconnected under its box can show one
    // again after the next Connect.
    m_showing = false;
    if (!AnswerStands(ticket))
        return; // disconnected or stopped under the box
    // A button of the box answers only to the user's click or key in the box: a gesture of its
    // own for the button's action (the click that opened the box ended with the box's loop). A
    // time-out or a closer is none.
    const bool pressed = answer >= 0 && answer <= 3;
    // A box that ended without a press counts as its "close_button". With "button1" the result is
    // 1 and that button's action runs, but without a gesture; without the attribute the result is
    // -1 and no action runs.
    if (!pressed)
        answer = m_closeButton;
    // The box ran a message loop: whatever it disconnected is null now.
    if (m_resultParam)
        SetParamInCapture(*m_resultParam, answer);
    // The pointer is read again after the result was set, since listeners of that parameter may
    // have disconnected the action.
    if (answer >= 0 && answer < m_buttonCount && m_buttonActions[answer]) {
        const System::CUserGestureScope press(pressed, &GUI::GetInputDispatchSerial);
        m_buttonActions[answer]->Execute();
    }
}

// --- URL ---

COpenURLAction::COpenURLAction(const Containers::IConstNamedAttributes& attributes)
    : m_url(AttributeText(attributes, "url")), m_application(AttributeText(attributes, "application")),
      m_urlStringId(AttributeText(attributes, "url_string_id")),
      m_applicationStringId(AttributeText(attributes, "application_string_id")),
      m_rootPathIndexParamId(AttributeText(attributes, "root_path_index_param_id"))
{
    // Several folders can be given, separated by ';'. They apply to local paths only, not to web
    // or mail addresses.
    m_rootPaths.AddFolders(AttributeText(attributes, "root_path").c_str(), ';');
}

void COpenURLAction::SetAllowPrograms(bool allow)
{
    g_allowPrograms = allow;
}

bool COpenURLAction::GetAllowPrograms()
{
    return g_allowPrograms;
}

bool COpenURLAction::Connect(IAppModelConnect& model)
{
    Core::IMessageLog* log = ContextLog(GetContext());
    // A string that is not found is logged and leaves the pointer null, so Execute falls back to
    // the fixed "url". That is why Connect returns true all the same.
    if (!m_urlStringId.empty())
        m_urlString = GetConstCaptureString(model, m_urlStringId.c_str(), log, "string");
    if (!m_applicationStringId.empty())
        m_applicationString = GetConstCaptureString(model, m_applicationStringId.c_str(), log, "string");
    if (!m_rootPathIndexParamId.empty())
        m_rootPathIndexParam = GetConstCaptureParam(model, m_rootPathIndexParamId.c_str(), log, "parameter");
    m_gate = model.GetFileGate();
    m_widget = GetSkinWidget(model);
    return true;
}

void COpenURLAction::Disconnect()
{
    m_widget = nullptr;
    m_urlString = nullptr;
    m_applicationString = nullptr;
    m_rootPathIndexParam = nullptr;
    m_gate = nullptr;
}

void COpenURLAction::Execute()
{
    // A connected string replaces the fixed "url" even when it is empty.
    std::string document = m_urlString ? StringValue(m_urlString) : m_url;
    // A string that presets and scripts can change must never choose a program.
    if (!StringValue(m_applicationString).empty()) {
        WarnAction(m_gate, "OpenUrl: a program named by a string is not started ('" +
                               CoreUtilities::ShortenQuoted(StringValue(m_applicationString)) + "')");
        return;
    }
    // Tested before the gesture is taken, so an action with nothing to open leaves the click to
    // others.
    if (document.empty() && m_application.empty())
        return;
    // A skin's timer or load must not send data out through the desktop's opener; one click
    // opens one. One warning per action: a timer would repeat it at its rate.
    if (!System::TakeUserGesture()) {
        // The exchange returns the old flag and sets it in one step: the first refusal warns,
        // later ones are silent.
        if (!std::exchange(m_gestureWarned, true))
            WarnAction(m_gate, "OpenUrl: '" + CoreUtilities::ShortenQuoted(document) +
                                   "' is opened only on a click or key press; not opened");
        return;
    }
    // Built from the attribute alone; the string form was refused above. "explorer.exe" needs no
    // permission, any other name does.
    const std::string program = Normalized(m_application).GetString();
    if (!program.empty() && program != "explorer.exe" && !g_allowPrograms) {
        WarnAction(m_gate, "OpenUrl: starting programs is not allowed ('" + CoreUtilities::ShortenQuoted(program) + "')");
        return;
    }
    if (!COpenUrlFunctionWrapperCommand::IsOpenableUrl(document.c_str())) {
        if (HasScheme(document)) {
            WarnAction(m_gate, "OpenUrl: '" + CoreUtilities::ShortenQuoted(document) +
                                   "' is not a web or mail address; not opened");
            return;
        }
        // From here on the resolved path is the one that is checked, shown in warnings and opened,
        // so the checks and the opener see the same text.
        Core::CCharString path = Normalized(document);
        if (!m_rootPaths.IsEmpty())
            m_rootPaths.ResolvePath(path, true,
                                    m_rootPathIndexParam ? ToIndex(m_rootPathIndexParam->GetValue()) : -1);
        document = path.GetString();
        // Covers what the file is, while the gate below covers where it is; both have to agree.
        if (!IsSafeDocument(document)) {
            WarnAction(m_gate, "OpenUrl: '" + CoreUtilities::ShortenQuoted(document) +
                                   "' is not an existing document; not opened");
            return;
        }
        if (!CheckActionPath(m_gate, "OpenUrl", document, System::EFileAccess::kRead))
            return;
    }
    // The box, when one shows, runs a loop that may delete this action: nothing follows it.
    Open(document.c_str(), program.empty() ? nullptr : program.c_str(),
         !COpenUrlFunctionWrapperCommand::IsOpenableUrl(document.c_str()) ? "The document"
         : strncasecmp(document.c_str(), "mailto:", 7) == 0               ? "The mail address"
                                                                          : "The web page",
         OwnerWindow(nullptr, m_widget));
}

// --- directory ---

COpenDirectoryAction::COpenDirectoryAction(const Containers::IConstNamedAttributes& attributes)
    : m_url(AttributeText(attributes, "url")), m_urlStringId(AttributeText(attributes, "url_string_id"))
{
    m_rootPaths.AddFolders(AttributeText(attributes, "root_path").c_str(), ';');
}

bool COpenDirectoryAction::Connect(IAppModelConnect& model)
{
    m_gate = model.GetFileGate();
    m_widget = GetSkinWidget(model);
    if (!m_urlStringId.empty())
        m_urlString = GetConstCaptureString(model, m_urlStringId.c_str(), ContextLog(GetContext()), "string");
    return true;
}

void COpenDirectoryAction::Execute()
{
    // Resolved before the gesture is taken, so that an empty folder ends the run without using up
    // the click.
    Core::CCharString folder = Normalized(m_urlString ? StringValue(m_urlString) : m_url);
    if (!m_rootPaths.IsEmpty())
        m_rootPaths.ResolvePath(folder, true, -1);
    if (folder.IsEmpty())
        return;
    if (!System::TakeUserGesture()) {
        if (!std::exchange(m_gestureWarned, true))
            WarnAction(m_gate, "OpenDirectory: '" + CoreUtilities::ShortenQuoted(folder.GetString()) +
                                   "' is opened only on a click or key press; not opened");
        return;
    }
    // A path to a file, or to something that does not exist, opens the folder holding it:
    // "/a/b.txt" gives "/a". It goes up one level only, and the next test refuses the result if
    // that is no folder either.
    if (!System::IsFolder(folder.GetString()))
        System::RemoveLastPathComponent(folder);
    if (!System::IsFolder(folder.GetString())) {
        WarnAction(m_gate, "OpenDirectory: '" + CoreUtilities::ShortenQuoted(folder.GetString()) +
                               "' is not an existing folder; not opened");
        return;
    }
    // Asked last, about the folder that will really be opened and not the path it came from.
    if (!CheckActionPath(m_gate, "OpenDirectory", folder.GetString(), System::EFileAccess::kRead))
        return;
    Open(folder.GetString(), nullptr, "The folder", OwnerWindow(m_ownerWindow, m_widget));
}

// --- DPI ---

Core::C2DPoint ToPhysicalPoint(Win32::HWND window, const Core::C2DPoint& point)
{
    // A factor of exactly 1 returns the input untouched, which also skips the rounding and its
    // saturation.
    const double factor = ConversionFactor(window);
    if (factor == 1.0)
        return point;
    // Each coordinate is rounded on its own: at a factor of 1.5, x 101 becomes 151.5 and then 152,
    // and -101 becomes -152.
    return {RoundAway(point.x * factor), RoundAway(point.y * factor)};
}

Core::C2DSize ToPhysicalSize(Win32::HWND window, const Core::C2DSize& size)
{
    const double factor = ConversionFactor(window);
    if (factor == 1.0)
        return size;
    return {RoundAway(size.width * factor), RoundAway(size.height * factor)};
}

Core::C2DSize ToLogicalSize(Win32::HWND window, const Core::C2DSize& size)
{
    const double factor = ConversionFactor(window);
    if (factor == 1.0)
        return size;
    // Divides by the factor that ToPhysicalSize multiplies with. At 1.5 a width of 101 goes to
    // 152, and 152 / 1.5 = 101.33 comes back as 101.
    return {RoundAway(size.width / factor), RoundAway(size.height / factor)};
}

} // namespace Orlo::AppEngine::GUIActions
