#include "appengine/actions/color_dialog_action.h"

#include <cmath>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/model_view_lookups.h"
#include "core/named_attributes.h"
#include "core/ownership.h"
#include "datamodel/actions.h"
#include "datamodel/param_capture.h"
#include "gui/gui_objects.h"

namespace Orlo::AppEngine::GUIActions {

uint8_t ToColorByte(double value)
{
    // Clamped before any narrowing: a double beyond float's range has no float value.
    if (!(value > 0.0)) // also NaN
        return 0;
    if (value >= 1.0)
        return 255;
    const float scaled = float(value) * 255.0f;
    return scaled >= 255.0f ? 255 : uint8_t(scaled + 0.5f);
}

void CGUIActionContext::Fill(IAppModelConnect& model)
{
    widget = nullptr;
    // The skin host publishes its widget itself under the widget interface (not a holder of it).
    if (Runtime::IDynamicObject* object = GetAnyObject(model, "orloUI.widget", nullptr))
        widget = static_cast<GUI::IWidget*>(object->GetInterface(GUI::kWidgetInterfaceId));
    beginCapture = GetConstAction(model, "gui.BeginCapture", nullptr, "action");
    endCapture = GetConstAction(model, "gui.EndCapture", nullptr, "action");
}

CLaunchColorDialogAction::CLaunchColorDialogAction(const Containers::IConstNamedAttributes& attributes)
    : m_colorId(AttributeText(attributes, "color_id"))
{
}

CLaunchColorDialogAction::~CLaunchColorDialogAction()
{
    Disconnect();
}

bool CLaunchColorDialogAction::Connect(IAppModelConnect& model)
{
    m_guiContext.Fill(model);
    if (m_colorId.empty())
        return false;
    Core::IMessageLog* log = ContextLog(GetContext());
    m_red = GetCaptureParam(model, (m_colorId + ".r").c_str(), log, "writable param");
    m_green = GetCaptureParam(model, (m_colorId + ".g").c_str(), log, "writable param");
    m_blue = GetCaptureParam(model, (m_colorId + ".b").c_str(), log, "writable param");
    return m_red && m_green && m_blue;
}

void CLaunchColorDialogAction::EndDialog()
{
    if (!m_busy)
        return;
    // The dialog counts as cancelled: the parameters get their colour back and their gestures
    // end (before they go, for a Disconnect).
    m_busy = false;
    Write(m_initial);
    for (auto* param : {m_red, m_green, m_blue})
        if (param)
            param->EndCapture();
    if (m_guiContext.endCapture)
        m_guiContext.endCapture->Execute();
    GUI::Dialogs::CColorDialog::EndOpenDialog();
}

void CLaunchColorDialogAction::Disconnect()
{
    DropAnswer();
    m_red = m_green = m_blue = nullptr;
    m_guiContext = {};
    m_busy = false;
}

void CLaunchColorDialogAction::Write(const GUI::Dialogs::CRGBColor& color)
{
    constexpr float kFactor = 1.0f / 255.0f;
    // A listener of one parameter may delete the action, or disconnect or stop it (which restores
    // the colour, and forgets the parameters, perhaps gone with the model): the rest are written
    // only while it lives and the dialog stands, each through the pointer the action holds now.
    const std::shared_ptr<const bool> alive = m_life.Watch();
    const unsigned ticket = TakeTicket();
    Runtime::ICaptureParamObject* CLaunchColorDialogAction::*const params[3] = {
        &CLaunchColorDialogAction::m_red, &CLaunchColorDialogAction::m_green, &CLaunchColorDialogAction::m_blue};
    const uint8_t bytes[3] = {color.red, color.green, color.blue};
    const uint8_t initial[3] = {m_initial.red, m_initial.green, m_initial.blue};
    for (int i = 0; i < 3 && *alive && TakeTicket() == ticket; ++i) {
        Runtime::ICaptureParamObject* param = this->*params[i];
        if (!param)
            continue;
        // A component as it was when the dialog opened is the value it had (0.5, not 128/255).
        const double value = bytes[i] == initial[i] ? m_initialValues[i] : double(float(bytes[i]) * kFactor);
        const double current = param->GetValue();
        if (current == value || (std::isnan(current) && std::isnan(value)))
            continue;
        param->SetValue(value);
    }
}

void CLaunchColorDialogAction::Execute()
{
    if (m_busy || !m_red || !m_green || !m_blue || !IsScopeRunning())
        return;
    CSkinModalScope modal("DisplayColorDialog");
    if (!modal.IsOpen())
        return;
    m_busy = true;
    m_initialValues[0] = m_red->GetValue();
    m_initialValues[1] = m_green->GetValue();
    m_initialValues[2] = m_blue->GetValue();
    m_initial = {ToColorByte(m_initialValues[0]), ToColorByte(m_initialValues[1]), ToColorByte(m_initialValues[2])};
    {
        // The skin's gesture begins on its clock; only the dialog is the plug-in's.
        const CSkinModalScope::CSkinStep skins(modal);
        if (m_guiContext.beginCapture)
            m_guiContext.beginCapture->Execute();
        for (auto* param : {m_red, m_green, m_blue})
            param->BeginCapture();
    }
    GUI::Dialogs::CColorDialog dialog;
    dialog.SetInitialColor(&m_initial);
    const std::shared_ptr<const bool> alive = m_life.Watch();
    const unsigned ticket = TakeTicket();
    dialog.Show(m_guiContext.widget ? m_guiContext.widget->GetParentWindow() : nullptr, &m_callback);
    modal.Close();
    // A Disconnect or a stop of the scope under the dialog (or the action's deletion) already
    // restored the colour and ended the gestures.
    if (!*alive || !m_busy || !AnswerStands(ticket))
        return;
    for (auto* param : {m_red, m_green, m_blue})
        if (param)
            param->EndCapture();
    if (m_guiContext.endCapture)
        m_guiContext.endCapture->Execute();
    m_busy = false;
}

} // namespace Orlo::AppEngine::GUIActions
