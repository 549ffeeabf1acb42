#pragma once

#include <string>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/custom_actions.h"
#include "core/object_dictionary.h"
#include "gui/dialogs/color_dialog.h"

namespace Orlo::DataModel::Objects {
class IConstAction;
} // namespace Orlo::DataModel::Objects

namespace Orlo::GUI {
class IWidget;
} // namespace Orlo::GUI

// "DisplayColorDialog": the colour dialog on the parameters "<color_id>.r", ".g" and ".b" (0 to
// 1), written live while the user picks, as one edit gesture; a cancel restores the colour.
// Window thread only.
namespace Orlo::AppEngine::GUIActions {

// What the colour action needs of the skin's GUI: the top widget (the dialog's parent) and the
// model's "gui.BeginCapture" and "gui.EndCapture" actions. Each may be null.
struct CGUIActionContext
{
    GUI::IWidget* widget = nullptr;
    DataModel::Objects::IConstAction* beginCapture = nullptr;
    DataModel::Objects::IConstAction* endCapture = nullptr;

    void Fill(IAppModelConnect& model);
};

// A cancel, and a component the user left as it was, give each parameter back the very value it
// had (not its colour byte's); a parameter already holding it is not written. Its scope stopping
// ends an open dialog as a cancel does (CDialogAction).
class CLaunchColorDialogAction final : public CDialogAction
{
public:
    explicit CLaunchColorDialogAction(const Containers::IConstNamedAttributes& attributes);
    // An open dialog ends first, as cancelled.
    ~CLaunchColorDialogAction() override;

    bool Connect(IAppModelConnect& model) override;
    // While the dialog is open the colour is restored first and the dialog ends, as cancelled.
    void Disconnect() override;
    // Ignored while the dialog is open.
    void Execute() override;

private:
    class CColorCallback final : public GUI::Dialogs::IColorDialogCallback
    {
    public:
        explicit CColorCallback(CLaunchColorDialogAction& action) : m_action(action) {}
        void OnColor(const GUI::Dialogs::CRGBColor& color) override { m_action.Write(color); }

    private:
        CLaunchColorDialogAction& m_action;
    };

    void Write(const GUI::Dialogs::CRGBColor& color);
    // CDialogAction: the colour is restored and the gestures end; the parameters stay connected.
    void EndDialog() override;

    std::string m_colorId;
    Runtime::ICaptureParamObject* m_red = nullptr;
    Runtime::ICaptureParamObject* m_green = nullptr;
    Runtime::ICaptureParamObject* m_blue = nullptr;
    CGUIActionContext m_guiContext;
    bool m_busy = false;
    GUI::Dialogs::CRGBColor m_initial;
    double m_initialValues[3] = {}; // red, green, blue as they were when the dialog opened
    CColorCallback m_callback{*this};
    CLifeToken m_life;
};

// A parameter value (0 to 1) as a colour byte: clamped, rounded; NaN gives 0.
uint8_t ToColorByte(double value);

using CLaunchColorDialogActionFactory = TObjectActionFactory<CLaunchColorDialogAction>;

} // namespace Orlo::AppEngine::GUIActions
