#pragma once

#include "win32/types.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_font_face cairo_font_face_t;

// What cairo's Win32 back end gives on Windows, for our device contexts and fonts.
namespace Orlo::Win32 {

// A cairo surface drawing into whatever the DC draws into (its selected bitmap, or a window's
// backing image). Bitmaps of 8, 16 and 24 bits are drawn through a 32-bit copy that is written
// back when cairo releases the surface. Null for an invalid DC. The caller owns one reference.
cairo_surface_t* CreateCairoSurfaceForDC(HDC dc);
// What a DC shows of part (device pixels), to read only (a BitBlt's source): a bitmap of 8, 16 or
// 24 bits gives a 32-bit copy of the part alone, placed where the part is and never written back;
// anything else is CreateCairoSurfaceForDC's surface. The caller owns one reference.
cairo_surface_t* CreateCairoSourceForDC(HDC dc, const RECT& part);
// A cairo image surface over the pixels of a bitmap of 1 or 32 bits that holds them while cairo
// views them: it may outlive DeleteObject. Null for other bitmaps. The caller owns one reference.
cairo_surface_t* CreateCairoSurfaceOverBitmap(HBITMAP bitmap);
// The DC a surface from CreateCairoSurfaceForDC draws for; null for any other surface.
HDC GetCairoSurfaceDC(cairo_surface_t* surface);
// Intersects the context's clip with what the DC's owner forbids beyond the application clip
// (the update region of a paint DC); nothing for memory and screen DCs.
void ClipCairoToSystemRegion(HDC dc, cairo_t* cr);
// A cairo font face for a font made by CreateFontIndirect, resolved through fontconfig. The
// caller owns one reference; null for an invalid font.
cairo_font_face_t* CreateCairoFontFace(HFONT font);

} // namespace Orlo::Win32
