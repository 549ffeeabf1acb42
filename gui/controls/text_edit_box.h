#pragma once

#include <string>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/scope_tree.h"
#include "core/value_holders.h"
#include "datamodel/text_controls.h"
#include "graphics/drawing_values.h"
#include "gui/controls/native_control.h"
#include "gui/widget.h"

namespace Orlo::GUI::Widgets {

// The single-line system edit box kept in step with a captured text value: the box shows the
// value, and typing writes it back on every change (commit on type) or on Enter and focus loss.
// Focus in the box is one edit gesture on the value (Enter ends it and opens the next). A stop of
// the scope the box was built in (its skin item retired) drops what is typed, ends the gesture and
// gives the focus away. The value is borrowed and must outlive the box. Window thread only.
class CTextEditBoxBase : public CWidget, private Core::CScopeMember
{
public:
    explicit CTextEditBoxBase(DataModel::TICaptureValue<const char*>& value);
    ~CTextEditBoxBase() override;

    // The window's text in UTF-8, valid until the next call.
    const char* GetText();
    // Shows a text without touching the value.
    void SetDisplayedText(const char* utf8);
    void SelectAll();

    void SetTextColor(const Core::CColor& color);
    void SetBackgroundColor(const Core::CColor& color);
    void SetTextBackgroundColor(const Core::CColor& color);
    void SetCommitOnType(bool commitOnType) { m_commitOnType = commitOnType; }
    bool GetCommitOnType() const { return m_commitOnType; }
    // While the box has no focus, a text wider than the box shows with "..." in place of its
    // middle, so that a path keeps its start and its file name; with the focus it shows whole.
    // The value is never the shortened text.
    void SetPathEllipsis(bool pathEllipsis);
    // Takes effect when the window is next created.
    void SetBorder(bool border) { m_border = border; }
    void SetFont(const Graphics::IFont& font) { m_font.SetFont(font, GetNativeHandle()); }
    Graphics::IFont& GetFont() { return m_font.GetFont(GetNativeHandle()); }
    DataModel::TICaptureValue<const char*>& GetValue() { return m_value; }
    // Notified after the user pressed Enter.
    Core::IEventProvider& GetEnterEvent() { return m_enterEvent; }

    bool CreateInWidget(IWidget& parent) override;
    void WindowProc(INativeEvent& event) override;
    // Also shows the value's text when the window's differs.
    void InvalidateAll() override;

private:
    void Commit();
    void BeginGesture();
    void EndGesture();
    void DeleteBrush();
    // CScopeMember
    void OnScopeSuspend() override;
    void OnScopeResume() override {}
    // The value as the box shows it now: shortened in the middle when it must be.
    std::string ShownText(const char* value);
    bool FitsWidth(const std::u16string& text, int width);

    DataModel::TICaptureValue<const char*>& m_value;
    Core::TCommand<CTextEditBoxBase> m_valueChanged{this, &CTextEditBoxBase::InvalidateAll};
    std::string m_textBuffer;
    bool m_syncing = false;
    bool m_commitOnType = true;
    bool m_dirty = false;
    Core::CEventProvider m_enterEvent;
    Core::CColor m_textColor;
    Core::CColor m_backgroundColor;
    Core::CColor m_textBackgroundColor;
    Win32::HBRUSH m_backgroundBrush = nullptr;
    CNativeControlFont m_font;
    bool m_border = true;
    bool m_pathEllipsis = false;
    bool m_focused = false;
    bool m_capturing = false;
};

// Keeps the bound forms' control ahead of the box, so the box goes first and stops listening
// before the value it listens to goes away.
template <class TControl> struct TControlHolder
{
    template <class TObject> explicit TControlHolder(TObject* object) : m_control(object) {}
    TControl m_control;
};

} // namespace Orlo::GUI::Widgets

namespace Orlo::DataModel::GUIWidgets {

// An edit box on a string object (or none, connected later through GetControl); commits on type.
class CGUISysStringEditBox final : private GUI::Widgets::TControlHolder<Controls::CStringControl>,
                                   public GUI::Widgets::CTextEditBoxBase
{
public:
    explicit CGUISysStringEditBox(Objects::ICaptureString* object = nullptr);
    ~CGUISysStringEditBox() override;

    Controls::CStringControl& GetControl() { return m_control; }
};

// An edit box on a parameter's value text; writes the parameter only when the user confirms.
class CGUISysParamTextEditBox final : private GUI::Widgets::TControlHolder<Controls::CParamTextControl>,
                                      public GUI::Widgets::CTextEditBoxBase
{
public:
    explicit CGUISysParamTextEditBox(Objects::ICaptureParam* param = nullptr);
    ~CGUISysParamTextEditBox() override;

    Controls::CParamTextControl& GetControl() { return m_control; }
};

} // namespace Orlo::DataModel::GUIWidgets
