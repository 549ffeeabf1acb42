#pragma once

#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/skin_parser.h"
#include "core/char_string.h"
#include "core/message_log.h"
#include "graphics/graphics_base.h"
#include "gui/light_widget_adapter.h"
#include "gui/light_widgets.h"

namespace Orlo::AppEngine {

namespace Private {

// Holds the skin's root light widget, so that it is built before the native part hosting it
// and destroyed after it. The root shows nothing of its own: the window's background.
struct CSkinRootHolder
{
    GUI::LightWidgets::CGraphicsLightWidget root{new Graphics::C2DEmptyGraphics(true, true), 1};
};

} // namespace Private

// The native widget that hosts one skin. A load runs the two passes of the skin parser over a
// skin file or markup: the first only learns which identifiers the document uses, the second
// builds the skin's model (the model elements, with the SKIN element as the model root) and
// sizes the root light widget from the SKIN element's "width" and "height" times the zoom; the
// host's window follows the root's size. The owner's variables and the objects it registers in
// the model (actions the skin refers to by id) are set after UnloadSkin and before each load.
// The skin's visual elements have no builders here: they are passed over (reported as info).
// Errors go to the load report (a message box while show messages is on, a file when a log
// path is set). GUI thread only.
class CGUISkinWidget : private Private::CSkinRootHolder, public GUI::CLightWidgetAdapter
{
public:
    CGUISkinWidget();
    CGUISkinWidget(const CGUISkinWidget&) = delete;
    CGUISkinWidget& operator=(const CGUISkinWidget&) = delete;
    ~CGUISkinWidget() override;

    bool LoadFile(const char* path, double zoom) { return LoadSkin(path, zoom, true); }
    // From a file (source is its path) or from markup text (source is the text).
    bool LoadSkin(const char* source, double zoom, bool fromFile);
    // The zoom is compared first, exactly; then the source, byte for byte.
    bool IsSkinLoaded(const char* source, double zoom) const;
    // Releases and stops the skin, empties its model and forgets what was loaded.
    void UnloadSkin();
    // Started: the model runs; a loaded skin starts when the host's window exists.
    bool IsAlive() const { return m_alive; }

    // A text the skin reads as "$name$" while it loads (a define of the model factory).
    void SetSkinVariable(const char* name, const char* value);
    // The skin's model; its object dictionary takes the objects the owner gives the skin.
    CSkinModel& GetModel() { return m_model; }
    IAppObjectsDictionary& GetObjects() { return m_model.GetObjects(); }

    // Load report settings.
    void SetShowMessages(bool show) { m_showMessages = show; }
    void SetShowWarnings(bool show) { m_showWarnings = show; }
    void SetShowInfo(bool show) { m_showInfo = show; }
    void SetLogFilePath(const char* path) { m_logFilePath = path ? path : ""; }

    // CWidgetEventsTarget: the window's opening starts a loaded skin, its closing releases it.
    bool OnOpen(const GUI::IWindowCreateEvent& event) override;
    void OnClose(const GUI::IEvent& event) override;

private:
    bool PreParsePass(const char* source, bool fromFile);
    bool ParsePass(const char* source, bool fromFile);
    bool RunPass(const char* source, bool fromFile);
    void StartSkin();
    void ReleaseSkin();
    void StopSkin();

    // SKIN and MODEL handlers of the two passes.
    bool PreStartSkin(const Containers::IConstNamedAttributes& attributes);
    bool StartSkinElement(const Containers::IConstNamedAttributes& attributes);
    bool EndSkinElement();
    bool StartModelSection(const Containers::IConstNamedAttributes& attributes);
    bool EndModelSection();

    CoreUtilities::CMemMessageLog m_log;
    CSkinModel m_model;
    CSkinParser m_parser;
    CSkinModelFactory m_factory;
    Core::CCharString m_loadedSource;
    double m_loadedZoom = 0.0;
    double m_zoom = 1.0;
    bool m_alive = false;
    bool m_showMessages = true;
    bool m_showWarnings = true;
    bool m_showInfo = false;
    Core::CCharString m_logFilePath;
};

} // namespace Orlo::AppEngine
