#pragma once

#include "core/geometry.h"
#include "graphics/cairo_surface.h"
#include "win32/types.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// The bridge between cairo and device contexts: contexts and surfaces made on DCs and bitmaps,
// clips and origins exchanged with GDI, small GDI helpers, and the surface windows paint with.
namespace Orlo::Graphics {

class IBitmap;
class IFontDescription;

// The DC's viewport origin becomes the cairo translation (the DC's origin is left at 0, 0) and
// its application clip the cairo clip. The caller owns one reference; null on failure.
cairo_t* CreateCairoContextForDC(Win32::HDC dc);
Win32::HDC GetCairoContextDC(cairo_t* cr);
IAdaptedDrawSurface* CreateDrawSurfaceForDC(Win32::HDC dc);

// The drawing surface windows paint with, made on a paint DC that stays the caller's.
class CAdaptedCairoSurface final : public CairoDrawSurface, public IAdaptedDrawSurface
{
public:
    CAdaptedCairoSurface(cairo_t* context, Win32::HDC dc);
    ~CAdaptedCairoSurface() override;

    Win32::HDC Detach() override; // flushes; a second call gives null

protected:
    Win32::HDC GetDC() const override;

private:
    Win32::HDC m_dc;
};

// The surfaces below over a bitmap's native pixels hold them: a surface or pattern may outlive the
// bitmap. Pixels without a native bitmap are only borrowed.
cairo_surface_t* CreateCairoSurfaceForBitmap(IBitmap& bitmap);
// For patterns and PNG files: never attaches a DC. A CBitmap's kept surface when it has one.
cairo_surface_t* CreateCairoImageSurfaceForBitmap(const IBitmap& bitmap);
// A new image surface over the bitmap's direct bits (1 and 32 bits only), or null.
cairo_surface_t* CreateCairoImageSurfaceOverBits(const IBitmap& bitmap);
cairo_surface_t* CreateCairoSurfaceForHBITMAP(Win32::HBITMAP bitmap);
IBitmap* CreateBitmapViewOfSurface(cairo_t* cr);

// Native drawing inside a cairo drawing: Flush, SaveDCState, ApplyCairoOffsetToDC,
// CopyCairoClipToDC, GDI calls, RestoreLastDC, MarkDirty.
void CopyCairoClipToDC(cairo_t* cr, Win32::HDC dc);
void ApplyCairoOffsetToDC(cairo_t* cr, Win32::HDC dc);
void CopyDCClipToCairo(Win32::HDC dc, cairo_t* cr);
void ClipCairoToRegion(Win32::HRGN region, cairo_t* cr);

Win32::HFONT CreateFontForDescription(const IFontDescription& description);
void DescribeNativeFont(Win32::HFONT font, IFontDescription& description);
double GetFontPixelHeight(Win32::HFONT font, Win32::HDC reference);
Win32::HBITMAP GetSelectedBitmap(Win32::HDC dc); // only one with direct bits
int GetBitmapBitsPerPixel(Win32::HBITMAP bitmap);
void* GetBitmapBits(Win32::HBITMAP bitmap);
Core::C2DSize GetBitmapSize(Win32::HBITMAP bitmap);
Core::C2DPoint GetViewportOrigin(Win32::HDC dc);
void IntersectClipWithRect(Win32::HDC dc, const Core::C2DRectangle& rect);
bool IsRegionEmpty(Win32::HRGN region);
void OffsetViewport(Win32::HDC dc, int dx, int dy);
void DeleteGdiObject(Win32::HGDIOBJ object);
void SaveDCState(Win32::HDC dc);
void RestoreLastDC(Win32::HDC dc);
void ReleaseDrawDC(Win32::HDC dc);
void BlitBitmap(Win32::HDC target, Win32::HBITMAP source, const Core::C2DPoint& sourceOrigin,
                const Core::C2DPoint& targetOrigin, const Core::C2DSize& size);

} // namespace Orlo::Graphics
