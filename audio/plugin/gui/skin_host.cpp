#include <new>

#include "appengine/ui/skin_widget.h"
#include "audio/plugin/gui/skin_host.h"
#include "gui/window_layer.h"
#include "win32/window.h"

namespace Orlo::Audio::Plugin {

namespace {

// The skin engine's host widget behind the GUI object's operations.
class CSkinWidgetHost final : public IPluginSkinHost
{
public:
    CSkinWidgetHost()
    {
        // A load report is a modal message box: the GUI object shows failures itself, when no
        // host call waits on the stack.
        m_widget.SetShowMessages(false);
    }

    bool LoadFile(const char* path, double scale) override
    {
        return m_widget.LoadFile(path, WidgetZoom(scale));
    }
    bool IsSkinLoaded(const char* path, double scale) const override
    {
        return m_widget.IsSkinLoaded(path, WidgetZoom(scale));
    }
    void UnloadSkin() override { m_widget.UnloadSkin(); }
    void SetSkinVariable(const char* name, const char* value) override
    {
        m_widget.SetSkinVariable(name, value);
    }
    void SetHostScaled(bool hostScaled) override { m_hostScaled = hostScaled; }

    bool CreateNativeWindow(void* parent) override
    {
        return parent && m_widget.CreateChildWindow(static_cast<Win32::HWND>(parent), true, true, 0);
    }
    void DestroyNativeWindow() override { m_widget.DestroyNativeWindow(); }
    void* GetNativeWindow() const override { return m_widget.GetNativeHandle(); }
    void SetParentWindow(void* parent) override
    {
        if (Win32::HWND window = m_widget.GetNativeHandle())
            Win32::SetParent(window, static_cast<Win32::HWND>(parent));
    }
    void GetWindowSize(int& width, int& height) const override
    {
        Win32::HWND window = m_widget.GetNativeHandle();
        const Core::C2DSize size = window ? GUI::GetWindowSizeInPixels(window) : Core::C2DSize();
        width = size.width;
        height = size.height;
    }
    void SetPosition(int x, int y) override { m_widget.SetPosition(Core::C2DPoint(x, y)); }
    void SetSize(int width, int height) override { m_widget.SetSize(Core::C2DSize(width, height)); }
    void SetVisible(bool visible) override { m_widget.SetVisible(visible); }
    bool IsVisible() const override { return m_widget.IsVisible(); }
    void BringToFront() override { m_widget.BringToFront(); }
    Core::IEventProvider* GetSizeChangedEvent() override { return m_widget.GetSizeChangedEvent(); }
    System::IThreadInvoker* GetThreadInvoker() override { return m_widget.GetThreadInvoker(); }
    System::ITimerProvider* GetTimerProvider() override { return m_widget.GetTimerProvider(); }

private:
    // The layer scales the widget's units by its own scale (the display's, or the user's
    // setting); a host's scale takes its place.
    double WidgetZoom(double scale) const
    {
        if (!m_hostScaled || !GUI::IsDpiAware())
            return scale;
        const double layerScale = Win32::GetDpiForSystem() / 96.0;
        return layerScale > 0.0 ? scale / layerScale : scale;
    }

    AppEngine::CGUISkinWidget m_widget;
    bool m_hostScaled = false;
};

} // namespace

std::unique_ptr<IPluginSkinHost> CreateSkinWidgetHost()
{
    return std::make_unique<CSkinWidgetHost>();
}

} // namespace Orlo::Audio::Plugin
