/*
 * Presents a cairo context through the program's drawing interfaces. CairoDrawSurface serves as
 * its own settings, transform, clipping, font and pattern factory objects, while the path and the
 * source and mask selectors are small members that refer back to it. Patterns also point back to
 * the surface that made them. Saves and groups are recorded in a stack of levels beside cairo's
 * own, so that a context in its error state can be replaced by one with the matrices and
 * approximate clips rebuilt.
 */
#pragma once

#include <memory>
#include <vector>

#include "graphics/draw_surface.h"

// These repeat cairo's own typedefs, which C++ allows, so that users of this header need not
// include cairo.h.
typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _cairo_rectangle_list cairo_rectangle_list_t;
typedef struct _cairo_surface cairo_surface_t;

namespace Orlo::Graphics {

class IFontDescription;
class CairoDrawSurface;

class CairoPath final : public IDrawPath
{
public:
    explicit CairoPath(CairoDrawSurface& owner) : m_owner(owner) {}

    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void Arc(double xc, double yc, double radius, double angle1, double angle2) override;
    void ArcNegative(double xc, double yc, double radius, double angle1, double angle2) override;
    void Rectangle(double x, double y, double width, double height) override;
    void RelMoveTo(double dx, double dy) override;
    void RelLineTo(double dx, double dy) override;
    void RelCurveTo(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) override;
    void TextPath(const char* text) override;
    void NewSubPath() override;
    void ClosePath() override;
    void NewPath() override;
    void GetExtents(double& x1, double& y1, double& x2, double& y2) override;

private:
    // The path object is a member of the surface it refers to, so the two share one lifetime.
    CairoDrawSurface& m_owner;
};

// A pattern made by a surface; delete it before the surface.
class CairoPattern : public virtual IDrawPattern
{
public:
    CairoPattern(CairoDrawSurface* owner, cairo_pattern_t* pattern); // takes a reference
    // A copy would leave two objects answering for one cairo reference.
    CairoPattern(const CairoPattern&) = delete;
    CairoPattern& operator=(const CairoPattern&) = delete;
    ~CairoPattern() override;

    void SetAsSource() override;
    void SetAsMask() override;
    void SetExtend(int extend) override;
    void SetFilter(int filter) override;

protected:
    // Not owned. A pattern acts on the surface's current context, which may be replaced, so it
    // keeps the surface rather than a cairo_t.
    CairoDrawSurface* m_owner;
    cairo_pattern_t* m_pattern;
};

class CairoGradientPattern final : public CairoPattern, public virtual IGradientDrawPattern
{
public:
    using CairoPattern::CairoPattern;
    void AddColorStopRGB(double offset, double r, double g, double b) override;
    void AddColorStopRGBA(double offset, double r, double g, double b, double a) override;
};

class CairoRectanglesIterator final : public ClipRectanglesIterator
{
public:
    explicit CairoRectanglesIterator(cairo_rectangle_list_t* list) : m_list(list) {}
    // A cairo rectangle list must be destroyed once, so two iterators may not share one.
    CairoRectanglesIterator(const CairoRectanglesIterator&) = delete;
    CairoRectanglesIterator& operator=(const CairoRectanglesIterator&) = delete;
    ~CairoRectanglesIterator() override;

    bool IsDone() const override;
    void Reset() override;
    void First() override;
    void Next() override;
    const Geometry::Rectangle<double>* GetValue() const override;

private:
    cairo_rectangle_list_t* m_list;
    // At -1 a fresh iterator stands before the first rectangle. For a list of three, the positions
    // with a value are 0 to 2.
    int m_index = -1;
    // Mutable so that the const GetValue can fill it: cairo's list has its own rectangle type, and
    // the returned pointer needs a Geometry::Rectangle to point at. Treat that pointer as good
    // only until the iterator moves or is deleted.
    mutable Geometry::Rectangle<double> m_current;
};

// The drawing surface over a cairo context; every operation maps to one or a few cairo calls.
class CairoDrawSurface : public virtual IDrawSurface,
                         public IDrawSettings,
                         public IDrawTransform,
                         public IDrawClipping,
                         public IDrawFont,
                         public IDrawPatternFactory
{
public:
    explicit CairoDrawSurface(cairo_t* context); // takes its own reference
    // The path and selector members hold references to the surface they sit in; copied ones would
    // still refer to the original.
    CairoDrawSurface(const CairoDrawSurface&) = delete;
    CairoDrawSurface& operator=(const CairoDrawSurface&) = delete;
    ~CairoDrawSurface() override;

    // The context to draw with; one that cairo put in its error state is replaced first.
    cairo_t* GetContext();
    // A caller that goes on using the pattern, as a CairoPattern does, has to add a reference
    // before handing it over.
    void ReplaceMask(cairo_pattern_t* mask); // takes the reference given

    // IDynamicObject
    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;

    // IDrawSurface
    IDrawSettings& GetSettings() override { return *this; }
    // Like the other getters here, this returns a part of the surface itself, so the result must
    // not be deleted or outlive the surface.
    IDrawPath& GetPath() override { return m_path; }
    IDrawPatternSelect& GetSource() override { return m_source; }
    IDrawPatternSelect& GetMask() override { return m_maskSelector; }
    IDrawTransform& GetTransform() override { return *this; }
    IDrawClipping& GetClipping() override { return *this; }
    IDrawFont& GetFont() override { return *this; }
    IDrawPatternFactory& GetPatternFactory() override { return *this; }
    void Paint() override;
    void PaintWithAlpha(double alpha) override;
    void PaintMasked() override;
    void Stroke() override;
    void Fill() override;
    void Clip() override;
    void ShowText(const char* text) override;
    void Save() override;
    void Restore() override;
    void PushGroup() override;
    // Closes a PushGroup as Restore closes a Save. Both kinds share one stack of levels, so they
    // must be closed in the reverse order of opening.
    IDrawPattern* PopGroup() override;
    void ShowPage() override;
    void Flush() override;
    // For drawing done on the target without cairo: call Flush before it and this after it, or
    // cairo may work from stale contents.
    void MarkDirty() override;
    DoublePair GetDeviceScale() override;
    void SnapToDevicePixel(double& x, double& y) override;

    // IDrawSettings
    void SetAntialias(int antialias) override;
    void SetOperator(int op) override;
    void SetFillRule(int rule) override;
    void SetTolerance(double tolerance) override;
    void SetLineWidth(double width) override;
    void SetLineCap(int cap) override;
    void SetLineJoin(int join) override;
    // To cairo a count of 0 means solid lines, while a negative length or dashes that are all zero
    // put the context in its error state.
    void SetDash(const double* dashes, int count, double offset) override;

    // IDrawTransform
    void Translate(double dx, double dy) override;
    void Scale(double sx, double sy) override;
    // A quarter turn is 90 here, where cairo_rotate itself counts in radians, about 1.5708.
    void Rotate(double degrees) override;

    // IDrawClipping
    Geometry::Rectangle<double> GetClipExtents() override;
    ClipRectanglesIterator* CreateClipRectanglesIterator() override;
    bool IsInClip(double x, double y) override;

    // IDrawFont
    Geometry::Rectangle<double> GetTextExtents(const char* text, int mode) override;
    DoublePair GetTextSize(const char* text, int mode) override;
    void SelectFontFace(const char* family, int slant, int weight) override;
    void SetFontSize(double size) override;
    void SetNativeFont(Win32::HFONT font) override;
    void SetFont(IFont* font) override;

    // IDrawPatternFactory
    IDrawPattern* CreateRGB(double r, double g, double b) override;
    IDrawPattern* CreateRGBA(double r, double g, double b, double a) override;
    IDrawPattern* CreateBitmapPattern(const IBitmap& bitmap, double x, double y) override;
    IGradientDrawPattern* CreateLinearGradient(double x0, double y0, double x1, double y1) override;
    IGradientDrawPattern* CreateRadialGradient(double cx0, double cy0, double r0, double cx1, double cy1,
                                               double r1) override;

    // Shares its interface with the mask selector, so GetSource or GetMask decides what the same
    // SetRGB call changes.
    class CairoSourcePatternSelector final : public IDrawPatternSelect
    {
    public:
        explicit CairoSourcePatternSelector(CairoDrawSurface& surface) : m_surface(surface) {}
        void SetRGB(double r, double g, double b) override;
        void SetRGBA(double r, double g, double b, double a) override;
        void SetBitmap(const IBitmap& bitmap, double x, double y, int extend, int filter) override;

    private:
        CairoDrawSurface& m_surface;
    };

    class CairoMaskPatternSelector final : public IDrawPatternSelect
    {
    public:
        explicit CairoMaskPatternSelector(CairoDrawSurface& surface) : m_surface(surface) {}
        void SetRGB(double r, double g, double b) override;
        void SetRGBA(double r, double g, double b, double a) override;
        void SetBitmap(const IBitmap& bitmap, double x, double y, int extend, int filter) override;

    private:
        CairoDrawSurface& m_surface;
    };

protected:
    // Drops the context; the surface then only accepts destruction.
    void ReleaseContext();
    virtual Win32::HDC GetDC() const;

private:
    // A saved state as a broken context is rebuilt with: the matrix and the clip's bounding box in
    // the space under an identity matrix.
    struct SLevel
    {
        // Six doubles hold what a cairo_matrix_t does, without needing its full definition here.
        double matrix[6];
        // A box loses the shape: after a rebuild, a triangular clip lets drawing through in its
        // whole bounding box.
        Geometry::Rectangle<double> clip;
        bool group;
        // With three such saves, the next three restores use up this count and the fourth closes
        // the level itself.
        int excessSaves; // saves past the depth cairo is given, on top of this one
        // Closing a level brings the earlier clip back, so the totals must return with it. If a
        // clip of 4 segments is followed by a save and a clip of 10, the totals go from 4 and 0 to
        // 14 and 40, then back to 4 and 0.
        double clipSegments; // what the clip paths in force weighed when the level was opened
        double clipPairs;
    };

    void ApplyFont(Win32::HFONT font, const IFontDescription& description);
    void PushLevel(bool group);
    void PopLevelState();
    // Told apart because a fill or stroke draws the current path, a paint covers the whole clip
    // and text draws glyphs, so their costs have different sources.
    enum class EDrawnArea { kClip, kFill, kStroke, kGlyphs };
    bool IsAffordableDrawing(bool masked, EDrawnArea drawn);
    // weight as the path crosses clip paths; drawnWeight against the bound of segments.
    bool IsWithinPathBounds(double weight, double drawnWeight) const;
    double ClipPairWeight() const;
    // Cairo's error state is permanent: the context ignores further drawing, so a new one is the
    // way on. Levels have to be replayed from the oldest up, since each clip lies within the one
    // below.
    void ReplaceBrokenContext();

    // May change when GetContext finds it broken, so don't keep a copy of the pointer across
    // calls.
    cairo_t* m_context;
    // Kept apart from the context because a context in its error state no longer gives out its
    // real target, which a replacement needs.
    cairo_surface_t* m_target = nullptr;
    // The state beneath the first level. The initial zeros are not an identity matrix, so it must
    // be filled before a rebuild uses it.
    SLevel m_base{};
    std::vector<Geometry::Rectangle<double>> m_baseClip;
    std::vector<SLevel> m_levels; // one per open Save or PushGroup
    // The clip paths in force, as a drawing call counts them: their segments, and the products
    // of the segments of every two of them.
    double m_clipSegments = 0;
    // Clips of 4, 10 and 6 segments give 40 + 24 + 60 = 124. Built one clip at a time, a new clip
    // adds its segments times the sum before it: 10 * 4, then 6 * 14.
    double m_clipPairs = 0;
    // Binds a reference while the surface is still being constructed, so CairoPath's constructor
    // must not call into it.
    CairoPath m_path{*this};
    // Cairo has no current mask, since cairo_mask takes the pattern as an argument, so the surface
    // holds it between selection and painting. Null means none is held.
    cairo_pattern_t* m_mask = nullptr;
    mutable std::unique_ptr<IBitmap> m_bitmapView;
    CairoMaskPatternSelector m_maskSelector{*this};
    CairoSourcePatternSelector m_source{*this};
};

} // namespace Orlo::Graphics
