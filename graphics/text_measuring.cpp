/*
 * Measures text by scaling a surface, choosing a font and reading the extents, then puts the
 * surface back as it was. A caller without a surface borrows one shared scratch surface, locked
 * for the whole measurement. Two independent helpers work out the box of a turned text and change
 * text to upper case.
 */
#include "graphics/text_measuring.h"

#include <cmath>
#include <memory>
#include <mutex>

#include "core/locks.h"
#include "core/utf_conversion.h"
#include "graphics/bitmap.h"
#include "graphics/draw_surface.h"
#include "graphics/fonts.h"

namespace Orlo::Graphics {

namespace {

System::CCriticalSection& GetScratchLock()
{
    static System::CCriticalSection lock;
    return lock;
}

// The bitmap is declared first, so the surface drawn from it is destroyed before it.
struct CScratch
{
    CDIBBitmap bitmap{Core::C2DSize(2, 2), 32};
    std::unique_ptr<IDrawSurface> surface;
};

// Callers hold the scratch lock.
IDrawSurface* GetScratchSurface()
{
    static CScratch scratch;
    // A surface that no longer offers its device context is dropped and made anew from the same
    // bitmap.
    if (scratch.surface && !scratch.surface->GetInterface(kDeviceContextInterfaceId))
        scratch.surface.reset();
    if (!scratch.surface)
        scratch.surface.reset(scratch.bitmap.CreateDrawSurface());
    return scratch.surface.get();
}

} // namespace

Geometry::Rectangle<double> MeasureText(const char* text, IFont* font, IDrawSurface* surface, double scale)
{
    // Declared outside the branch so that the lock lasts until after Restore.
    std::unique_ptr<Core::CScopedLock> lock;
    if (!surface) {
        lock = std::make_unique<Core::CScopedLock>(GetScratchLock());
        surface = GetScratchSurface();
        if (!surface)
            return {};
    }
    surface->Save();
    surface->GetTransform().Scale(scale, scale);
    if (font)
        surface->GetFont().SetFont(font);
    const Geometry::Rectangle<double> result = surface->GetFont().GetTextExtents(text, 1);
    surface->Restore();
    return result;
}

Core::C2DSize RotatedTextBounds(const double size[2], double angleDegrees)
{
    const int w = RoundToInt(size[0] + 3);
    const int h = RoundToInt(size[1] + 3);
    if (angleDegrees == 0 || !std::isfinite(angleDegrees))
        return {w, h};
    // Whole turns off first: a huge angle would become an infinite float, whose sine is NaN.
    const float a = float(std::fmod(angleDegrees, 360.0)) * 3.14159265f / 180.0f;
    // Absolute values make one formula serve every quadrant. A 100 by 20 text becomes 103 by 23
    // here, and at 90 degrees gives 23 by 103.
    const float s = std::fabs(std::sin(a));
    const float c = std::fabs(std::cos(a));
    // Held to int's range: a text near int's width, turned a little, has a box past it.
    const auto truncated = [](float value) { return value >= 2147483648.0f ? 2147483647 : int(value); };
    return {truncated(c * float(w) + s * float(h) + 0.5f), truncated(s * float(w) + c * float(h) + 0.5f)};
}

char* ToUpperCase(const char* text)
{
    std::u16string wide = System::ToUTF16String(text);
    System::ToUpperUTF16(wide.data());
    System::CUTF8Converter converter;
    return converter.DetachUTF8(wide.c_str());
}

} // namespace Orlo::Graphics
