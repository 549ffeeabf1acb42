#pragma once

#include "core/command.h"
#include "core/value_holders.h"
#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/guiwidgets/pushable_widgets.h"
#include "datamodel/param_controls.h"
#include "gui/light_widget.h"

// The film-strip meter: one frame of a strip per position of a parameter it only shows, and a
// second strip while disabled. GUI thread only.
namespace Orlo::DataModel::GUIWidgets {

namespace InactiveWidget {
// The values match the pushable state's disabled and normal, so the strips share its indexes.
enum EStateValue : int32_t
{
    kInactive = PushableWidget::kDisabled,
    kActive = PushableWidget::kNormal,
};
} // namespace InactiveWidget

// Whether the watched widget is enabled, as the image index of the meter's strips: 0 disabled,
// 1 enabled. The widget owns this value and outlives it.
class CInactiveWidgetState final : public Core::TValue<PushableWidget::EStateValue>
{
public:
    explicit CInactiveWidgetState(GUI::ILightWidget& widget);
    ~CInactiveWidgetState() override;
    CInactiveWidgetState(const CInactiveWidgetState&) = delete;
    CInactiveWidgetState& operator=(const CInactiveWidgetState&) = delete;

    void Update();

private:
    Core::IEventProvider* WidgetStateEvent();

    GUI::ILightWidget& m_widget;
    Core::TCommand<CInactiveWidgetState> m_listener{this, &CInactiveWidgetState::Update};
};

// The meter draws as the knob does: the frame nearest the position, the strip of the state.
using CGUIImageParamMeterGraphics = CParamKnobGraphics;

// A film-strip meter; not mouse sensitive, so clicks reach what lies behind it.
class CGUIImageParamMeter : public GUI::CLightWidget
{
public:
    explicit CGUIImageParamMeter(Objects::IConstCaptureParam* param = nullptr);
    ~CGUIImageParamMeter() override;

    Controls::CParamViewer& GetViewer() { return m_viewer; }
    CInactiveWidgetState& GetInactiveState() { return m_state; }
    CGUIImageParamMeterGraphics& GetMeterGraphics() { return m_graphics; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    Controls::CParamViewer m_viewer;
    CInactiveWidgetState m_state;
    CGUIImageParamMeterGraphics m_graphics;
};

} // namespace Orlo::DataModel::GUIWidgets
