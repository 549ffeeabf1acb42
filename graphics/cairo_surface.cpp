#include "graphics/cairo_surface.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "graphics/bitmap.h"
#include "graphics/dc_bridge.h"
#include "graphics/font_face_cache.h"
#include "graphics/fonts.h"
#include "win32/cairo_bridge.h"

namespace Orlo::Graphics {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// Numbers past this many device pixels are not handed to cairo: its fixed point ends near 8.4
// million pixels (a point plus a radius or half a line width stays inside it), and past it its
// stroker stalled for minutes and its pattern arithmetic put the whole context in its error state.
constexpr double kMaxDevicePixels = 4194304;

// What one drawing call may cost cairo's tessellator, counting the path it draws with every clip
// path in force, since cairo intersects them all at each call: segments that cross cost by their
// square, and two paths by the product of their sizes (two clips of 5,999 crossing lines took
// 31 s for one paint; one star of 4,000 lines 0.36 s to clip with and paint, two of 500 clipped
// together 0.3 s). A call past either bound draws nothing.
constexpr double kMaxSegmentsInForce = 4000;
constexpr double kMaxSegmentPairs = 250000;
// A stroke's outline has about twice its path's segments, and each dash is a piece of its own:
// 1,000 crossing lines dashed every pixel took 1.4 s.
constexpr double kStrokeWeight = 2;
// A clip of one rectangle square to the device keeps the clip one box, which costs nothing. One
// of a few such rectangles, as widgets exclude their opaque children with, is kept by cairo as
// boxes and counts as one segment; but a path drawn under such boxes costs as if they were a path
// of their own (a star of 4,000 lines under two excluded rectangles took 13 s to fill, of 1,000
// lines 0.4 s): any clip in force but one box counts at least kMinClipWeight in the pairs. Larger
// paths square to the device become boxes too, as many as the square of their segments (a grid
// of 3,000 lines: 0.4 s), and count twice.
constexpr double kMaxBoxSegments = 8;
constexpr double kMinClipWeight = 250;
constexpr double kSquarePathWeight = 2;
// A path whose points never go back in x, or never in y (the lines closing its subpaths aside),
// crosses itself only between neighbours and the closing lines: filling or stroking it costs about
// linearly, as waveforms, spectra and curve plots do, and it counts this share of its segments
// when filled or stroked (5,000 jagged points over 800 by 600 pixels, stroked 10 wide: 0.3 s).
// In the pairs it counts all of them: it crosses clip paths as any path does, and under a few
// excluded bars a stroke of 7,800 such points took 4 s.
constexpr double kMonotoneShare = 0.4;

// Gradients of more stops are not drawn, as the SVG reader refuses them: cairo sorts each stop
// in as it is added, and walks them per pixel (60,000 stops over a canvas: 17 s).
constexpr int kMaxGradientStops = 1024;

// The text of a refusal for each cause, as the skin's log shows it.
const char* const kPathRefusal =
    "a path with the clip paths in force has more than 4000 segments (or 250000 pairs of "
    "segments); nothing is drawn";
const char* const kStopsRefusal = "a gradient has more than 1024 colour stops; nothing is drawn";
const char* const kFilterRefusal =
    "a picture shrunk with the good or best filter takes more than 4000000 samples; nothing is drawn";
const char* const kTextRefusal = "a text has more than 1000000 bytes; nothing is drawn";
const char* const kAreaRefusal =
    "a drawing covers more pixels than 90000000 weighed by its source, mask and operator (a gradient "
    "2 and 1 for each 48 stops, a blend operator twice); nothing is drawn";
const char* const kGlyphAreaRefusal =
    "a text's glyphs together cover more than 2000000000 pixels; nothing is drawn";

bool InDeviceRange(double value)
{
    return std::fabs(value) <= kMaxDevicePixels; // false for NaN
}

// True when cairo takes the matrix: finite and invertible. Anything else would put the whole
// context in its error state, and every later drawing of the paint, restores included, would be lost.
bool IsInvertibleMatrix(const cairo_matrix_t& matrix)
{
    for (double v : {matrix.xx, matrix.yx, matrix.xy, matrix.yy, matrix.x0, matrix.y0})
        if (!std::isfinite(v))
            return false;
    const double determinant = matrix.xx * matrix.yy - matrix.yx * matrix.xy;
    return std::isfinite(determinant) && determinant != 0.0;
}

// An invertible matrix that keeps the unit square within the bound: past it cairo stalled or
// failed the context.
bool IsUsableMatrix(const cairo_matrix_t& matrix)
{
    return IsInvertibleMatrix(matrix) &&
           InDeviceRange(std::fabs(matrix.x0) + std::fabs(matrix.xx) + std::fabs(matrix.xy)) &&
           InDeviceRange(std::fabs(matrix.y0) + std::fabs(matrix.yx) + std::fabs(matrix.yy));
}

// True when the user-space point lands within the bound on the device.
bool IsDevicePoint(cairo_t* cr, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    cairo_user_to_device(cr, &x, &y);
    return InDeviceRange(x) && InDeviceRange(y);
}

// The longest a user-space length becomes on the device, in any direction.
double DeviceLength(cairo_t* cr, double length)
{
    double ux = length, uy = 0, vx = 0, vy = length;
    cairo_user_to_device_distance(cr, &ux, &uy);
    cairo_user_to_device_distance(cr, &vx, &vy);
    return std::max(std::hypot(ux, uy), std::hypot(vx, vy));
}

bool IsDeviceLength(cairo_t* cr, double length)
{
    return std::isfinite(length) && InDeviceRange(DeviceLength(cr, length));
}

// A colour channel or alpha cairo can take: one that is not a number counts as 0.
double Channel(double value)
{
    return std::isnan(value) ? 0.0 : value;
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
    // or never finish. A centre or radius past the bound on the device is not drawn either.
    if (!std::isfinite(angle1) || !std::isfinite(angle2) || !IsDevicePoint(cr, xc, yc) ||
        !IsDeviceLength(cr, radius))
        return;
    double sweep = negative ? angle1 - angle2 : angle2 - angle1;
    if (!std::isfinite(sweep)) {
        // Ends too far apart to subtract: their places on the circle are what is left.
        sweep = std::fmod(negative ? -angle2 : angle2, kTwoPi) - std::fmod(negative ? -angle1 : angle1, kTwoPi);
    } else if (std::fabs(sweep) > kTwoPi * kMaxArcTurns) {
        double part = std::fmod(sweep, kTwoPi);
        if (sweep < 0) {
            // Where cairo's whole turns would bring the end.
            if (part < 0)
                part += kTwoPi;
        } else {
            part += std::fmod(std::floor(sweep / kTwoPi), 2.0) == 0.0 ? 2 * kTwoPi : kTwoPi;
        }
        sweep = part;
    }
    // The start within one turn: far out, neighbouring doubles lie more than half a turn apart,
    // and cairo halved such an arc without end.
    angle1 = std::fmod(angle1, kTwoPi);
    angle2 = negative ? angle1 - sweep : angle1 + sweep;
    const double deviceRadius = DeviceLength(cr, radius);
    const double tolerance = cairo_get_tolerance(cr);
    const bool coarser = deviceRadius > tolerance * kMaxArcRadiusPerTolerance;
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

// Larger glyphs are filled as outlines: cairo renders each glyph whole into its glyph cache before
// clipping it, and one glyph of 8,000 pixels held the GUI thread for seconds, where its outline
// fills in milliseconds.
constexpr double kMaxCachedGlyphPixels = 256;

// The font matrix on the device.
cairo_matrix_t DeviceFontMatrix(cairo_t* cr)
{
    cairo_matrix_t font, ctm, device;
    cairo_get_font_matrix(cr, &font);
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_multiply(&device, &font, &ctm);
    return device;
}

// The size of a glyph on the device, in its larger direction.
double GlyphPixels(const cairo_matrix_t& device)
{
    return std::max(std::hypot(device.xx, device.yx), std::hypot(device.xy, device.yy));
}

// True when cairo can draw text with the current font at the current transform.
bool IsUsableTextScale(cairo_t* cr)
{
    const cairo_matrix_t device = DeviceFontMatrix(cr);
    if (!IsUsableMatrix(device))
        return false;
    return GlyphPixels(device) <= kMaxGlyphPixels;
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

// Draws the text as cairo_show_text does, as its filled outline: the path being built is kept and
// the current point moves past the text.
template <class Allowed> void FillText(cairo_t* cr, const char* text, Allowed allowed)
{
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, text);
    double endX = x, endY = y;
    cairo_get_current_point(cr, &endX, &endY);
    // Outlines wind as glyphs are rendered, whatever rule the skin set for its own paths.
    const cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    if (allowed())
        cairo_fill(cr);
    else
        cairo_new_path(cr);
    cairo_set_fill_rule(cr, rule);
    if (path && path->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(cr, path);
    cairo_path_destroy(path);
    cairo_move_to(cr, endX, endY);
}

} // namespace

// CairoPath -------------------------------------------------------------------------------------

// A point past the bound on the device adds nothing to the path: cairo's fixed point wraps there.
void CairoPath::MoveTo(double x, double y)
{
    cairo_t* cr = m_owner.GetContext();
    if (IsDevicePoint(cr, x, y))
        cairo_move_to(cr, x, y);
}

void CairoPath::LineTo(double x, double y)
{
    cairo_t* cr = m_owner.GetContext();
    if (IsDevicePoint(cr, x, y))
        cairo_line_to(cr, x, y);
}

void CairoPath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    cairo_t* cr = m_owner.GetContext();
    if (IsDevicePoint(cr, x1, y1) && IsDevicePoint(cr, x2, y2) && IsDevicePoint(cr, x3, y3))
        cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
}

void CairoPath::Arc(double xc, double yc, double radius, double angle1, double angle2)
{
    AddArc(m_owner.GetContext(), xc, yc, radius, angle1 * kDegreesToRadians, angle2 * kDegreesToRadians, false);
}

void CairoPath::ArcNegative(double xc, double yc, double radius, double angle1, double angle2)
{
    AddArc(m_owner.GetContext(), xc, yc, radius, angle1 * kDegreesToRadians, angle2 * kDegreesToRadians, true);
}

// A rectangle square to the device is cut at the bound instead (widgets may be as large as int
// reaches, and their clips with them); what lies past the bound is on no surface.
void CairoPath::Rectangle(double x, double y, double width, double height)
{
    cairo_t* cr = m_owner.GetContext();
    if (IsDevicePoint(cr, x, y) && IsDevicePoint(cr, x + width, y) && IsDevicePoint(cr, x, y + height) &&
        IsDevicePoint(cr, x + width, y + height)) {
        cairo_rectangle(cr, x, y, width, height);
        return;
    }
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    if (matrix.xy != 0 || matrix.yx != 0 || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) ||
        !std::isfinite(height))
        return;
    double x1 = x, y1 = y, x2 = x + width, y2 = y + height;
    cairo_user_to_device(cr, &x1, &y1);
    cairo_user_to_device(cr, &x2, &y2);
    for (double* v : {&x1, &y1, &x2, &y2})
        *v = std::clamp(*v, -kMaxDevicePixels, kMaxDevicePixels);
    cairo_device_to_user(cr, &x1, &y1);
    cairo_device_to_user(cr, &x2, &y2);
    cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
}

// Without a current point cairo takes a relative step as an error of the whole context (a
// script's path may begin with one): the step then counts from the origin.
void CairoPath::RelMoveTo(double dx, double dy)
{
    double x = 0;
    double y = 0;
    cairo_get_current_point(m_owner.GetContext(), &x, &y);
    MoveTo(x + dx, y + dy);
}

void CairoPath::RelLineTo(double dx, double dy)
{
    double x = 0;
    double y = 0;
    cairo_get_current_point(m_owner.GetContext(), &x, &y);
    LineTo(x + dx, y + dy);
}

void CairoPath::RelCurveTo(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3)
{
    double x = 0;
    double y = 0;
    cairo_get_current_point(m_owner.GetContext(), &x, &y);
    CurveTo(x + dx1, y + dy1, x + dx2, y + dy2, x + dx3, y + dy3);
}

void CairoPath::TextPath(const char* text)
{
    cairo_t* cr = m_owner.GetContext();
    std::string scratch;
    if (!text || !IsUsableTextScale(cr))
        return;
    // Each glyph's outline has a segment at least: a longer text makes a path too long to draw.
    if (std::strlen(text) > std::size_t(kMaxSegmentsInForce)) {
        ReportDrawRefusal(kPathRefusal);
        return;
    }
    cairo_text_path(cr, TextForCairo(text, scratch));
}

void CairoPath::NewSubPath()
{
    cairo_new_sub_path(m_owner.GetContext());
}

void CairoPath::ClosePath()
{
    cairo_close_path(m_owner.GetContext());
}

void CairoPath::NewPath()
{
    cairo_new_path(m_owner.GetContext());
}

void CairoPath::GetExtents(double& x1, double& y1, double& x2, double& y2)
{
    cairo_path_extents(m_owner.GetContext(), &x1, &y1, &x2, &y2);
}

// Patterns --------------------------------------------------------------------------------------

namespace {

// The most a picture is shrunk on the device.
constexpr double kMaxPatternShrink = 16384;

// The map from the pattern's space to the device and back, locked to the current user space; false
// when either has no inverse.
bool MapPattern(cairo_t* cr, cairo_pattern_t* pattern, cairo_matrix_t& toDevice, cairo_matrix_t& fromDevice)
{
    cairo_matrix_t toUser;
    cairo_pattern_get_matrix(pattern, &toUser);
    if (cairo_matrix_invert(&toUser) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_multiply(&toDevice, &toUser, &ctm);
    fromDevice = toDevice;
    return cairo_matrix_invert(&fromDevice) == CAIRO_STATUS_SUCCESS;
}

// How much the map from the device shrinks the pattern along its axes: a row's sum.
double RowShrink(const cairo_matrix_t& fromDevice)
{
    return std::max(std::fabs(fromDevice.xx) + std::fabs(fromDevice.xy),
                    std::fabs(fromDevice.yx) + std::fabs(fromDevice.yy));
}

// True when the pattern, locked to the current user space, lies within the bound on the device:
// its own matrix, a gradient's points and radii, and how far a picture is shrunk. cairo's pattern
// arithmetic failed the whole context past the first two, and the target surface itself past the last.
bool IsDevicePattern(cairo_t* cr, cairo_pattern_t* pattern)
{
    cairo_matrix_t toDevice, fromDevice;
    if (!MapPattern(cr, pattern, toDevice, fromDevice) || !IsUsableMatrix(toDevice))
        return false;
    const auto point = [&](double x, double y) {
        cairo_matrix_transform_point(&toDevice, &x, &y);
        return std::isfinite(x) && std::isfinite(y) && InDeviceRange(x) && InDeviceRange(y);
    };
    const auto length = [&](double r) {
        double ux = r, uy = 0, vx = 0, vy = r;
        cairo_matrix_transform_distance(&toDevice, &ux, &uy);
        cairo_matrix_transform_distance(&toDevice, &vx, &vy);
        return InDeviceRange(std::max(std::hypot(ux, uy), std::hypot(vx, vy)));
    };
    double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
    switch (cairo_pattern_get_type(pattern)) {
    case CAIRO_PATTERN_TYPE_SURFACE:
        // Shrunk further than pixman's transforms reach, cairo made the picture at the size it
        // covers and ran the target surface itself out of memory, for good.
        for (double v : {fromDevice.xx, fromDevice.yx, fromDevice.xy, fromDevice.yy})
            if (!(std::fabs(v) <= kMaxPatternShrink))
                return false;
        return true;
    case CAIRO_PATTERN_TYPE_LINEAR:
        // Shrunk any amount, a gradient is drawn in a space of its own (InDeviceSpace).
        cairo_pattern_get_linear_points(pattern, &x0, &y0, &x1, &y1);
        return point(x0, y0) && point(x1, y1);
    case CAIRO_PATTERN_TYPE_RADIAL:
        cairo_pattern_get_radial_circles(pattern, &x0, &y0, &r0, &x1, &y1, &r1);
        return point(x0, y0) && point(x1, y1) && length(r0) && length(r1);
    case CAIRO_PATTERN_TYPE_SOLID:
        return true;
    default:
        return false; // no entry makes a mesh or a raster source: nothing is known of its reach
    }
}

// cairo hands pixman a gradient through the map from the pixels of the target image (of which the
// surface may draw on a part only) to the gradient's space in 16.16 fixed point, and fails the call
// with its out-of-memory status where the map does not fit: it keeps that on the target image for
// good, and on the image a part was cut from (a window's image drew nothing more until the window
// was resized). The map's translation left after a whole-pixel offset grows with its shrink, its
// skew and the part's place in its image: a gradient of small points under a scale of 1/40000, or
// under a scale of a half 50,000 pixels off, failed. So a gradient is handed on in a space of its
// own, the same gradient on the same pixels: a linear one in the device's space itself (any affine
// map takes a linear gradient to one), a radial one in the device's space moved to its origin and
// scaled by a similarity (which takes circles to circles) so that the map's rows weigh 1. Either
// map's translation is then at most about twice the part's place in its image. The pattern itself,
// with a new reference, when it is no gradient; null when the gradient has no such space.
cairo_pattern_t* InDeviceSpace(cairo_t* cr, cairo_pattern_t* pattern)
{
    const cairo_pattern_type_t type = cairo_pattern_get_type(pattern);
    cairo_matrix_t toDevice, fromDevice;
    if ((type != CAIRO_PATTERN_TYPE_LINEAR && type != CAIRO_PATTERN_TYPE_RADIAL) ||
        !MapPattern(cr, pattern, toDevice, fromDevice))
        return cairo_pattern_reference(pattern);
    const auto finite = [](std::initializer_list<double> values) {
        return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
    };
    double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
    cairo_pattern_t* moved = nullptr;
    cairo_matrix_t userToMoved;
    if (type == CAIRO_PATTERN_TYPE_LINEAR) {
        cairo_pattern_get_linear_points(pattern, &x0, &y0, &x1, &y1);
        // Along the gradient, each device point gets t = (p - start) . w with w the map's
        // transpose of the gradient's direction over its length; the device's gradient runs from
        // the start on the device along w / |w|^2.
        const double length = std::hypot(x1 - x0, y1 - y0);
        if (length == 0)
            return cairo_pattern_reference(pattern); // cairo draws it as the colour past its end
        const double dx = (x1 - x0) / length, dy = (y1 - y0) / length;
        const double wx = (fromDevice.xx * dx + fromDevice.yx * dy) / length;
        const double wy = (fromDevice.xy * dx + fromDevice.yy * dy) / length;
        const double w2 = wx * wx + wy * wy;
        double sx = x0, sy = y0;
        cairo_matrix_transform_point(&toDevice, &sx, &sy);
        if (!(w2 > 0) || !finite({sx, sy, wx / w2, wy / w2}))
            return nullptr;
        moved = cairo_pattern_create_linear(sx, sy, sx + wx / w2, sy + wy / w2);
        cairo_get_matrix(cr, &userToMoved);
    } else {
        const double shrink = RowShrink(fromDevice);
        const double ox = fromDevice.x0, oy = fromDevice.y0; // the device's origin in the pattern's space
        if (!(shrink > 0) || !finite({shrink, ox, oy}))
            return nullptr;
        const double scale = 1 / shrink;
        cairo_pattern_get_radial_circles(pattern, &x0, &y0, &r0, &x1, &y1, &r1);
        moved = cairo_pattern_create_radial((x0 - ox) * scale, (y0 - oy) * scale, r0 * scale, (x1 - ox) * scale,
                                            (y1 - oy) * scale, r1 * scale);
        cairo_matrix_t toPattern;
        cairo_pattern_get_matrix(pattern, &toPattern);
        cairo_matrix_t similarity;
        cairo_matrix_init(&similarity, scale, 0, 0, scale, -ox * scale, -oy * scale);
        cairo_matrix_multiply(&userToMoved, &toPattern, &similarity);
    }
    int stops = 0;
    cairo_pattern_get_color_stop_count(pattern, &stops);
    for (int i = 0; i < stops; ++i) {
        double offset = 0, r = 0, g = 0, b = 0, a = 0;
        cairo_pattern_get_color_stop_rgba(pattern, i, &offset, &r, &g, &b, &a);
        cairo_pattern_add_color_stop_rgba(moved, offset, r, g, b, a);
    }
    cairo_pattern_set_extend(moved, cairo_pattern_get_extend(pattern));
    cairo_pattern_set_filter(moved, cairo_pattern_get_filter(pattern));
    cairo_pattern_set_matrix(moved, &userToMoved);
    if (cairo_pattern_status(moved) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(moved);
        return nullptr;
    }
    return moved;
}

// The pattern to hand cairo for drawing from the current user space, referenced; null when it
// reaches past what cairo and pixman take, so that nothing is drawn with it.
cairo_pattern_t* DevicePattern(cairo_t* cr, cairo_pattern_t* pattern)
{
    return IsDevicePattern(cr, pattern) ? InDeviceSpace(cr, pattern) : nullptr;
}

} // namespace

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
    cairo_t* cr = m_owner->GetContext();
    if (cairo_pattern_t* usable = DevicePattern(cr, m_pattern)) {
        cairo_set_source(cr, usable);
        cairo_pattern_destroy(usable);
    } else {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
    }
}

void CairoPattern::SetAsMask()
{
    m_owner->ReplaceMask(cairo_pattern_reference(m_pattern));
}

// Values cairo does not know leave the current one: it draws with them without looking.
void CairoPattern::SetExtend(int extend)
{
    if (extend >= CAIRO_EXTEND_NONE && extend <= CAIRO_EXTEND_PAD)
        cairo_pattern_set_extend(m_pattern, cairo_extend_t(extend));
}

void CairoPattern::SetFilter(int filter)
{
    if (filter >= CAIRO_FILTER_FAST && filter <= CAIRO_FILTER_GAUSSIAN)
        cairo_pattern_set_filter(m_pattern, cairo_filter_t(filter));
}

void CairoGradientPattern::AddColorStopRGB(double offset, double r, double g, double b)
{
    AddColorStopRGBA(offset, r, g, b, 1);
}

void CairoGradientPattern::AddColorStopRGBA(double offset, double r, double g, double b, double a)
{
    // One stop past the bound is kept, so that drawing with the gradient is refused; more would
    // only take memory and time.
    int stops = 0;
    if (cairo_pattern_get_color_stop_count(m_pattern, &stops) == CAIRO_STATUS_SUCCESS && stops > kMaxGradientStops)
        return;
    if (!std::isnan(offset))
        cairo_pattern_add_color_stop_rgba(m_pattern, offset, Channel(r), Channel(g), Channel(b), Channel(a));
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

namespace {

void StoreMatrix(const cairo_matrix_t& m, double (&out)[6])
{
    out[0] = m.xx, out[1] = m.yx, out[2] = m.xy, out[3] = m.yy, out[4] = m.x0, out[5] = m.y0;
}

// The box (x, y, width, height) in user space as the matrix maps it.
Geometry::Rectangle<double> MapBox(const cairo_matrix_t& m, double x1, double y1, double x2, double y2)
{
    double xs[] = {x1, x2, x1, x2};
    double ys[] = {y1, y1, y2, y2};
    for (int i = 0; i < 4; ++i)
        cairo_matrix_transform_point(&m, &xs[i], &ys[i]);
    const auto [left, right] = std::minmax_element(xs, xs + 4);
    const auto [top, bottom] = std::minmax_element(ys, ys + 4);
    return {*left, *top, *right - *left, *bottom - *top};
}

void ClipToBoxes(cairo_t* cr, const Geometry::Rectangle<double>* boxes, std::size_t count)
{
    cairo_new_path(cr);
    for (std::size_t i = 0; i < count; ++i)
        cairo_rectangle(cr, boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height);
    cairo_clip(cr);
}

} // namespace

CairoDrawSurface::CairoDrawSurface(cairo_t* context) : m_context(cairo_reference(context))
{
    // What a replacement context starts from: the matrix and the clip the surface was made with.
    if (cairo_status(m_context) != CAIRO_STATUS_SUCCESS)
        return;
    m_target = cairo_surface_reference(cairo_get_target(m_context));
    cairo_matrix_t matrix;
    cairo_get_matrix(m_context, &matrix);
    StoreMatrix(matrix, m_base.matrix);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(m_context);
    if (list && list->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < list->num_rectangles; ++i) {
            const cairo_rectangle_t& r = list->rectangles[i];
            m_baseClip.push_back(MapBox(matrix, r.x, r.y, r.x + r.width, r.y + r.height));
        }
    } else {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(m_context, &x1, &y1, &x2, &y2);
        m_baseClip.push_back(MapBox(matrix, x1, y1, x2, y2));
    }
    cairo_rectangle_list_destroy(list);
}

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
    if (m_target)
        cairo_surface_destroy(m_target);
    m_target = nullptr;
    m_levels.clear();
}

cairo_t* CairoDrawSurface::GetContext()
{
    if (m_context && cairo_status(m_context) != CAIRO_STATUS_SUCCESS)
        ReplaceBrokenContext();
    return m_context;
}

// cairo keeps an error for the life of its context, restores included: a fresh context on the
// same target goes on with the paint. Each open Save or group gets back the matrix and the clip's
// box it had, and the state that failed draws nothing until it is restored.
void CairoDrawSurface::ReplaceBrokenContext()
{
    if (!m_target)
        return;
    cairo_t* fresh = cairo_create(m_target);
    if (cairo_status(fresh) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(fresh);
        return;
    }
    const auto apply = [&](const double (&m)[6], const Geometry::Rectangle<double>* box) {
        cairo_reset_clip(fresh);
        cairo_identity_matrix(fresh);
        ClipToBoxes(fresh, m_baseClip.data(), m_baseClip.size());
        if (box)
            ClipToBoxes(fresh, box, 1);
        cairo_matrix_t matrix;
        cairo_matrix_init(&matrix, m[0], m[1], m[2], m[3], m[4], m[5]);
        cairo_set_matrix(fresh, &matrix);
    };
    apply(m_base.matrix, nullptr);
    for (const SLevel& level : m_levels) {
        apply(level.matrix, &level.clip);
        if (level.group)
            cairo_push_group(fresh);
        else
            cairo_save(fresh);
    }
    if (!m_levels.empty())
        ClipOutEverything(fresh);
    cairo_destroy(m_context);
    m_context = fresh;
}

void CairoDrawSurface::PushLevel(bool group)
{
    cairo_t* cr = GetContext();
    SLevel level{};
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    StoreMatrix(matrix, level.matrix);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    level.clip = MapBox(matrix, x1, y1, x2, y2);
    level.group = group;
    level.clipSegments = m_clipSegments;
    level.clipPairs = m_clipPairs;
    m_levels.push_back(level);
    if (group)
        cairo_push_group(cr);
    else
        cairo_save(cr);
}

void CairoDrawSurface::PopLevelState()
{
    const SLevel& level = m_levels.back();
    m_clipSegments = level.clipSegments;
    m_clipPairs = level.clipPairs;
    m_levels.pop_back();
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
    GetContext();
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

namespace {

// cairo walks every dash, seen or not: dashes of a fiftieth of a pixel along a line of four
// million pixels took seconds.
constexpr double kMaxDashes = 1e6;

// The length of the current path in user space, at least: curves count their control polygons.
double PathLength(cairo_t* cr)
{
    cairo_path_t* path = cairo_copy_path(cr);
    double length = 0;
    if (path && path->status == CAIRO_STATUS_SUCCESS) {
        double x = 0, y = 0, startX = 0, startY = 0;
        const auto to = [&](double nx, double ny) {
            length += std::hypot(nx - x, ny - y);
            x = nx, y = ny;
        };
        for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
            const cairo_path_data_t* d = &path->data[i];
            switch (d->header.type) {
            case CAIRO_PATH_MOVE_TO:
                x = startX = d[1].point.x, y = startY = d[1].point.y;
                break;
            case CAIRO_PATH_LINE_TO:
                to(d[1].point.x, d[1].point.y);
                break;
            case CAIRO_PATH_CURVE_TO:
                for (int k = 1; k <= 3; ++k)
                    to(d[k].point.x, d[k].point.y);
                break;
            case CAIRO_PATH_CLOSE_PATH:
                to(startX, startY);
                break;
            }
        }
    }
    cairo_path_destroy(path);
    return length;
}

// The pen of a wide stroke has a vertex per tolerance along its edge, at every join and cap.
constexpr double kMaxPenRadiusPerTolerance = 2000;

struct SPathCost
{
    double segments = 0;
    bool square = false; // every segment square to the device
    bool boxes = false;  // a few rectangles square to the device
    bool box = false;    // one rectangle square to the device
    bool monotone = false; // its points never go back in x, or never in y

    double Weight() const
    {
        return box ? 0.0 : boxes ? 1.0 : square ? kSquarePathWeight * segments : segments;
    }
    // What the path weighs against the bound of segments when it is filled or stroked.
    double DrawnWeight() const { return monotone ? std::min(Weight(), kMonotoneShare * segments) : Weight(); }
};

// Counted on the path as built, without flattening it (a curve of millions of pixels flattens into
// tens of thousands of lines): a curve whose control polygon is d device pixels long becomes at
// most about sqrt(d / tolerance) lines. Counting stops just past cap.
SPathCost MeasurePath(cairo_t* cr, double cap)
{
    SPathCost cost;
    cairo_path_t* path = cairo_copy_path(cr);
    if (!path || path->status != CAIRO_STATUS_SUCCESS) {
        cairo_path_destroy(path);
        cost.segments = HUGE_VAL;
        return cost;
    }
    const double tolerance = cairo_get_tolerance(cr);
    double segments = 0, x = 0, y = 0, startX = 0, startY = 0;
    bool square = true;
    int subpaths = 0;
    // Which ways the points never went back, from the last point before a close on.
    bool incX = true, decX = true, incY = true, decY = true, started = false;
    double lastX = 0, lastY = 0;
    const auto toDevice = [&](const cairo_path_data_t& point, double& dx, double& dy) {
        dx = point.point.x, dy = point.point.y;
        cairo_user_to_device(cr, &dx, &dy);
        if (started) {
            incX = incX && dx >= lastX, decX = decX && dx <= lastX;
            incY = incY && dy >= lastY, decY = decY && dy <= lastY;
        }
        started = true;
        lastX = dx, lastY = dy;
    };
    const auto lineTo = [&](double nx, double ny) {
        square = square && (nx == x || ny == y);
        x = nx, y = ny;
        segments += 1;
    };
    bool closed = false;
    // A monotone path counts a share of its segments.
    const double countCap = cap / kMonotoneShare;
    for (int i = 0; i < path->num_data && segments <= countCap; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        const bool afterClose = std::exchange(closed, d->header.type == CAIRO_PATH_CLOSE_PATH);
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            // cairo's copy follows each close with a move to the same point.
            if (!afterClose) {
                ++subpaths;
                toDevice(d[1], x, y);
            } else {
                // The close's own move back to the start: the next point is weighed against
                // the last one before the close.
                x = d[1].point.x, y = d[1].point.y;
                cairo_user_to_device(cr, &x, &y);
            }
            startX = x, startY = y;
            break;
        case CAIRO_PATH_LINE_TO: {
            double nx = 0, ny = 0;
            toDevice(d[1], nx, ny);
            lineTo(nx, ny);
            break;
        }
        case CAIRO_PATH_CLOSE_PATH:
            lineTo(startX, startY);
            break;
        case CAIRO_PATH_CURVE_TO: {
            double length = 0;
            for (int k = 1; k <= 3; ++k) {
                double nx = 0, ny = 0;
                toDevice(d[k], nx, ny);
                length += std::hypot(nx - x, ny - y);
                x = nx, y = ny;
            }
            segments += 1 + std::sqrt(length / tolerance);
            square = false;
            break;
        }
        }
    }
    cairo_path_destroy(path);
    cost.segments = std::isnan(segments) ? HUGE_VAL : segments;
    cost.square = square;
    cost.boxes = square && segments <= kMaxBoxSegments;
    cost.box = square && segments <= 4 && subpaths <= 1;
    cost.monotone = incX || decX || incY || decY;
    return cost;
}

// A picture shrunk with the good or best filter costs each pixel a sample per source pixel it
// covers (a canvas of 800 by 600 under a shrink of 16: 8 s with the good filter, 104 s with the
// best). The device pixels drawn times the samples each takes stay within this.
constexpr double kMaxFilterSamples = 4e6;

// The box of the clip in force, in device pixels.
void ClipDeviceExtents(cairo_t* cr, double& x1, double& y1, double& x2, double& y2)
{
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_set_matrix(cr, &ctm);
}

// The device area of the clip in force, at most.
double ClipDeviceArea(cairo_t* cr)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ClipDeviceExtents(cr, x1, y1, x2, y2);
    return (x2 - x1) * (y2 - y1);
}

// Texts longer than this are not drawn or measured: each glyph costs a lookup and a composite
// (a million took a quarter of a second).
constexpr std::size_t kMaxTextBytes = 1000000;

// Each glyph drawn from the cache is composited whole, and glyphs without advance pile up on the
// canvas: half a million combining strokes of 255 pixels took 2 s in one call. The bytes of a
// text (a glyph takes one at least) times the square of its glyph size stay within this.
constexpr double kMaxTextGlyphPixels = 2e9;

bool IsAffordablePattern(cairo_t* cr, cairo_pattern_t* pattern)
{
    if (!pattern)
        return true;
    int stops = 0;
    if (cairo_pattern_get_color_stop_count(pattern, &stops) == CAIRO_STATUS_SUCCESS && stops > kMaxGradientStops) {
        ReportDrawRefusal(kStopsRefusal);
        return false;
    }
    if (cairo_pattern_get_type(pattern) != CAIRO_PATTERN_TYPE_SURFACE)
        return true;
    const cairo_filter_t filter = cairo_pattern_get_filter(pattern);
    if (filter != CAIRO_FILTER_GOOD && filter != CAIRO_FILTER_BEST)
        return true;
    // Source pixels per device pixel, along each device direction.
    cairo_matrix_t fromDevice;
    cairo_get_matrix(cr, &fromDevice);
    cairo_matrix_t toPattern;
    cairo_pattern_get_matrix(pattern, &toPattern);
    if (cairo_matrix_invert(&fromDevice) != CAIRO_STATUS_SUCCESS)
        return true; // nothing is drawn through it
    cairo_matrix_t deviceToPattern;
    cairo_matrix_multiply(&deviceToPattern, &fromDevice, &toPattern);
    const double sx = std::max(1.0, std::hypot(deviceToPattern.xx, deviceToPattern.yx));
    const double sy = std::max(1.0, std::hypot(deviceToPattern.xy, deviceToPattern.yy));
    const double samples = sx * sy * (filter == CAIRO_FILTER_BEST ? 4 : 1);
    if (samples <= 1.0 || ClipDeviceArea(cr) * samples <= kMaxFilterSamples)
        return true;
    ReportDrawRefusal(kFilterRefusal);
    return false;
}

// Each pixel a call covers costs by its source, mask and operator: one paint of a gradient of
// 1,024 stops through such a mask with a blend operator over a script's bitmap of 7,000 pixels
// square took 9.5 s. A plain colour or a picture weighs 1 a pixel (a few nanoseconds), a gradient 2
// and one more for each 48 stops (about 120 ns at 1,024), a mask what its pattern weighs, a blend
// operator doubles it all; the device pixels covered times that weight stay within this (about
// half a second; a screen of 5120 by 2880 pixels filled with a gradient of few stops passes).
constexpr double kMaxPixelWork = 90e6;

double PatternWeight(cairo_pattern_t* pattern)
{
    int stops = 0;
    if (!pattern || cairo_pattern_get_color_stop_count(pattern, &stops) != CAIRO_STATUS_SUCCESS)
        return 1; // a colour or a picture
    return 2 + stops / 48.0;
}

// The device box of the current path (its pen's reach added for a stroke) cut to the clip's box.
double PathDeviceArea(cairo_t* cr, bool stroke)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (double x : {x1, x2})
        for (double y : {y1, y2}) {
            double dx = x, dy = y;
            cairo_user_to_device(cr, &dx, &dy);
            left = std::min(left, dx), right = std::max(right, dx);
            top = std::min(top, dy), bottom = std::max(bottom, dy);
        }
    if (stroke) {
        const double miter = cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER ? cairo_get_miter_limit(cr) : 1;
        const double reach = DeviceLength(cr, cairo_get_line_width(cr)) * std::max(1.0, miter) / 2 + 1;
        left -= reach, top -= reach, right += reach, bottom += reach;
    }
    double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    ClipDeviceExtents(cr, cx1, cy1, cx2, cy2);
    const double width = std::min(right, cx2) - std::max(left, cx1);
    const double height = std::min(bottom, cy2) - std::max(top, cy1);
    return width > 0 && height > 0 ? width * height : 0;
}

} // namespace

// The source and the mask a call draws with, within their bounds, over the device pixels it covers
// (the clip's box, or for a path the path's box within it).
bool CairoDrawSurface::IsAffordableDrawing(bool masked, EDrawnArea drawn)
{
    cairo_t* cr = GetContext();
    if (!IsAffordablePattern(cr, cairo_get_source(cr)) || (masked && !IsAffordablePattern(cr, m_mask)))
        return false;
    if (drawn == EDrawnArea::kGlyphs)
        return true; // each glyph's box is bounded with the text
    const double area =
        drawn == EDrawnArea::kClip ? ClipDeviceArea(cr) : PathDeviceArea(cr, drawn == EDrawnArea::kStroke);
    const double weight = PatternWeight(cairo_get_source(cr)) + (masked && m_mask ? PatternWeight(m_mask) : 0);
    const double work = area * weight * (cairo_get_operator(cr) > CAIRO_OPERATOR_ADD ? 2 : 1);
    if (work <= kMaxPixelWork)
        return true;
    ReportDrawRefusal(kAreaRefusal);
    return false;
}

double CairoDrawSurface::ClipPairWeight() const
{
    return m_clipSegments > 0 ? std::max(m_clipSegments, kMinClipWeight) : 0.0;
}

// True when a call drawing a path of the weight stays within the bounds with the clip paths in
// force; otherwise the refusal is told.
bool CairoDrawSurface::IsWithinPathBounds(double weight, double drawnWeight) const
{
    const double segments = m_clipSegments + drawnWeight;
    const double pairs = m_clipPairs + weight * ClipPairWeight();
    if (segments <= kMaxSegmentsInForce && pairs <= kMaxSegmentPairs) // false for NaN
        return true;
    ReportDrawRefusal(kPathRefusal);
    return false;
}

void CairoDrawSurface::Paint()
{
    if (IsAffordableDrawing(false, EDrawnArea::kClip))
        cairo_paint(GetContext());
}

void CairoDrawSurface::PaintWithAlpha(double alpha)
{
    if (!std::isnan(alpha) && IsAffordableDrawing(false, EDrawnArea::kClip))
        cairo_paint_with_alpha(GetContext(), alpha);
}

void CairoDrawSurface::PaintMasked()
{
    cairo_t* cr = GetContext();
    if (!IsAffordableDrawing(true, EDrawnArea::kClip))
        return;
    if (!m_mask) {
        cairo_paint(cr);
    } else if (cairo_pattern_t* usable = DevicePattern(cr, m_mask)) {
        cairo_mask(cr, usable);
        cairo_pattern_destroy(usable);
    }
}

// The line width and dashes count in the user space of the stroke: past the bound on the device
// cairo's stroker stalled for minutes or ran out of memory, and such a stroke draws nothing.
void CairoDrawSurface::Stroke()
{
    cairo_t* cr = GetContext();
    if (!IsDeviceLength(cr, cairo_get_line_width(cr)))
        return;
    double dashPieces = 0;
    if (const int count = cairo_get_dash_count(cr); count > 0) {
        std::vector<double> dashes(static_cast<std::size_t>(count));
        double offset = 0;
        cairo_get_dash(cr, dashes.data(), &offset);
        double period = 0;
        for (int i = 0; i < count; ++i) {
            if (!IsDeviceLength(cr, dashes[std::size_t(i)]))
                return;
            period += dashes[std::size_t(i)];
        }
        if (count % 2 != 0)
            period *= 2;
        const double periods = PathLength(cr) / period;
        if (periods > kMaxDashes)
            return;
        dashPieces = periods * ((count + 1) / 2);
    }
    // A line of four million pixels at the finest tolerance had pens of 50,000 vertices: 19 s for
    // 10,000 joins.
    const double tolerance = cairo_get_tolerance(cr);
    const double penTolerance = DeviceLength(cr, cairo_get_line_width(cr)) / 2 / kMaxPenRadiusPerTolerance;
    const bool coarser = penTolerance > tolerance;
    if (coarser)
        cairo_set_tolerance(cr, penTolerance);
    const SPathCost cost = MeasurePath(cr, kMaxSegmentsInForce);
    if (IsWithinPathBounds(kStrokeWeight * (cost.Weight() + dashPieces), kStrokeWeight * (cost.DrawnWeight() + dashPieces)) &&
        IsAffordableDrawing(false, EDrawnArea::kStroke))
        cairo_stroke_preserve(cr);
    if (coarser)
        cairo_set_tolerance(cr, tolerance);
}

void CairoDrawSurface::Fill()
{
    cairo_t* cr = GetContext();
    const SPathCost cost = MeasurePath(cr, kMaxSegmentsInForce);
    if (IsWithinPathBounds(cost.Weight(), cost.DrawnWeight()) && IsAffordableDrawing(false, EDrawnArea::kFill))
        cairo_fill_preserve(cr);
}

// A path too long to clip with clips everything out, as drawing with it draws nothing. The clip
// paths in force are counted for every later call until the state they were made in is restored.
void CairoDrawSurface::Clip()
{
    cairo_t* cr = GetContext();
    const SPathCost cost = MeasurePath(cr, kMaxSegmentsInForce);
    const double weight = cost.Weight();
    // Boxes cost a paint next to nothing (3,000 excluded rectangles: 7 ms): they count in the
    // pairs only through the paths drawn under them.
    if (cost.boxes && m_clipSegments + weight <= kMaxSegmentsInForce) {
        cairo_clip_preserve(cr);
        m_clipSegments += weight;
    } else if (!cost.boxes && IsWithinPathBounds(weight, weight)) {
        cairo_clip_preserve(cr);
        m_clipPairs += weight * ClipPairWeight();
        m_clipSegments += weight;
    } else {
        if (cost.boxes)
            ReportDrawRefusal(kPathRefusal);
        ClipOutEverything(cr);
    }
}

void CairoDrawSurface::ShowText(const char* text)
{
    cairo_t* cr = GetContext();
    std::string scratch;
    if (!text || !IsUsableTextScale(cr))
        return;
    if (std::strlen(text) > kMaxTextBytes) {
        ReportDrawRefusal(kTextRefusal);
        return;
    }
    if (!IsAffordableDrawing(false, EDrawnArea::kGlyphs))
        return;
    const char* usable = TextForCairo(text, scratch);
    const double glyphPixels = GlyphPixels(DeviceFontMatrix(cr));
    if (glyphPixels > kMaxCachedGlyphPixels) {
        // Each glyph's outline has a segment at least.
        if (std::strlen(usable) > kMaxSegmentsInForce)
            ReportDrawRefusal(kPathRefusal);
        else
            FillText(cr, usable, [&] {
                const double segments = MeasurePath(cr, kMaxSegmentsInForce).segments;
                return IsWithinPathBounds(segments, segments) && IsAffordableDrawing(false, EDrawnArea::kFill);
            });
    } else if (double(std::strlen(usable)) * glyphPixels * glyphPixels > kMaxTextGlyphPixels)
        ReportDrawRefusal(kGlyphAreaRefusal);
    else
        cairo_show_text(cr, usable);
}

namespace {

// Every save cairo keeps takes half a kilobyte outside any budget: a script's loop of saves took
// gigabytes in one paint. Saves past the depth are only counted.
constexpr std::size_t kMaxSaveDepth = 1000;

} // namespace

void CairoDrawSurface::Save()
{
    if (m_levels.size() >= kMaxSaveDepth)
        ++m_levels.back().excessSaves;
    else
        PushLevel(false);
}

// A restore or pop without its own save or group is ignored: cairo fails the whole context on it.
void CairoDrawSurface::Restore()
{
    cairo_t* cr = GetContext();
    if (m_levels.empty())
        return;
    if (m_levels.back().excessSaves > 0) {
        --m_levels.back().excessSaves;
        return;
    }
    if (m_levels.back().group)
        return;
    PopLevelState();
    cairo_restore(cr);
}

void CairoDrawSurface::PushGroup()
{
    PushLevel(true);
}

IDrawPattern* CairoDrawSurface::PopGroup()
{
    cairo_t* cr = GetContext();
    if (m_levels.empty() || !m_levels.back().group || m_levels.back().excessSaves > 0)
        return nullptr;
    PopLevelState();
    cairo_pattern_t* group = cairo_pop_group(cr);
    IDrawPattern* result = nullptr;
    if (group && cairo_pattern_status(group) == CAIRO_STATUS_SUCCESS)
        result = new CairoPattern(this, group);
    if (group)
        cairo_pattern_destroy(group);
    return result;
}

void CairoDrawSurface::ShowPage()
{
    cairo_show_page(GetContext());
}

void CairoDrawSurface::Flush()
{
    if (cairo_surface_t* target = cairo_get_target(GetContext()))
        cairo_surface_flush(target);
}

void CairoDrawSurface::MarkDirty()
{
    if (cairo_surface_t* target = cairo_get_target(GetContext()))
        cairo_surface_mark_dirty(target);
}

DoublePair CairoDrawSurface::GetDeviceScale()
{
    cairo_t* cr = GetContext();
    if (!cr || !cairo_get_target(cr))
        return {0, 0};
    double sx = 1;
    double sy = 1;
    cairo_user_to_device_distance(cr, &sx, &sy);
    double dx = 1;
    double dy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &dx, &dy);
    return {sx * dx, sy * dy};
}

void CairoDrawSurface::SnapToDevicePixel(double& x, double& y)
{
    cairo_t* cr = GetContext();
    cairo_user_to_device(cr, &x, &y);
    double sx = 1;
    double sy = 1;
    double ox = 0;
    double oy = 0;
    if (cairo_surface_t* target = cairo_get_target(cr)) {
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
    cairo_device_to_user(cr, &x, &y);
}

// Codes cairo does not know leave the current setting: it asserts on an unknown operator, which
// ends the host's process, and draws with the others without looking.
void CairoDrawSurface::SetAntialias(int antialias)
{
    if (antialias >= CAIRO_ANTIALIAS_DEFAULT && antialias <= CAIRO_ANTIALIAS_BEST)
        cairo_set_antialias(GetContext(), cairo_antialias_t(antialias));
}

void CairoDrawSurface::SetOperator(int op)
{
    if (op >= CAIRO_OPERATOR_CLEAR && op <= CAIRO_OPERATOR_HSL_LUMINOSITY)
        cairo_set_operator(GetContext(), cairo_operator_t(op));
}

void CairoDrawSurface::SetFillRule(int rule)
{
    if (rule == CAIRO_FILL_RULE_WINDING || rule == CAIRO_FILL_RULE_EVEN_ODD)
        cairo_set_fill_rule(GetContext(), cairo_fill_rule_t(rule));
}

void CairoDrawSurface::SetTolerance(double tolerance)
{
    if (std::isfinite(tolerance))
        cairo_set_tolerance(GetContext(), tolerance);
}

void CairoDrawSurface::SetLineWidth(double width)
{
    if (std::isfinite(width))
        cairo_set_line_width(GetContext(), width);
}

void CairoDrawSurface::SetLineCap(int cap)
{
    if (cap >= CAIRO_LINE_CAP_BUTT && cap <= CAIRO_LINE_CAP_SQUARE)
        cairo_set_line_cap(GetContext(), cairo_line_cap_t(cap));
}

void CairoDrawSurface::SetLineJoin(int join)
{
    if (join >= CAIRO_LINE_JOIN_MITER && join <= CAIRO_LINE_JOIN_BEVEL)
        cairo_set_line_join(GetContext(), cairo_line_join_t(join));
}

// Dashes cairo refuses (a negative or unknown length, all of them 0) leave the current ones: cairo
// would fail the whole context.
void CairoDrawSurface::SetDash(const double* dashes, int count, double offset)
{
    cairo_t* cr = GetContext();
    if (!dashes || count <= 0) {
        cairo_set_dash(cr, nullptr, 0, 0);
        return;
    }
    double total = 0;
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(dashes[i]) || dashes[i] < 0)
            return;
        total += dashes[i];
    }
    if (total > 0 && std::isfinite(total) && std::isfinite(offset))
        cairo_set_dash(cr, dashes, count, offset);
}

namespace {

// A transform cairo cannot take, or that puts the unit square past the bound, clips everything
// out until the state is restored.
void Transform(cairo_t* cr, const cairo_matrix_t& step)
{
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_matrix_t result;
    cairo_matrix_multiply(&result, &step, &matrix);
    if (IsInvertibleMatrix(step) && IsUsableMatrix(result))
        cairo_set_matrix(cr, &result);
    else
        ClipOutEverything(cr);
}

} // namespace

void CairoDrawSurface::Translate(double dx, double dy)
{
    cairo_matrix_t step;
    cairo_matrix_init_translate(&step, dx, dy);
    Transform(GetContext(), step);
}

void CairoDrawSurface::Scale(double sx, double sy)
{
    cairo_matrix_t step;
    cairo_matrix_init_scale(&step, sx, sy);
    Transform(GetContext(), step);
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
    Transform(GetContext(), matrix);
}

Geometry::Rectangle<double> CairoDrawSurface::GetClipExtents()
{
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    cairo_clip_extents(GetContext(), &x1, &y1, &x2, &y2);
    return {x1, y1, x2 - x1, y2 - y1};
}

ClipRectanglesIterator* CairoDrawSurface::CreateClipRectanglesIterator()
{
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(GetContext());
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
    return cairo_in_clip(GetContext(), x, y) != 0;
}

Geometry::Rectangle<double> CairoDrawSurface::GetTextExtents(const char* text, int mode)
{
    Geometry::Rectangle<double> result{};
    if (!IsUsableTextScale(GetContext()))
        return result;
    if (text && std::strlen(text) > kMaxTextBytes) {
        ReportDrawRefusal(kTextRefusal);
        return result;
    }
    std::string scratch;
    cairo_text_extents_t e{};
    cairo_text_extents(GetContext(), TextForCairo(text ? text : "", scratch), &e);
    result.x = std::min(e.x_bearing, 0.0);
    result.width = std::max(-e.x_bearing, 0.0) + e.x_advance;
    result.y = e.y_bearing;
    result.height = e.height;
    if (mode == 1) {
        cairo_font_extents_t f{};
        cairo_scaled_font_extents(cairo_get_scaled_font(GetContext()), &f);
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
    // A family cairo refuses (not UTF-8) would fail the whole context: it is read as text is.
    std::string scratch;
    cairo_select_font_face(GetContext(), TextForCairo(family ? family : "", scratch), cairo_font_slant_t(slant),
                           cairo_font_weight_t(weight));
}

void CairoDrawSurface::SetFontSize(double size)
{
    // cairo takes a size that is not a number as an error of the whole context.
    if (std::isfinite(size))
        cairo_set_font_size(GetContext(), size);
}

void CairoDrawSurface::ApplyFont(Win32::HFONT font, const IFontDescription& description)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_get_font_options(GetContext(), options);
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
    cairo_set_font_options(GetContext(), options);
    cairo_font_options_destroy(options);

    if (font) {
        cairo_font_face_t* face = CFontFaceCache::GetInstance().GetFace(font);
        if (!face)
            return;
        cairo_set_font_face(GetContext(), face);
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
        cairo_set_font_face(GetContext(), nullptr);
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
    return Wrap<CairoPattern>(this, cairo_pattern_create_rgb(Channel(r), Channel(g), Channel(b)));
}

IDrawPattern* CairoDrawSurface::CreateRGBA(double r, double g, double b, double a)
{
    return Wrap<CairoPattern>(this, cairo_pattern_create_rgba(Channel(r), Channel(g), Channel(b), Channel(a)));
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
    cairo_set_source_rgb(m_surface.GetContext(), Channel(r), Channel(g), Channel(b));
}

void CairoDrawSurface::CairoSourcePatternSelector::SetRGBA(double r, double g, double b, double a)
{
    cairo_set_source_rgba(m_surface.GetContext(), Channel(r), Channel(g), Channel(b), Channel(a));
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
    if (!IsDevicePattern(cr, source)) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        return;
    }
    CairoPattern pattern(&m_surface, source);
    pattern.SetFilter(filter);
    pattern.SetExtend(extend);
}

void CairoDrawSurface::CairoMaskPatternSelector::SetRGB(double r, double g, double b)
{
    m_surface.ReplaceMask(cairo_pattern_create_rgb(Channel(r), Channel(g), Channel(b)));
}

void CairoDrawSurface::CairoMaskPatternSelector::SetRGBA(double r, double g, double b, double a)
{
    m_surface.ReplaceMask(cairo_pattern_create_rgba(Channel(r), Channel(g), Channel(b), Channel(a)));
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
    CairoPattern pattern(&m_surface, mask);
    pattern.SetFilter(filter);
    pattern.SetExtend(extend);
    m_surface.ReplaceMask(mask);
}

} // namespace Orlo::Graphics
