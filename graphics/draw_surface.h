#pragma once

#include "core/dynamic_object.h"
#include "core/event_provider.h"
#include "core/geometry.h"
#include "core/item_iterator.h"
#include "graphics/drawing_values.h"
#include "win32/types.h"

// The two families every drawing goes through: things that draw themselves (drawers and
// graphics objects) and the canvas they draw on (a drawing surface and its parts). Surfaces and
// graphics objects are used by the painting thread only.
namespace Orlo::Graphics {

class IDrawSurface;
class IBitmap;
class IFont;

// Interface ids a surface answers through GetInterface.
inline constexpr const char* kCairoContextInterfaceId = "{EFF15238-B378-4259-BF2A-958202B7F8A2}";
inline constexpr const char* kDeviceContextInterfaceId = "{C2CE2AC1-241E-42EF-8AE6-A24463B7B392}";
inline constexpr const char* kBitmapInterfaceId = "{B7124001-4058-4C35-8760-A88EF7DA49C8}";

// Something that draws itself with its top-left corner at the surface's user-space origin.
class I2DDrawer
{
public:
    virtual void Draw(IDrawSurface& surface) = 0;
    virtual bool HitTest(const Core::C2DPoint& point) = 0; // in drawer coordinates
    // False: the drawer cannot draw translucently and ignores the value.
    virtual bool SetOpacity(double opacity) = 0;
    virtual ~I2DDrawer() = default;
};

class IConst2DSize
{
public:
    virtual Core::C2DSize GetSize() const = 0;
    virtual Core::IEventProvider* GetSizeChangedEvent() = 0;
    virtual ~IConst2DSize() = default;
};

class I2DSize : public virtual IConst2DSize
{
public:
    virtual void SetSize(const Core::C2DSize& size) = 0;
};

// A sized drawer that asks its widget to redraw parts of it.
class I2DGraphics : public virtual I2DDrawer, public virtual I2DSize
{
public:
    virtual Core::TIArgEventProvider<const Core::C2DRectangle&>& GetRedrawEvent() = 0;
    virtual bool IsTransparent(IDrawSurface& surface, const Core::C2DPoint& origin,
                               const Core::C2DRectangle& update) = 0;
    virtual void ClipOutOpaqueArea(IDrawSurface& surface, const Core::C2DPoint& origin,
                                   const Core::C2DRectangle& update) = 0;
    virtual void SetScale(double factor) = 0;
};

// Integer codes are cairo's enumerations.
class IDrawSettings
{
public:
    virtual void SetAntialias(int antialias) = 0;
    virtual void SetOperator(int op) = 0;
    virtual void SetFillRule(int rule) = 0;
    virtual void SetTolerance(double tolerance) = 0;
    virtual void SetLineWidth(double width) = 0;
    virtual void SetLineCap(int cap) = 0;
    virtual void SetLineJoin(int join) = 0;
    virtual void SetDash(const double* dashes, int count, double offset) = 0;
    virtual ~IDrawSettings() = default;
};

class IDrawTransform
{
public:
    virtual void Translate(double dx, double dy) = 0;
    virtual void Scale(double sx, double sy) = 0;
    virtual void Rotate(double degrees) = 0;
    virtual ~IDrawTransform() = default;
};

using ClipRectanglesIterator = Containers::IConstIterator<Geometry::Rectangle<double>>;

class IDrawClipping
{
public:
    virtual Geometry::Rectangle<double> GetClipExtents() = 0; // x, y, width, height
    // Null when the clip is not a set of rectangles. The caller owns the iterator.
    virtual ClipRectanglesIterator* CreateClipRectanglesIterator() = 0;
    virtual bool IsInClip(double x, double y) = 0;
    virtual ~IDrawClipping() = default;
};

class IDrawFont
{
public:
    // Mode 1 takes the height from the font's ascent and descent instead of the ink.
    virtual Geometry::Rectangle<double> GetTextExtents(const char* text, int mode) = 0;
    virtual DoublePair GetTextSize(const char* text, int mode) = 0;
    virtual void SelectFontFace(const char* family, int slant, int weight) = 0;
    virtual void SetFontSize(double size) = 0;
    virtual void SetNativeFont(Win32::HFONT font) = 0;
    virtual void SetFont(IFont* font) = 0;
    virtual ~IDrawFont() = default;
};

class IDrawPattern
{
public:
    virtual void SetAsSource() = 0;
    virtual void SetAsMask() = 0;
    virtual void SetExtend(int extend) = 0; // 0 none, 1 repeat, 2 reflect, 3 pad
    virtual void SetFilter(int filter) = 0; // 0 fast, 1 good, 2 best, 3 nearest, 4 bilinear, 5 gaussian
    virtual ~IDrawPattern() = default;
};

class IGradientDrawPattern : public virtual IDrawPattern
{
public:
    virtual void AddColorStopRGB(double offset, double r, double g, double b) = 0;
    virtual void AddColorStopRGBA(double offset, double r, double g, double b, double a) = 0;
};

// Creators return new patterns the caller deletes before the surface; null on failure.
class IDrawPatternFactory
{
public:
    virtual IDrawPattern* CreateRGB(double r, double g, double b) = 0;
    virtual IDrawPattern* CreateRGBA(double r, double g, double b, double a) = 0;
    virtual IDrawPattern* CreateBitmapPattern(const IBitmap& bitmap, double x, double y) = 0;
    virtual IGradientDrawPattern* CreateLinearGradient(double x0, double y0, double x1, double y1) = 0;
    virtual IGradientDrawPattern* CreateRadialGradient(double cx0, double cy0, double r0, double cx1, double cy1,
                                                       double r1) = 0;
    virtual ~IDrawPatternFactory() = default;
};

class IDrawPatternSelect
{
public:
    virtual void SetRGB(double r, double g, double b) = 0;
    virtual void SetRGBA(double r, double g, double b, double a) = 0;
    // The image point (x, y) lands on the user-space origin.
    virtual void SetBitmap(const IBitmap& bitmap, double x, double y, int extend, int filter) = 0;
    virtual ~IDrawPatternSelect() = default;
};

class IDrawPath
{
public:
    virtual void MoveTo(double x, double y) = 0;
    virtual void LineTo(double x, double y) = 0;
    virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    virtual void Arc(double xc, double yc, double radius, double angle1, double angle2) = 0; // degrees
    virtual void ArcNegative(double xc, double yc, double radius, double angle1, double angle2) = 0;
    virtual void Rectangle(double x, double y, double width, double height) = 0;
    virtual void RelMoveTo(double dx, double dy) = 0;
    virtual void RelLineTo(double dx, double dy) = 0;
    virtual void RelCurveTo(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) = 0;
    virtual void TextPath(const char* text) = 0;
    virtual void NewSubPath() = 0;
    virtual void ClosePath() = 0;
    virtual void NewPath() = 0;
    // Corners x1, y1, x2, y2.
    virtual void GetExtents(double& x1, double& y1, double& x2, double& y2) = 0;
    virtual ~IDrawPath() = default;
};

// The canvas. The get accessors return parts of the surface, never deleted by the caller.
class IDrawSurface : public virtual Runtime::IDynamicObject
{
public:
    virtual IDrawSettings& GetSettings() = 0;
    virtual IDrawPath& GetPath() = 0;
    virtual IDrawPatternSelect& GetSource() = 0;
    virtual IDrawPatternSelect& GetMask() = 0;
    virtual IDrawTransform& GetTransform() = 0;
    virtual IDrawClipping& GetClipping() = 0;
    virtual IDrawFont& GetFont() = 0;
    virtual IDrawPatternFactory& GetPatternFactory() = 0;
    virtual void Paint() = 0;
    virtual void PaintWithAlpha(double alpha) = 0;
    virtual void PaintMasked() = 0;
    virtual void Stroke() = 0; // keeps the path
    virtual void Fill() = 0;   // keeps the path
    virtual void Clip() = 0;   // keeps the path
    virtual void ShowText(const char* text) = 0;
    virtual void Save() = 0;
    virtual void Restore() = 0;
    virtual void PushGroup() = 0;
    virtual IDrawPattern* PopGroup() = 0; // the caller owns the group; null on failure
    virtual void ShowPage() = 0;
    virtual void Flush() = 0;
    virtual void MarkDirty() = 0;
    virtual DoublePair GetDeviceScale() = 0;
    virtual void SnapToDevicePixel(double& x, double& y) = 0;
};

// A surface made on a paint DC; Detach gives the DC back and leaves a surface that only accepts
// destruction.
class IAdaptedDrawSurface : public virtual IDrawSurface
{
public:
    virtual Win32::HDC Detach() = 0;
};

// Where a surface tells of the drawing calls it refused past its bounds (each then draws nothing):
// whoever draws for a skin installs its log for the thread while it draws. Without a sink the
// refusals go untold.
class IDrawRefusalSink
{
public:
    virtual void OnDrawRefused(const char* cause) = 0;
    virtual ~IDrawRefusalSink() = default;
};

// Installs a sink for the current thread for its life; the previous one comes back after it.
class CDrawRefusalScope
{
public:
    explicit CDrawRefusalScope(IDrawRefusalSink* sink);
    ~CDrawRefusalScope();
    CDrawRefusalScope(const CDrawRefusalScope&) = delete;
    CDrawRefusalScope& operator=(const CDrawRefusalScope&) = delete;

private:
    IDrawRefusalSink* m_previous;
};

// Tells the thread's sink, if any.
void ReportDrawRefusal(const char* cause);

// Drawing any drawer at a place; the drawer draws nothing when it refuses a translucent opacity.
void DrawDrawerAt(I2DDrawer& drawer, IDrawSurface& surface, const Core::C2DPoint& position, double opacity);
// The drawer's point (source.x, source.y) lands at (x, y); nothing outside source is drawn.
void DrawDrawerPart(I2DDrawer& drawer, IDrawSurface& surface, const Geometry::Rectangle<double>& source, double x,
                    double y, double opacity);
void DrawDrawerPart(I2DDrawer& drawer, IDrawSurface& surface, const Core::C2DRectangle& source,
                    const Core::C2DPoint& position, double opacity);

// Small drawing routines shared by the drawers.
void FillRectangle(IDrawSurface& surface, const Core::C2DRectangle& rect);
void StrokeRectangle(IDrawSurface& surface, const Core::C2DRectangle& rect); // along the border pixels' centres
void SetSourceColor(IDrawSurface& surface, const Core::CColor& color, double opacity);
void ExcludeRectFromClip(IDrawSurface& surface, const Core::C2DRectangle& rect);
void DrawBitmapAt(IDrawSurface& surface, const IBitmap& bitmap, const Core::C2DPoint& source,
                  const Core::C2DPoint& target, const Core::C2DSize& size);
bool IsClipEmpty(IDrawSurface& surface);
void StrokeLine(IDrawSurface& surface, const DoublePair& from, const DoublePair& to);

} // namespace Orlo::Graphics
