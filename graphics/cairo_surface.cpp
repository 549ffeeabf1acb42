#include "graphics/cairo_surface.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "graphics/bitmap.h"
#include "graphics/dc_bridge.h"
#include "graphics/font_face_cache.h"
#include "graphics/fonts.h"
#include "win32/cairo_bridge.h"

namespace Orlo::Graphics {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// True when cairo takes the matrix: finite and invertible. Anything else would put the whole
// context in its error state, and every later drawing of the paint, restores included, would be lost.
bool IsUsableMatrix(const cairo_matrix_t& matrix)
{
    for (double v : {matrix.xx, matrix.yx, matrix.xy, matrix.yy, matrix.x0, matrix.y0})
        if (!std::isfinite(v))
            return false;
    const double determinant = matrix.xx * matrix.yy - matrix.yx * matrix.xy;
    return std::isfinite(determinant) && determinant != 0.0;
}

// What a transform to nothing draws until the state is restored: an empty clip. The path being
// built is kept.
void ClipOutEverything(cairo_t* cr)
{
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
    if (path && path->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(cr, path);
    cairo_path_destroy(path);
}

constexpr double kTwoPi = 6.283185307179586;
// Longer sweeps are cut to one or two turns, as many as keep the winding's parity.
constexpr double kMaxArcTurns = 4;
// A larger radius (in device pixels, per pixel of tolerance) is flattened more coarsely.
constexpr double kMaxArcRadiusPerTolerance = 1e8;

// cairo walks an arc piece by piece, each piece within the tolerance, and brings an end angle
// that lies behind the start forward by whole turns: a sweep of a billion degrees, or a radius of
// 1e300, kept the painting thread busy for minutes (a script's Arc reaches here unchecked).
void AddArc(cairo_t* cr, double xc, double yc, double radius, double angle1, double angle2, bool negative)
{
    // An angle that is not a number, or an infinite one or radius, has no arc: cairo would assert
    // or never finish.
    if (!std::isfinite(angle1) || !std::isfinite(angle2) || std::isinf(radius))
        return;
    const double sweep = negative ? angle1 - angle2 : angle2 - angle1;
    if (std::isfinite(sweep) && std::fabs(sweep) > kTwoPi * kMaxArcTurns) {
        double part = std::fmod(sweep, kTwoPi);
        if (sweep < 0) {
            // Where cairo's whole turns would bring the end.
            if (part < 0)
                part += kTwoPi;
        } else {
            part += std::fmod(std::floor(sweep / kTwoPi), 2.0) == 0.0 ? 2 * kTwoPi : kTwoPi;
        }
        angle2 = negative ? angle1 - part : angle1 + part;
    }
    double ux = radius, uy = 0, vx = 0, vy = radius;
    cairo_user_to_device_distance(cr, &ux, &uy);
    cairo_user_to_device_distance(cr, &vx, &vy);
    const double deviceRadius = std::max(std::hypot(ux, uy), std::hypot(vx, vy));
    const double tolerance = cairo_get_tolerance(cr);
    const bool coarser = std::isfinite(deviceRadius) && deviceRadius > tolerance * kMaxArcRadiusPerTolerance;
    if (coarser)
        cairo_set_tolerance(cr, deviceRadius / kMaxArcRadiusPerTolerance);
    if (negative)
        cairo_arc_negative(cr, xc, yc, radius, angle1, angle2);
    else
        cairo_arc(cr, xc, yc, radius, angle1, angle2);
    if (coarser)
        cairo_set_tolerance(cr, tolerance);
}

// Text ------------------------------------------------------------------------------------------

// Glyphs past this size in device pixels are not drawn: FreeType refuses sizes past 16 bits, and
// its refusal stayed with the shared font face, so that later text of other sizes failed too.
constexpr double kMaxGlyphPixels = 32767;

// True when cairo can draw text with the current font at the current transform.
bool IsUsableTextScale(cairo_t* cr)
{
    cairo_matrix_t font, ctm, device;
    cairo_get_font_matrix(cr, &font);
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_multiply(&device, &font, &ctm);
    if (!IsUsableMatrix(device))
        return false;
    const double scale = std::max(std::hypot(device.xx, device.yx), std::hypot(device.xy, device.yy));
    return scale <= kMaxGlyphPixels;
}

// The code point of the valid UTF-8 sequence at text (its length in length), or -1: cairo refuses
// a whole text that holds an invalid sequence, a surrogate or a noncharacter.
long DecodeForCairo(const unsigned char* text, int& length)
{
    const unsigned char lead = text[0];
    long cp = 0;
    long minimum = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        length = 1;
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            length = i;
            return -1;
        }
        cp = (cp << 6) | (text[i] & 0x3F);
    }
    const bool valid = cp >= minimum && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF) &&
                       (cp < 0xFDD0 || cp > 0xFDEF) && (cp & 0xFFFE) != 0xFFFE;
    return valid ? cp : -1;
}

// The text as cairo takes it: each refused sequence becomes U+FFFD. Valid text is handed on as it is.
const char* TextForCairo(const char* text, std::string& scratch)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    bool valid = true;
    for (int i = 0, length = 0; bytes[i] && valid; i += length)
        valid = DecodeForCairo(bytes + i, length) >= 0;
    if (valid)
        return text;
    scratch.clear();
    for (int i = 0, length = 0; bytes[i]; i += length) {
        if (DecodeForCairo(bytes + i, length) >= 0)
            scratch.append(text + i, std::size_t(length));
        else
            scratch.append("\xEF\xBF\xBD");
    }
    return scratch.c_str();
}

} // namespace

// CairoPath -------------------------------------------------------------------------------------

void CairoPath::MoveTo(double x, double y)
{
    cairo_move_to(m_context, x, y);
}

void CairoPath::LineTo(double x, double y)
{
    cairo_line_to(m_context, x, y);
}

void CairoPath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    cairo_curve_to(m_context, x1, y1, x2, y2, x3, y3);
}

void CairoPath::Arc(double xc, double yc, double radius, double angle1, double angle2)
{
    AddArc(m_context, xc, yc, radius, angle1 * kDegreesToRadians, angle2 * kDegreesToRadians, false);
}

void CairoPath::ArcNegative(double xc, double yc, double radius, double angle1, double angle2)
{
    AddArc(m_context, xc, yc, radius, angle1 * kDegreesToRadians, angle2 * kDegreesToRadians, true);
}

void CairoPath::Rectangle(double x, double y, double width, double height)
{
    cairo_rectangle(m_context, x, y, width, height);
}

// Without a current point cairo takes a relative step as an error of the whole context (a
// script's path may begin with one): the step then counts from the origin.
void CairoPath::RelMoveTo(double dx, double dy)
{
    if (cairo_has_current_point(m_context))
        cairo_rel_move_to(m_context, dx, dy);
    else
        cairo_move_to(m_context, dx, dy);
}

void CairoPath::RelLineTo(double dx, double dy)
{
    if (cairo_has_current_point(m_context))
        cairo_rel_line_to(m_context, dx, dy);
    else
        cairo_line_to(m_context, dx, dy);
}

void CairoPath::RelCurveTo(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3)
{
    if (cairo_has_current_point(m_context))
        cairo_rel_curve_to(m_context, dx1, dy1, dx2, dy2, dx3, dy3);
    else
        cairo_curve_to(m_context, dx1, dy1, dx2, dy2, dx3, dy3);
}

void CairoPath::TextPath(const char* text)
{
    std::string scratch;
    if (text && IsUsableTextScale(m_context))
        cairo_text_path(m_context, TextForCairo(text, scratch));
}

void CairoPath::NewSubPath()
{
    cairo_new_sub_path(m_context);
}

void CairoPath::ClosePath()
{
    cairo_close_path(m_context);
}

void CairoPath::NewPath()
{
    cairo_new_path(m_context);
}

void CairoPath::GetExtents(double& x1, double& y1, double& x2, double& y2)
{
    cairo_path_extents(m_context, &x1, &y1, &x2, &y2);
}

// Patterns --------------------------------------------------------------------------------------

CairoPattern::CairoPattern(CairoDrawSurface* owner, cairo_pattern_t* pattern)
    : m_owner(owner), m_pattern(cairo_pattern_reference(pattern))
{
}

CairoPattern::~CairoPattern()
{
    cairo_pattern_destroy(m_pattern);
}

void CairoPattern::SetAsSource()
{
    cairo_set_source(m_owner->GetContext(), m_pattern);
}

void CairoPattern::SetAsMask()
{
    m_owner->ReplaceMask(cairo_pattern_reference(m_pattern));
}

void CairoPattern::SetExtend(int extend)
{
    cairo_pattern_set_extend(m_pattern, cairo_extend_t(extend));
}

void CairoPattern::SetFilter(int filter)
{
    cairo_pattern_set_filter(m_pattern, cairo_filter_t(filter));
}

void CairoGradientPattern::AddColorStopRGB(double offset, double r, double g, double b)
{
    cairo_pattern_add_color_stop_rgb(m_pattern, offset, r, g, b);
}

void CairoGradientPattern::AddColorStopRGBA(double offset, double r, double g, double b, double a)
{
    cairo_pattern_add_color_stop_rgba(m_pattern, offset, r, g, b, a);
}

// Clip rectangles -------------------------------------------------------------------------------

CairoRectanglesIterator::~CairoRectanglesIterator()
{
    cairo_rectangle_list_destroy(m_list);
}

bool CairoRectanglesIterator::IsDone() const
{
    return !(m_list && m_index >= 0 && m_index < m_list->num_rectangles);
}

void CairoRectanglesIterator::Reset()
{
    m_index = -1;
}

void CairoRectanglesIterator::First()
{
    m_index = 0;
}

void CairoRectanglesIterator::Next()
{
    if (m_index >= 0)
        ++m_index;
}

const Geometry::Rectangle<double>* CairoRectanglesIterator::GetValue() const
{
    const cairo_rectangle_t& r = m_list->rectangles[m_index];
    m_current = {r.x, r.y, r.width, r.height};
    return &m_current;
}

// The surface -----------------------------------------------------------------------------------

CairoDrawSurface::CairoDrawSurface(cairo_t* context) : m_context(cairo_reference(context)), m_path(m_context) {}

CairoDrawSurface::~CairoDrawSurface()
{
    m_bitmapView.reset();
    if (m_mask)
        cairo_pattern_destroy(m_mask);
    ReleaseContext();
}

void CairoDrawSurface::ReleaseContext()
{
    if (m_context)
        cairo_destroy(m_context);
    m_context = nullptr;
    m_path.m_context = nullptr;
}

void CairoDrawSurface::ReplaceMask(cairo_pattern_t* mask)
{
    if (m_mask)
        cairo_pattern_destroy(m_mask);
    m_mask = mask;
}

Win32::HDC CairoDrawSurface::GetDC() const
{
    return GetCairoContextDC(m_context);
}

void* CairoDrawSurface::GetInterface(const char* interfaceId)
{
    return const_cast<void*>(static_cast<const CairoDrawSurface*>(this)->GetInterface(interfaceId));
}

const void* CairoDrawSurface::GetInterface(const char* interfaceId) const
{
    if (!interfaceId || !m_context)
        return nullptr;
    if (std::strcmp(interfaceId, kCairoContextInterfaceId) == 0)
        return m_context;
    if (std::strcmp(interfaceId, kDeviceContextInterfaceId) == 0)
        return GetDC();
    if (std::strcmp(interfaceId, kBitmapInterfaceId) == 0) {
        if (!m_bitmapView)
            m_bitmapView.reset(CreateBitmapViewOfSurface(m_context));
        return m_bitmapView.get();
    }
    return nullptr;
}

void CairoDrawSurface::Paint()
{
    cairo_paint(m_context);
}

void CairoDrawSurface::PaintWithAlpha(double alpha)
{
    cairo_paint_with_alpha(m_context, alpha);
}

void CairoDrawSurface::PaintMasked()
{
    if (m_mask)
        cairo_mask(m_context, m_mask);
    else
        cairo_paint(m_context);
}

void CairoDrawSurface::Stroke()
{
    cairo_stroke_preserve(m_context);
}

void CairoDrawSurface::Fill()
{
    cairo_fill_preserve(m_context);
}

void CairoDrawSurface::Clip()
{
    cairo_clip_preserve(m_context);
}

void CairoDrawSurface::ShowText(const char* text)
{
    std::string scratch;
    if (text && IsUsableTextScale(m_context))
        cairo_show_text(m_context, TextForCairo(text, scratch));
}

void CairoDrawSurface::Save()
{
    cairo_save(m_context);
}

void CairoDrawSurface::Restore()
{
    cairo_restore(m_context);
}

void CairoDrawSurface::PushGroup()
{
    cairo_push_group(m_context);
}

IDrawPattern* CairoDrawSurface::PopGroup()
{
    cairo_pattern_t* group = cairo_pop_group(m_context);
    IDrawPattern* result = nullptr;
    if (group && cairo_pattern_status(group) == CAIRO_STATUS_SUCCESS)
        result = new CairoPattern(this, group);
    if (group)
        cairo_pattern_destroy(group);
    return result;
}

void CairoDrawSurface::ShowPage()
{
    cairo_show_page(m_context);
}

void CairoDrawSurface::Flush()
{
    if (cairo_surface_t* target = cairo_get_target(m_context))
        cairo_surface_flush(target);
}

void CairoDrawSurface::MarkDirty()
{
    if (cairo_surface_t* target = cairo_get_target(m_context))
        cairo_surface_mark_dirty(target);
}

DoublePair CairoDrawSurface::GetDeviceScale()
{
    if (!m_context || !cairo_get_target(m_context))
        return {0, 0};
    double sx = 1;
    double sy = 1;
    cairo_user_to_device_distance(m_context, &sx, &sy);
    double dx = 1;
    double dy = 1;
    cairo_surface_get_device_scale(cairo_get_target(m_context), &dx, &dy);
    return {sx * dx, sy * dy};
}

void CairoDrawSurface::SnapToDevicePixel(double& x, double& y)
{
    cairo_user_to_device(m_context, &x, &y);
    double sx = 1;
    double sy = 1;
    double ox = 0;
    double oy = 0;
    if (cairo_surface_t* target = cairo_get_target(m_context)) {
        cairo_surface_get_device_scale(target, &sx, &sy);
        cairo_surface_get_device_offset(target, &ox, &oy);
    }
    if (sx == 0)
        sx = 1;
    if (sy == 0)
        sy = 1;
    // Rounded as doubles (halves away from zero): a point far outside the window stays where it is.
    x = std::round(sx * x + ox);
    y = std::round(sy * y + oy);
    x = (x - ox) / sx;
    y = (y - oy) / sy;
    cairo_device_to_user(m_context, &x, &y);
}

void CairoDrawSurface::SetAntialias(int antialias)
{
    cairo_set_antialias(m_context, cairo_antialias_t(antialias));
}

void CairoDrawSurface::SetOperator(int op)
{
    // cairo asserts (ends the process) when it draws with an operator it does not know; a script
    // may cast any number to a blend mode. Such a value leaves the operator as it is.
    if (op >= CAIRO_OPERATOR_CLEAR && op <= CAIRO_OPERATOR_HSL_LUMINOSITY)
        cairo_set_operator(m_context, cairo_operator_t(op));
}

void CairoDrawSurface::SetFillRule(int rule)
{
    cairo_set_fill_rule(m_context, cairo_fill_rule_t(rule));
}

void CairoDrawSurface::SetTolerance(double tolerance)
{
    cairo_set_tolerance(m_context, tolerance);
}

void CairoDrawSurface::SetLineWidth(double width)
{
    cairo_set_line_width(m_context, width);
}

void CairoDrawSurface::SetLineCap(int cap)
{
    cairo_set_line_cap(m_context, cairo_line_cap_t(cap));
}

void CairoDrawSurface::SetLineJoin(int join)
{
    cairo_set_line_join(m_context, cairo_line_join_t(join));
}

void CairoDrawSurface::SetDash(const double* dashes, int count, double offset)
{
    cairo_set_dash(m_context, dashes, dashes ? std::max(count, 0) : 0, offset);
}

void CairoDrawSurface::Translate(double dx, double dy)
{
    cairo_matrix_t matrix;
    cairo_get_matrix(m_context, &matrix);
    cairo_matrix_translate(&matrix, dx, dy);
    if (std::isfinite(dx) && std::isfinite(dy) && IsUsableMatrix(matrix))
        cairo_translate(m_context, dx, dy);
    else
        ClipOutEverything(m_context);
}

void CairoDrawSurface::Scale(double sx, double sy)
{
    // A scale to nothing (0, or so small that the matrix has no inverse) draws nothing.
    cairo_matrix_t matrix;
    cairo_get_matrix(m_context, &matrix);
    cairo_matrix_scale(&matrix, sx, sy);
    if (std::isfinite(sx) && std::isfinite(sy) && sx * sy != 0.0 && IsUsableMatrix(matrix))
        cairo_scale(m_context, sx, sy);
    else
        ClipOutEverything(m_context);
}

void CairoDrawSurface::Rotate(double degrees)
{
    double a = std::fmod(degrees, 360.0);
    if (a < 0)
        a += 360;
    if (a == 0 || std::isnan(a))
        return;
    // Quarter turns get exact matrices: cos and sin of the radian value are not exactly 0.
    cairo_matrix_t matrix;
    if (a == 90)
        cairo_matrix_init(&matrix, 0, 1, -1, 0, 0, 0);
    else if (a == 180)
        cairo_matrix_init(&matrix, -1, 0, 0, -1, 0, 0);
    else if (a == 270)
        cairo_matrix_init(&matrix, 0, -1, 1, 0, 0, 0);
    else
        cairo_matrix_init_rotate(&matrix, a * kDegreesToRadians);
    cairo_transform(m_context, &matrix);
}

Geometry::Rectangle<double> CairoDrawSurface::GetClipExtents()
{
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    cairo_clip_extents(m_context, &x1, &y1, &x2, &y2);
    return {x1, y1, x2 - x1, y2 - y1};
}

ClipRectanglesIterator* CairoDrawSurface::CreateClipRectanglesIterator()
{
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(m_context);
    if (!list)
        return nullptr;
    if (list->status != CAIRO_STATUS_SUCCESS) {
        cairo_rectangle_list_destroy(list);
        return nullptr;
    }
    return new CairoRectanglesIterator(list);
}

bool CairoDrawSurface::IsInClip(double x, double y)
{
    return cairo_in_clip(m_context, x, y) != 0;
}

Geometry::Rectangle<double> CairoDrawSurface::GetTextExtents(const char* text, int mode)
{
    Geometry::Rectangle<double> result{};
    if (!IsUsableTextScale(m_context))
        return result;
    std::string scratch;
    cairo_text_extents_t e{};
    cairo_text_extents(m_context, TextForCairo(text ? text : "", scratch), &e);
    result.x = std::min(e.x_bearing, 0.0);
    result.width = std::max(-e.x_bearing, 0.0) + e.x_advance;
    result.y = e.y_bearing;
    result.height = e.height;
    if (mode == 1) {
        cairo_font_extents_t f{};
        cairo_scaled_font_extents(cairo_get_scaled_font(m_context), &f);
        result.y = -f.ascent;
        result.height = f.ascent + f.descent;
    }
    return result;
}

DoublePair CairoDrawSurface::GetTextSize(const char* text, int mode)
{
    const auto extents = GetTextExtents(text, mode);
    return {extents.width, extents.height};
}

void CairoDrawSurface::SelectFontFace(const char* family, int slant, int weight)
{
    // cairo takes an unknown slant or weight as an error of the whole context: such a value is normal.
    if (slant < CAIRO_FONT_SLANT_NORMAL || slant > CAIRO_FONT_SLANT_OBLIQUE)
        slant = CAIRO_FONT_SLANT_NORMAL;
    if (weight < CAIRO_FONT_WEIGHT_NORMAL || weight > CAIRO_FONT_WEIGHT_BOLD)
        weight = CAIRO_FONT_WEIGHT_NORMAL;
    cairo_select_font_face(m_context, family ? family : "", cairo_font_slant_t(slant), cairo_font_weight_t(weight));
}

void CairoDrawSurface::SetFontSize(double size)
{
    // cairo takes a size that is not a number as an error of the whole context.
    if (std::isfinite(size))
        cairo_set_font_size(m_context, size);
}

void CairoDrawSurface::ApplyFont(Win32::HFONT font, const IFontDescription& description)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_get_font_options(m_context, options);
    switch (description.GetQuality()) {
    case 0:
    case 2:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_SUBPIXEL);
        break;
    case 1:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        break;
    case 3:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
        break;
    default:
        break;
    }
    cairo_set_font_options(m_context, options);
    cairo_font_options_destroy(options);

    if (font) {
        cairo_font_face_t* face = CFontFaceCache::GetInstance().GetFace(font);
        if (!face)
            return;
        cairo_set_font_face(m_context, face);
        cairo_font_face_destroy(face);
        SetFontSize(GetFontPixelHeight(font, GetDC()));
    } else {
        SelectFontFace(description.GetFamilyName(), description.IsItalic() ? 1 : 0,
                       description.GetWeight() > 400 ? 1 : 0);
    }
}

void CairoDrawSurface::SetNativeFont(Win32::HFONT font)
{
    if (!font) {
        cairo_set_font_face(m_context, nullptr);
        return;
    }
    CFontDescription description;
    DescribeNativeFont(font, description);
    ApplyFont(font, description);
}

void CairoDrawSurface::SetFont(IFont* font)
{
    if (!font) {
        SetNativeFont(nullptr);
        return;
    }
    ApplyFont(font->GetHandle(), font->GetDescription());
}

namespace {

template <class Wrapper> Wrapper* Wrap(CairoDrawSurface* owner, cairo_pattern_t* pattern)
{
    if (!pattern)
        return nullptr;
    Wrapper* result = nullptr;
    if (cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS)
        result = new Wrapper(owner, pattern);
    cairo_pattern_destroy(pattern);
    return result;
}

} // namespace

IDrawPattern* CairoDrawSurface::CreateRGB(double r, double g, double b)
{
    return Wrap<CairoPattern>(this, cairo_pattern_create_rgb(r, g, b));
}

IDrawPattern* CairoDrawSurface::CreateRGBA(double r, double g, double b, double a)
{
    return Wrap<CairoPattern>(this, cairo_pattern_create_rgba(r, g, b, a));
}

IDrawPattern* CairoDrawSurface::CreateBitmapPattern(const IBitmap& bitmap, double x, double y)
{
    cairo_surface_t* surface = CreateCairoImageSurfaceForBitmap(bitmap);
    if (!surface)
        return nullptr;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_surface_destroy(surface);
    cairo_matrix_t matrix;
    cairo_matrix_init_translate(&matrix, -x, -y);
    cairo_pattern_set_matrix(pattern, &matrix);
    return Wrap<CairoPattern>(this, pattern);
}

IGradientDrawPattern* CairoDrawSurface::CreateLinearGradient(double x0, double y0, double x1, double y1)
{
    return Wrap<CairoGradientPattern>(this, cairo_pattern_create_linear(x0, y0, x1, y1));
}

IGradientDrawPattern* CairoDrawSurface::CreateRadialGradient(double cx0, double cy0, double r0, double cx1,
                                                             double cy1, double r1)
{
    return Wrap<CairoGradientPattern>(this, cairo_pattern_create_radial(cx0, cy0, r0, cx1, cy1, r1));
}

// Selectors -------------------------------------------------------------------------------------

void CairoDrawSurface::CairoSourcePatternSelector::SetRGB(double r, double g, double b)
{
    cairo_set_source_rgb(m_surface.GetContext(), r, g, b);
}

void CairoDrawSurface::CairoSourcePatternSelector::SetRGBA(double r, double g, double b, double a)
{
    cairo_set_source_rgba(m_surface.GetContext(), r, g, b, a);
}

void CairoDrawSurface::CairoSourcePatternSelector::SetBitmap(const IBitmap& bitmap, double x, double y, int extend,
                                                             int filter)
{
    cairo_t* cr = m_surface.GetContext();
    cairo_surface_t* surface = CreateCairoImageSurfaceForBitmap(bitmap);
    if (!surface) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        return;
    }
    cairo_set_source_surface(cr, surface, -x, -y);
    cairo_surface_destroy(surface);
    cairo_pattern_t* source = cairo_get_source(cr);
    cairo_pattern_set_filter(source, cairo_filter_t(filter));
    cairo_pattern_set_extend(source, cairo_extend_t(extend));
}

void CairoDrawSurface::CairoMaskPatternSelector::SetRGB(double r, double g, double b)
{
    cairo_pattern_t* mask = cairo_pattern_create_rgb(r, g, b);
    m_surface.ReplaceMask(mask);
}

void CairoDrawSurface::CairoMaskPatternSelector::SetRGBA(double r, double g, double b, double a)
{
    m_surface.ReplaceMask(cairo_pattern_create_rgba(r, g, b, a));
}

void CairoDrawSurface::CairoMaskPatternSelector::SetBitmap(const IBitmap& bitmap, double x, double y, int extend,
                                                           int filter)
{
    cairo_surface_t* surface = CreateCairoImageSurfaceForBitmap(bitmap);
    if (!surface) {
        m_surface.ReplaceMask(nullptr);
        return;
    }
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(surface);
    cairo_surface_destroy(surface);
    cairo_matrix_t matrix;
    cairo_matrix_init_translate(&matrix, x, y);
    cairo_pattern_set_matrix(mask, &matrix);
    cairo_pattern_set_filter(mask, cairo_filter_t(filter));
    cairo_pattern_set_extend(mask, cairo_extend_t(extend));
    m_surface.ReplaceMask(mask);
}

} // namespace Orlo::Graphics
