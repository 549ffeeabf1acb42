/*
 * Lets the viewer tests check a widget's drawing by the steps it took, by how often it evaluated
 * its curve and by the finished picture. The recording surface hands out its own path object,
 * which notes some calls in device pixels and passes them all on to the real cairo path, so the
 * image is drawn as usual while the steps pile up for Take. The counting function adds to a
 * counter it doesn't own, which CountedCurve supplies and reads back. The golden comparison stands
 * apart and needs the data folder named in the environment.
 */
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datamodel/function_captures.h"
#include "datamodel/object_info.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/cairo_surface.h"
#include "math/function.h"

namespace Orlo::Tests {

// One drawing step in device pixels.
struct DrawStep
{
    // Also "rect", which keeps only the corner passed in, and "width", where x is the line width
    // as given, not converted to device pixels.
    std::string op; // "move", "line", "close", "stroke", "fill"
    double x = 0;
    double y = 0;
    std::string text; // "text": what was written; x and y are then the centre of its ink
};

// A cairo surface over an image that also records its path steps and paints in device pixels.
class CRecordingSurface final : public Graphics::CairoDrawSurface
{
public:
    CRecordingSurface(int width, int height)
        : CRecordingSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height))
    {
    }
    // A cairo context holds its own reference to its target, so the image outlives this call until
    // the base class lets go of the context.
    ~CRecordingSurface() override { cairo_surface_destroy(m_image); }

    // Narrows the clip to a rectangle of device pixels.
    void ClipTo(double x, double y, double width, double height)
    {
        // This goes straight to the cairo context, so no "rect" step is recorded. Cairo reads the
        // numbers through the current matrix, so they are device pixels only while it is the
        // identity. cairo_clip intersects with the clip already set and empties the path.
        cairo_rectangle(GetContext(), x, y, width, height);
        cairo_clip(GetContext());
    }

    Graphics::IDrawPath& GetPath() override { return m_recorder; }
    void Stroke() override
    {
        Push("stroke");
        CairoDrawSurface::Stroke();
    }
    void Fill() override
    {
        Push("fill");
        CairoDrawSurface::Fill();
    }
    void SetLineWidth(double width) override
    {
        Push("width", width);
        CairoDrawSurface::SetLineWidth(width);
    }
    void ShowText(const char* text) override
    {
        cairo_t* cr = GetContext();
        double x = 0, y = 0;
        // The position is taken before the base class draws, since showing text in cairo moves the
        // current point.
        cairo_get_current_point(cr, &x, &y);
        cairo_text_extents_t ink;
        cairo_text_extents(cr, text, &ink);
        // The bearings lead from the text origin to the ink's top-left corner. From (10, 20) with
        // bearings (1, -7) and ink 8 x 7, the centre is (10 + 1 + 4, 20 - 7 + 3.5) = (15, 16.5).
        x += ink.x_bearing + ink.width / 2;
        y += ink.y_bearing + ink.height / 2;
        cairo_user_to_device(cr, &x, &y);
        Push("text", x, y, text);
        CairoDrawSurface::ShowText(text);
    }
    void SetAntialias(int antialias) override
    {
        // Kept apart from steps, so Take neither returns nor clears these.
        antialiasSet.push_back(antialias);
        CairoDrawSurface::SetAntialias(antialias);
    }

    // With op given, returns only the steps of that kind but still discards the rest: after
    // Take("line"), Take("stroke") is empty unless something was stroked in between.
    std::vector<DrawStep> Take(const char* op = nullptr)
    {
        std::vector<DrawStep> taken;
        for (const DrawStep& step : steps)
            if (!op || step.op == op)
                taken.push_back(step);
        steps.clear();
        return taken;
    }

    void Push(const char* op, double x = 0, double y = 0, const char* text = "")
    {
        DrawStep step;
        step.op = op;
        step.x = x;
        step.y = y;
        step.text = text;
        steps.push_back(step);
    }

    std::vector<DrawStep> steps;
    std::vector<int> antialiasSet;

private:
    // The context must exist before the base class is built, and m_image must keep the same image,
    // so the constructors pass both along a chain.
    explicit CRecordingSurface(cairo_surface_t* image) : CRecordingSurface(image, cairo_create(image)) {}
    CRecordingSurface(cairo_surface_t* image, cairo_t* context)
        : CairoDrawSurface(context), m_image(image), m_recorder(*this)
    {
        cairo_destroy(context); // the surface holds its own reference
    }

    class CRecorder final : public Graphics::IDrawPath
    {
    public:
        explicit CRecorder(CRecordingSurface& owner) : m_owner(owner) {}
        void MoveTo(double x, double y) override
        {
            Record("move", x, y);
            Real().MoveTo(x, y);
        }
        void LineTo(double x, double y) override
        {
            Record("line", x, y);
            Real().LineTo(x, y);
        }
        // Curves, arcs, relative moves and text paths reach cairo without leaving a step, so a
        // test can't count them through Take.
        void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override
        {
            Real().CurveTo(x1, y1, x2, y2, x3, y3);
        }
        void Arc(double xc, double yc, double r, double a1, double a2) override
        {
            Real().Arc(xc, yc, r, a1, a2);
        }
        void ArcNegative(double xc, double yc, double r, double a1, double a2) override
        {
            Real().ArcNegative(xc, yc, r, a1, a2);
        }
        void Rectangle(double x, double y, double w, double h) override
        {
            Record("rect", x, y);
            Real().Rectangle(x, y, w, h);
        }
        void RelMoveTo(double dx, double dy) override { Real().RelMoveTo(dx, dy); }
        void RelLineTo(double dx, double dy) override { Real().RelLineTo(dx, dy); }
        void RelCurveTo(double a, double b, double c, double d, double e, double f) override
        {
            Real().RelCurveTo(a, b, c, d, e, f);
        }
        void TextPath(const char* text) override { Real().TextPath(text); }
        void NewSubPath() override { Real().NewSubPath(); }
        void ClosePath() override
        {
            m_owner.Push("close");
            Real().ClosePath();
        }
        void NewPath() override { Real().NewPath(); }
        void GetExtents(double& x1, double& y1, double& x2, double& y2) override
        {
            Real().GetExtents(x1, y1, x2, y2);
        }

    private:
        // The qualified call skips the GetPath override, which would return this recorder again
        // and recurse without end.
        Graphics::IDrawPath& Real() { return m_owner.CairoDrawSurface::GetPath(); }
        void Record(const char* op, double x, double y)
        {
            // x and y are copies, so the caller still passes user coordinates to the real path.
            // The matrix in force at this call decides the recorded point, even if it changes
            // before the stroke.
            cairo_user_to_device(m_owner.GetContext(), &x, &y);
            m_owner.Push(op, x, y);
        }
        CRecordingSurface& m_owner;
    };

    cairo_surface_t* m_image;
    CRecorder m_recorder;
};

// A curve function given by a lambda that counts its evaluations.
class CCountingFunction final : public virtual Math::IFunction
{
public:
    // The counter is borrowed and must outlive this function and its clones; null turns counting
    // off.
    explicit CCountingFunction(std::function<double(double)> f, int* counter = nullptr)
        : m_f(std::move(f)), m_counter(counter)
    {
    }
    double Evaluate(double x) const override
    {
        if (m_counter)
            ++*m_counter;
        return m_f(x);
    }
    // A clone shares the counter, so evaluations of copies add to the same total.
    IFunction* Clone() const override { return new CCountingFunction(m_f, m_counter); }
    const char* GetTypeId() const override { return "{5A0C1E2B-0000-4000-8000-0000000000C2}"; }
    // Nothing is written or read, yet both calls report success; the lambda stays as it was.
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }

private:
    std::function<double(double)> m_f;
    int* m_counter;
};

// A curve with its axes described; its value counts evaluations into evaluations.
struct CountedCurve
{
    CountedCurve(const DataModel::Objects::CParamInfo& x, const DataModel::Objects::CParamInfo& y,
                 std::function<double(double)> f)
    {
        curve.GetEditableInfo().SetXInfo(&x);
        curve.GetEditableInfo().SetYInfo(&y);
        Set(std::move(f));
    }
    void Set(std::function<double(double)> f)
    {
        // The function keeps the address of this object's evaluations, so a copied CountedCurve
        // would still count into the original. Setting a new function doesn't reset the count;
        // call Take first to separate the two.
        curve.SetValue(CCountingFunction(std::move(f), &evaluations));
    }
    int Take()
    {
        const int n = evaluations;
        evaluations = 0;
        return n;
    }

    DataModel::Objects::CCaptureCurve curve;
    int evaluations = 0;
};

// Compares a bitmap with the PNG under tests/data (ORLO_WRITE_GOLDEN rewrites it): each channel
// may differ by tolerance, on at most maxPixels pixels.
inline void ExpectMatchesGolden(const Graphics::IBitmap& picture, const char* name, int tolerance = 8,
                                int maxPixels = 0)
{
    const char* data = std::getenv("ORLO_TEST_DATA");
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_NE(data, nullptr);
    const std::string golden = std::string(data) + "/datamodel/guiwidgets/" + name;
    if (std::getenv("ORLO_WRITE_GOLDEN")) {
        // The file just written is read back below, so the comparison runs in this mode too.
        ASSERT_TRUE(Graphics::WriteBitmapToPNG(picture, golden.c_str()));
    }
    // Cairo reports a missing or unreadable file through the status of the returned surface, not
    // through a null pointer.
    cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
    ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << golden;
    const Core::C2DSize size = picture.GetSize();
    ASSERT_EQ(cairo_image_surface_get_width(expected), size.width);
    ASSERT_EQ(cairo_image_surface_get_height(expected), size.height);
    // The picture's rows are read as packed, four bytes a pixel, while cairo's rows are stepped by
    // their own stride.
    const auto* bits = static_cast<const uint8_t*>(picture.GetBits());
    const uint8_t* want = cairo_image_surface_get_data(expected);
    const int stride = cairo_image_surface_get_stride(expected);
    int differing = 0;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(bits[(y * size.width + x) * 4 + c]) - int(want[y * stride + x * 4 + c])) >
                    tolerance) {
                    // A pixel counts once however many of its channels are off. With tolerance 8,
                    // a difference of 8 passes and 9 counts.
                    ++differing;
                    break;
                }
    cairo_surface_destroy(expected);
    EXPECT_LE(differing, maxPixels) << name;
}

} // namespace Orlo::Tests
