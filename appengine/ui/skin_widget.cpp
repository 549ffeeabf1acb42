#include "appengine/ui/skin_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "appengine/skin/load_report.h"
#include "gui/gui_utilities.h"

namespace Orlo::AppEngine {

CGUISkinWidget::CGUISkinWidget()
    : GUI::CLightWidgetAdapter(&root, 0), m_model(GetTimerProvider(), GetThreadInvoker(), nullptr, &m_log),
      m_parser(&m_log), m_factory(&m_log, &m_parser, &m_model, nullptr)
{
}

CGUISkinWidget::~CGUISkinWidget()
{
    // The window's closing reaches the skin: it must go while the skin's parts still live.
    DestroyNativeWindow();
    StopSkin();
}

bool CGUISkinWidget::LoadSkin(const char* source, double zoom, bool fromFile)
{
    // The caller may pass the loaded source itself.
    const Core::CCharString wanted(source ? source : "");
    m_loadedSource = "";
    m_loadedZoom = 0.0;
    m_zoom = zoom;
    bool result = source && PreParsePass(wanted.GetString(), fromFile) && ParsePass(wanted.GetString(), fromFile);
    if (!result)
        m_log.Log(0, "Fatal error: skin loading failed", 0);
    result = result && m_log.GetCount(0) == 0;
    m_model.SetEnabled(true);
    const char* reportedPath = fromFile ? wanted.GetString() : nullptr;
    if (m_showMessages)
        ShowLoadReport(m_log, GetNativeHandle() ? GUI::GetTopLevelWindow(*this) : nullptr, m_showWarnings,
                       m_showInfo, reportedPath);
    if (!m_logFilePath.IsEmpty())
        WriteLoadReport(m_log, m_logFilePath.GetString(), m_showWarnings, m_showInfo, reportedPath);
    m_log.Clear();
    m_parser.Reset();
    m_factory.Reset();
    if (result) {
        m_loadedZoom = zoom;
        m_loadedSource = wanted;
        if (GetNativeHandle())
            StartSkin();
    } else {
        StopSkin();
    }
    return result;
}

bool CGUISkinWidget::IsSkinLoaded(const char* source, double zoom) const
{
    return zoom == m_loadedZoom && m_loadedZoom != 0.0 && source && m_loadedSource == source;
}

void CGUISkinWidget::UnloadSkin()
{
    ReleaseSkin();
    StopSkin();
    m_loadedSource = "";
    m_loadedZoom = 0.0;
}

void CGUISkinWidget::SetSkinVariable(const char* name, const char* value)
{
    if (name)
        m_factory.SetDefine(name, value ? value : "");
}

bool CGUISkinWidget::OnOpen(const GUI::IWindowCreateEvent& event)
{
    const bool accepted = GUI::CLightWidgetAdapter::OnOpen(event);
    if (accepted && m_loadedZoom != 0.0)
        StartSkin();
    return accepted;
}

void CGUISkinWidget::OnClose(const GUI::IEvent& event)
{
    ReleaseSkin();
    GUI::CLightWidgetAdapter::OnClose(event);
}

bool CGUISkinWidget::PreParsePass(const char* source, bool fromFile)
{
    m_parser.Reset();
    m_parser.SetRootElementName("SKIN");
    m_log.Log(2, fromFile ? "Pre-Parsing the model..." : "Pre-Parsing the skin...", 0);
    m_factory.RegisterPreParseHandlers();
    // In a skin the SKIN element is the model root; MODEL only groups model elements.
    m_parser.AddStartHandler("SKIN", this, &CGUISkinWidget::PreStartSkin);
    m_parser.AddStartHandler("MODEL", this, &CGUISkinWidget::StartModelSection);
    return RunPass(source, fromFile);
}

bool CGUISkinWidget::ParsePass(const char* source, bool fromFile)
{
    m_log.Log(2, fromFile ? "Parsing the skin..." : "Parsing the string...", 0);
    m_parser.Reset();
    m_parser.SetRootElementName("SKIN");
    m_factory.RegisterParseHandlers();
    m_parser.AddStartHandler("SKIN", this, &CGUISkinWidget::StartSkinElement);
    m_parser.AddEndHandler("SKIN", this, &CGUISkinWidget::EndSkinElement);
    m_parser.AddStartHandler("MODEL", this, &CGUISkinWidget::StartModelSection);
    m_parser.AddEndHandler("MODEL", this, &CGUISkinWidget::EndModelSection);
    return RunPass(source, fromFile);
}

bool CGUISkinWidget::RunPass(const char* source, bool fromFile)
{
    m_factory.ExportDefinesToParser();
    return fromFile ? m_parser.ParseFile(source) : m_parser.ParseString(source);
}

void CGUISkinWidget::StartSkin()
{
    if (m_alive)
        return;
    m_model.SetEnabled(true);
    m_alive = true;
}

void CGUISkinWidget::ReleaseSkin()
{
    if (!m_alive)
        return;
    m_alive = false;
    m_model.SetEnabled(false);
}

void CGUISkinWidget::StopSkin()
{
    m_alive = false;
    m_model.Clear();
}

bool CGUISkinWidget::PreStartSkin(const Containers::IConstNamedAttributes& attributes)
{
    char scale[64];
    std::snprintf(scale, sizeof scale, "%.20g", m_zoom);
    m_parser.SetVariable("PIXEL_SCALE_FACTOR", scale);
    if (const char* id = attributes.GetValue("id"))
        m_model.SetName(id);
    return true;
}

bool CGUISkinWidget::StartSkinElement(const Containers::IConstNamedAttributes& attributes)
{
    bool result = m_factory.StartModel(attributes, false);
    // The skin's size: "width" and "height" at scale 1, times the element's scaling and the zoom.
    double scaling = 1.0, width = -1.0, height = -1.0;
    result = m_parser.ReadDoubleOrFormula(attributes, "scaling", scaling) && result;
    result = m_parser.ReadDoubleOrFormula(attributes, "width", width) && result;
    result = m_parser.ReadDoubleOrFormula(attributes, "height", height) && result;
    scaling *= m_zoom;
    Core::C2DSize size = root.GetSize();
    if (width != -1.0 && std::isfinite(width * scaling) && width >= 0.0)
        size.width = int(std::lround(std::min(width * scaling, 1e6)));
    if (height != -1.0 && std::isfinite(height * scaling) && height >= 0.0)
        size.height = int(std::lround(std::min(height * scaling, 1e6)));
    root.SetSize(size);
    return result;
}

bool CGUISkinWidget::EndSkinElement()
{
    return m_factory.BuildModel();
}

bool CGUISkinWidget::StartModelSection(const Containers::IConstNamedAttributes&)
{
    return true;
}

bool CGUISkinWidget::EndModelSection()
{
    return true;
}

} // namespace Orlo::AppEngine
