#pragma once

#include "win32/types.h"

// GDI as the framework uses it: device contexts, regions, bitmaps and DIB sections, BitBlt and
// fonts. Every function may be called from any thread; one object is used by one thread at a
// time, as on Windows. Failures answer with the documented error values (null, 0, FALSE,
// CLR_INVALID, ERROR).
namespace Orlo::Win32 {

// Bitmaps.
struct BITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits; // null for device-dependent bitmaps
};

struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // negative: rows top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// Regions.
struct RGNDATAHEADER
{
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
};

struct RGNDATA
{
    RGNDATAHEADER rdh;
    char Buffer[1]; // nCount RECTs
};

constexpr DWORD RDH_RECTANGLES = 1;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// Objects and raster operations.
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Fonts.
constexpr int LF_FACESIZE = 32;

struct LOGFONTA
{
    LONG lfHeight; // negative: character height; positive: cell height
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};

struct LOGFONTW
{
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char16_t lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92);

constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

struct TEXTMETRICW
{
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    char16_t tmFirstChar;
    char16_t tmLastChar;
    char16_t tmDefaultChar;
    char16_t tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct NONCLIENTMETRICSW
{
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTW lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTW lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTW lfMenuFont;
    LOGFONTW lfStatusFont;
    LOGFONTW lfMessageFont;
    int iPaddedBorderWidth;
};
static_assert(sizeof(NONCLIENTMETRICSW) == 504);

constexpr UINT SPI_GETNONCLIENTMETRICS = 0x0029;

// Image loading.
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;

// Device contexts.
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);
HDC GetDC(HWND window);                // null: the screen DC
int ReleaseDC(HWND window, HDC dc);    // 1 when released
HWND WindowFromDC(HDC dc);             // null for memory and screen DCs
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object); // bitmaps and fonts; the previous object or null
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
int SaveDC(HDC dc);                    // the new save level, 0 on failure
BOOL RestoreDC(HDC dc, int level);     // negative: relative to the current level
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
// Clip regions are in device coordinates; IntersectClipRect takes logical ones.
int SelectClipRgn(HDC dc, HRGN region); // null removes the application clip
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int GetClipRgn(HDC dc, HRGN region);    // 1 with a copy, 0 without an application clip, -1 error
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop);

// Objects.
// FALSE for a bitmap selected into a DC; stock objects stay (TRUE).
BOOL DeleteObject(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int size, void* buffer);
int GetObjectW(HGDIOBJ object, int size, void* buffer);

// Bitmaps.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// IMAGE_BITMAP with LR_LOADFROMFILE: uncompressed .bmp files of 1, 4, 8, 16, 24 and 32 bits.
HANDLE LoadImageW(HINSTANCE instance, const char16_t* name, UINT type, int width, int height, UINT flags);
HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int width, int height, UINT flags);

// Regions.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
int CombineRgn(HRGN target, HRGN first, HRGN second, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, RECT* box);
// With a null buffer or a short size: the bytes needed; otherwise the bytes written, 0 on error.
DWORD GetRegionData(HRGN region, DWORD size, RGNDATA* data);
BOOL PtInRegion(HRGN region, int x, int y);

// Fonts and text.
HFONT CreateFontIndirectA(const LOGFONTA* font);
// The fourteen values of a LOGFONTA (face: UTF-8, at most LF_FACESIZE - 1 bytes kept).
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* face);
HFONT CreateFontIndirectW(const LOGFONTW* font);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
BOOL SystemParametersInfoW(UINT action, UINT param, void* data, UINT winIni);
// Font files for this process only (FR_PRIVATE; other flags are refused): such fonts are found
// before the system's and are gone when the process ends. Adding a file already added keeps one
// registration. The number of faces added (0 on failure); whether the file was removed.
constexpr DWORD FR_PRIVATE = 0x10;
int AddFontResourceExW(const char16_t* path, DWORD flags, void* reserved);
BOOL RemoveFontResourceExW(const char16_t* path, DWORD flags, void* reserved);
int AddFontResourceExA(const char* path, DWORD flags, void* reserved); // UTF-8 path
BOOL RemoveFontResourceExA(const char* path, DWORD flags, void* reserved);

// UTF-8 text output and measurement: count bytes, or up to the NUL when count is -1; the wide
// function gets the UTF-16 units they make (window.h has the wide forms).
int DrawTextA(HDC dc, const char* text, int count, RECT* rect, UINT format);
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
// The next character of a UTF-8 text: a whole sequence of 2 to 4 bytes, else one byte (a
// Windows-1252 byte stands for itself). At the NUL it stays there.
char* CharNextA(const char* text);

} // namespace Orlo::Win32
