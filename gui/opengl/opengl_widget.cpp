/*
 * Runs a camera over an OpenGL scene: translation, rotation and scale are kept as numbers, changed
 * by setters or the mouse, and turned into the model-view matrix in DrawScene. SetUpView has to
 * set the viewport and projection beforehand, since DrawScene relies on them and the drag code
 * reads them back to relate the pointer to the scene. Rotations are held in radians, while the
 * public setters and getters speak degrees. A new translation or rotation requests a redraw and
 * then notifies m_events, entries 0 to 2 for translation and 3 to 5 for rotation; scale has no
 * event.
 */
#include "gui/opengl/opengl_widget.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "gui/opengl/gl_matrices.h"
#include "gui/window_facade.h"
#include "gui/window_layer.h"

namespace Orlo::GUI::OpenGL {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kInverseOfPi = 0.3183098861837907;
// Compared with the length of a rotation axis, which is the sine of the turn, this drops turns
// within about 0.0025 degrees of 0 or 180.
constexpr float kArcballEpsilon = 4.37114e-05f;
constexpr GLenum kMultisample = 0x809D;

// A unit vector of the arcball for a pointer position, or (0, 0, 0) too close to nothing.
void ArcballVector(double px, double py, double cx, double cy, double width, double height, float vector[3])
{
    // The centre itself gives (0, 0, 1). With the centre in the middle of the widget, a point half
    // way to the side edge has u = 0.5 and s = 0.87. Outside the circle s is 0 and the vector ends
    // on the rim. v is negated because pointer positions grow downwards.
    const double u = 2 * (px - cx) / (width - 1);
    const double v = -2 * (py - cy) / (height - 1);
    const double rest = 1 - u * u - v * v;
    const double s = rest > 0 ? std::sqrt(rest) : 0;
    const double length = std::sqrt(u * u + v * v + s * s);
    // Written as a negation so that a NaN length lands here too.
    if (!(length > kArcballEpsilon)) {
        vector[0] = vector[1] = vector[2] = 0;
        return;
    }
    vector[0] = float(u / length);
    vector[1] = float(v / length);
    vector[2] = float(s / length);
}

void StoreIfFinite(float& target, float value)
{
    // No redraw follows, since a default reaches the view through ResetView.
    if (std::isfinite(value))
        target = value;
}

} // namespace

// --- Camera ---

COpenGLWidget::COpenGLWidget() : COpenGLWidgetBase(true), m_mouseTarget(*this, CWidget::GetMouseTarget()) {}

COpenGLWidget::~COpenGLWidget() = default;

void COpenGLWidget::Redraw()
{
    InvalidateAll();
}

void COpenGLWidget::SetTranslation(int axis, float value)
{
    // NaN equals nothing, so without the first test it would be stored and spoil the matrix.
    if (!std::isfinite(value) || value == m_translation[axis])
        return;
    m_translation[axis] = value;
    Redraw();
    m_events[axis].Notify();
}

void COpenGLWidget::SetRotation(int axis, float radians)
{
    if (!std::isfinite(radians) || radians == m_rotation[axis])
        return;
    m_rotation[axis] = radians;
    Redraw();
    m_events[3 + axis].Notify();
}

void COpenGLWidget::SetScale(int axis, float value)
{
    if (!std::isfinite(value) || value == m_scale[axis])
        return;
    m_scale[axis] = value;
    Redraw();
}

void COpenGLWidget::SetTranslationX(float x)
{
    SetTranslation(0, x);
}
void COpenGLWidget::SetTranslationY(float y)
{
    SetTranslation(1, y);
}
void COpenGLWidget::SetTranslationZ(float z)
{
    SetTranslation(2, z);
}
void COpenGLWidget::SetRotationX(float degrees)
{
    SetRotation(0, float(degrees * kDegreesToRadians));
}
void COpenGLWidget::SetRotationY(float degrees)
{
    SetRotation(1, float(degrees * kDegreesToRadians));
}
void COpenGLWidget::SetRotationZ(float degrees)
{
    SetRotation(2, float(degrees * kDegreesToRadians));
}
float COpenGLWidget::GetRotationX() const
{
    return float(m_rotation[0] * 180 * kInverseOfPi);
}
float COpenGLWidget::GetRotationY() const
{
    return float(m_rotation[1] * 180 * kInverseOfPi);
}
float COpenGLWidget::GetRotationZ() const
{
    return float(m_rotation[2] * 180 * kInverseOfPi);
}
void COpenGLWidget::SetScaleX(float x)
{
    SetScale(0, x);
}
void COpenGLWidget::SetScaleY(float y)
{
    SetScale(1, y);
}
void COpenGLWidget::SetScaleZ(float z)
{
    SetScale(2, z);
}

void COpenGLWidget::SetDefaultTranslationX(float x)
{
    StoreIfFinite(m_defaultTranslation[0], x);
}
void COpenGLWidget::SetDefaultTranslationY(float y)
{
    StoreIfFinite(m_defaultTranslation[1], y);
}
void COpenGLWidget::SetDefaultTranslationZ(float z)
{
    StoreIfFinite(m_defaultTranslation[2], z);
}
void COpenGLWidget::SetDefaultRotationX(float degrees)
{
    StoreIfFinite(m_defaultRotation[0], float(degrees * kDegreesToRadians));
}
void COpenGLWidget::SetDefaultRotationY(float degrees)
{
    StoreIfFinite(m_defaultRotation[1], float(degrees * kDegreesToRadians));
}
void COpenGLWidget::SetDefaultRotationZ(float degrees)
{
    StoreIfFinite(m_defaultRotation[2], float(degrees * kDegreesToRadians));
}

void COpenGLWidget::ResetView()
{
    // Scale is not reset. All values are in place before the first event, so a listener reads the
    // complete new view; the events fire even when nothing differed.
    std::copy(std::begin(m_defaultRotation), std::end(m_defaultRotation), m_rotation);
    std::copy(std::begin(m_defaultTranslation), std::end(m_defaultTranslation), m_translation);
    Redraw();
    for (auto& event : m_events)
        event.Notify();
}

// --- Drawing ---

void COpenGLWidget::SetUpView()
{
    const Core::C2DSize size = GetWindowSize(GetNativeHandle());
    const int width = size.width;
    const int height = std::max(size.height, 1); // a minimised window keeps finite matrices
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    MultPerspective(45, float(width) / float(height), 0.1f, 100);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearDepth(1);
    glEnable(GL_DEPTH_TEST);
    // Of two surfaces at equal depth the one drawn later wins.
    glDepthFunc(GL_LEQUAL);
    glClearColor(0, 0, 0, 0);
    glEnable(GL_BLEND);
    // Mixes by alpha with what is already in the buffer, so the look of translucent objects
    // depends on the drawing order.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_POLYGON_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glEnable(kMultisample);
}

void COpenGLWidget::DrawScene()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // OpenGL applies the last factor first: vertices are scaled, then rotated about their origin,
    // then moved. In another order the translation would be turned or scaled too.
    glTranslatef(m_translation[0], m_translation[1], m_translation[2]);
    float rotation[16];
    ComposeRotation(m_rotation[0], m_rotation[1], m_rotation[2], rotation);
    glMultMatrixf(rotation);
    glScalef(m_scale[0], m_scale[1], m_scale[2]);
    DrawContent();
    glPopMatrix();
}

void COpenGLWidget::DrawContent()
{
    // A pyramid of four coloured sides on the left.
    glBegin(GL_TRIANGLES);
    const float apex[3] = {-1.5f, 1, 0};
    const float base[4][3] = {{-2.5f, -1, 1}, {-0.5f, -1, 1}, {-0.5f, -1, -1}, {-2.5f, -1, -1}};
    for (int side = 0; side < 4; ++side) {
        glColor3f(1, 0, 0);
        glVertex3fv(apex);
        glColor3f(0, 1, 0);
        glVertex3fv(base[side]);
        glColor3f(0, 0, 1);
        glVertex3fv(base[(side + 1) % 4]);
    }
    glEnd();
    // A cube of six coloured faces on the right.
    static const float corners[8][3] = {{0.5f, -1, -1}, {2.5f, -1, -1}, {2.5f, 1, -1}, {0.5f, 1, -1},
                                        {0.5f, -1, 1},  {2.5f, -1, 1},  {2.5f, 1, 1},  {0.5f, 1, 1}};
    // Corner numbers go round each face's edge, as GL_QUADS needs; a crossed order would fold the
    // face.
    static const int faces[6][4] = {{4, 5, 6, 7}, {1, 0, 3, 2}, {3, 7, 6, 2},
                                    {0, 1, 5, 4}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    static const float colours[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    glBegin(GL_QUADS);
    for (int face = 0; face < 6; ++face) {
        glColor3fv(colours[face]);
        for (int corner : faces[face])
            glVertex3fv(corners[corner]);
    }
    glEnd();
}

// --- Mouse ---

COpenGLWidget::CMouseTarget::CMouseTarget(COpenGLWidget& widget, IMouseTarget* next)
    : GUI::CMouseTarget(next), m_widget(widget)
{
}

Core::C2DPoint COpenGLWidget::CMouseTarget::DevicePosition(const IMouseEvent& event) const
{
    const double scale = GetWindowScaleFactor(m_widget.GetNativeHandle());
    const Core::C2DPoint p = event.GetPosition();
    // Rounded to the nearest whole number: 101 at a scale of 1.5 gives 152.
    return {int(std::lround(p.x * scale)), int(std::lround(p.y * scale))};
}

void COpenGLWidget::CMouseTarget::OnLeftButtonDown(const IMouseEvent& event)
{
    m_widget.BeginCapture();
    m_last = DevicePosition(event);
    m_dragging = true;
}

void COpenGLWidget::CMouseTarget::OnLeftButtonUp(const IMouseEvent&)
{
    m_dragging = false;
    m_widget.EndCapture();
}

void COpenGLWidget::CMouseTarget::OnRightButtonDown(const IMouseEvent&)
{
    // During a left drag the reset belongs to the drag's gesture, which the left button ends.
    m_widget.BeginCapture();
    m_widget.ResetView();
    if (!m_dragging)
        m_widget.EndCapture();
}

void COpenGLWidget::CMouseTarget::OnMouseWheel(const IMouseWheelEvent& event)
{
    m_widget.BeginCapture();
    const float step = event.IsModifierDown(1) ? 0.03f : 0.3f;
    // From z = -5 two steps lead to -5.6, or to -5.06 with modifier 1. The range of -10 to 0 binds
    // the wheel and not SetTranslationZ; a value set beyond it is pulled in by the next wheel
    // turn.
    const float z = std::clamp(m_widget.m_translation[2] - float(event.GetWheelSteps()) * step, -10.0f, 0.0f);
    m_widget.SetTranslationZ(z);
    m_widget.EndCapture();
}

bool COpenGLWidget::CMouseTarget::OnMouseDrag(const IMouseEvent& event)
{
    if (!m_dragging)
        return true;
    const Core::C2DPoint p = DevicePosition(event);
    const Core::C2DSize window = GetWindowSize(m_widget.GetNativeHandle());
    const Core::C2DSize widget = m_widget.GetSize();
    // The arcball divides by the widget's size less one.
    if (window.width > 1 && window.height > 1 && widget.width > 1 && widget.height > 1) {
        int viewport[4] = {0, 0, 0, 0};
        double projection[16] = {};
        // Viewport and projection are read from the widget's own context, which is released again
        // before moving on, since Rotate makes it current for itself.
        const bool current = m_widget.MakeCurrent();
        if (current) {
            glGetIntegerv(GL_VIEWPORT, viewport);
            glGetDoublev(GL_PROJECTION_MATRIX, projection);
        }
        m_widget.ReleaseCurrent();
        if (current) {
            if (event.IsModifierDown(3) || (event.IsButtonDown(0) && event.IsButtonDown(1)))
                Pan(m_last, p, viewport, projection);
            else
                Rotate(m_last, p, viewport, projection, window.height);
        }
    }
    // Each event accounts for the movement since the one before, so this advances even when
    // nothing could be moved.
    m_last = p;
    return true;
}

void COpenGLWidget::CMouseTarget::Pan(const Core::C2DPoint& from, const Core::C2DPoint& to,
                                      const int viewport[4], const double projection[16])
{
    // With an identity model-view the points come out in eye space, where translation z is the
    // depth of the scene's origin.
    static const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double depth = m_widget.m_translation[2];
    // The pointer's point on the plane z = translation z.
    auto onPlane = [&](const Core::C2DPoint& point, double result[3]) {
        const double nearWindow[3] = {double(point.x), double(point.y), 0};
        const double farWindow[3] = {double(point.x), double(point.y), 1};
        double n[3], f[3];
        // If the pointer's ray cannot be found, its point stays at (0, 0, depth).
        result[0] = result[1] = 0;
        result[2] = depth;
        if (!UnProjectPoint(nearWindow, identity, projection, viewport, n) ||
            !UnProjectPoint(farWindow, identity, projection, viewport, f) || n[2] == f[2])
            return;
        // The share of the way from near to far at which the ray meets the plane: from -0.1 to
        // -100, a depth of -5 gives 4.9 / 99.9, about 0.049.
        const double t = (n[2] - depth) / (n[2] - f[2]);
        result[0] = n[0] + (f[0] - n[0]) * t;
        result[1] = n[1] + (f[1] - n[1]) * t;
    };
    double q[3], p[3];
    onPlane(from, q);
    onPlane(to, p);
    m_widget.SetTranslationX(float(m_widget.m_translation[0] + (p[0] - q[0])));
    // Subtracted because pointer y grows downwards, while the unprojection counts from the bottom.
    m_widget.SetTranslationY(float(m_widget.m_translation[1] - (p[1] - q[1])));
}

void COpenGLWidget::CMouseTarget::Rotate(const Core::C2DPoint& from, const Core::C2DPoint& to,
                                         const int viewport[4], const double projection[16], int windowHeight)
{
    static const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double centre[3] = {m_widget.m_translation[0], m_widget.m_translation[1],
                              m_widget.m_translation[2]};
    double projected[3] = {0, 0, 0};
    if (!ProjectPoint(centre, identity, projection, viewport, projected))
        return;
    // Pointer positions count from the top, projected ones from the bottom: 450 in a window 600
    // high becomes 150.
    const double cx = projected[0], cy = windowHeight - projected[1];
    const Core::C2DSize size = m_widget.GetSize();
    float start[3], end[3];
    ArcballVector(from.x, from.y, cx, cy, size.width, size.height, start);
    ArcballVector(to.x, to.y, cx, cy, size.width, size.height, end);
    // Rounding can push the product just past 1, where std::acos gives NaN.
    const float dot = std::clamp(start[0] * end[0] + start[1] * end[1] + start[2] * end[2], -1.0f, 1.0f);
    const float angle = float(std::acos(dot) * 180 * kInverseOfPi);
    const float axis[3] = {start[1] * end[2] - start[2] * end[1], start[2] * end[0] - start[0] * end[2],
                           start[0] * end[1] - start[1] * end[0]};
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Parallel vectors, or a zero one, give no axis to turn about, and the division by length
    // below needs one.
    if (!(length > kArcballEpsilon) || !m_widget.MakeCurrent()) {
        m_widget.ReleaseCurrent();
        return;
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The new turn stands left of the stored rotation, so it works in the view's axes and not in
    // the object's already turned ones. The matrix stack serves only as a calculator here and is
    // restored by the pop.
    glRotatef(angle, axis[0] / length, axis[1] / length, axis[2] / length);
    float rotation[16];
    ComposeRotation(m_widget.m_rotation[0], m_widget.m_rotation[1], m_widget.m_rotation[2], rotation);
    glMultMatrixf(rotation);
    float result[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, result);
    float x = 0, y = 0, z = 0;
    // The drag is folded back into three angles, which DrawScene composes into the same rotation.
    DecomposeRotation(result, x, y, z);
    glPopMatrix();
    m_widget.ReleaseCurrent();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return;
    // Written directly instead of through SetRotation, so the three angles change with one redraw
    // and no listener sees a mix of old and new ones.
    m_widget.m_rotation[0] = x;
    m_widget.m_rotation[1] = y;
    m_widget.m_rotation[2] = z;
    m_widget.Redraw();
    for (int axisIndex = 3; axisIndex < 6; ++axisIndex)
        m_widget.m_events[axisIndex].Notify();
}

} // namespace Orlo::GUI::OpenGL
