#pragma once

#include <cstddef>

#include "win32/types.h"

// WGL over EGL: pixel formats, rendering contexts and SwapBuffers as the framework's OpenGL code
// expects them on Windows. Contexts are desktop OpenGL compatibility contexts on Mesa's
// surfaceless platform (one EGL display, no X connection), each rendering into a framebuffer of
// its own (colour and depth, multisampled for the multisample formats) sized to its window's
// client area; SwapBuffers resolves it and copies it into the window's part of its top-level's
// backing image, clipped like painting. Without EGL there are no formats and no contexts.
//
// A context is current only between wglMakeCurrent(dc, context) and wglMakeCurrent(NULL, NULL)
// on one thread. Whatever GLX or EGL context the host had current on that thread is put aside
// by the first and made current again by the second.
namespace Orlo::Win32 {

struct HGLRC__;
using HGLRC = HGLRC__*;
using FLOAT = float;
using PROC = void (*)();

struct PIXELFORMATDESCRIPTOR
{
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

constexpr DWORD PFD_DOUBLEBUFFER = 0x01, PFD_DRAW_TO_WINDOW = 0x04, PFD_SUPPORT_OPENGL = 0x20;
constexpr BYTE PFD_TYPE_RGBA = 0, PFD_MAIN_PLANE = 0;

// WGL_ARB_pixel_format and WGL_ARB_multisample attributes.
constexpr int WGL_DRAW_TO_WINDOW_ARB = 0x2001, WGL_ACCELERATION_ARB = 0x2003, WGL_SUPPORT_OPENGL_ARB = 0x2010,
              WGL_DOUBLE_BUFFER_ARB = 0x2011, WGL_PIXEL_TYPE_ARB = 0x2013, WGL_COLOR_BITS_ARB = 0x2014,
              WGL_ALPHA_BITS_ARB = 0x201B, WGL_DEPTH_BITS_ARB = 0x2022, WGL_STENCIL_BITS_ARB = 0x2023,
              WGL_FULL_ACCELERATION_ARB = 0x2027, WGL_TYPE_RGBA_ARB = 0x202B, WGL_SAMPLE_BUFFERS_ARB = 0x2041,
              WGL_SAMPLES_ARB = 0x2042;

using PFNWGLCHOOSEPIXELFORMATARBPROC = BOOL (*)(HDC dc, const int* intAttributes,
                                                const FLOAT* floatAttributes, UINT maxFormats, int* formats,
                                                UINT* formatCount);

// The formats on offer, numbered from 1: the plain one (RGBA, 32 depth bits or 24 where 32 is
// not offered, double-buffered), then 4 and 2 samples where the driver has them. 0 when EGL is
// not there.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
// A window takes a format once: another format later fails, the same one succeeds.
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
int GetPixelFormat(HDC dc);
// The number of formats; fills descriptor (when given) for a valid format.
int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* descriptor);

// What one context costs the process with Mesa, apart from its framebuffer: a thousand views of
// one pixel each grew it past 2 GB, and a hundred views of one pixel grew a host by 4.2 MB each.
inline constexpr uint64_t kOpenGLContextBytes = uint64_t(9) << 19;
// A context of the window's format; null when the window has none, EGL fails or the memory share
// of the work that makes it (the thread's) refuses kOpenGLContextBytes more. The context holds
// that much of the share until it is deleted.
HGLRC wglCreateContext(HDC dc);
// Deleting the current context releases it first (the host's context comes back).
BOOL wglDeleteContext(HGLRC context);
// Run on the deleting thread once a context is gone, with its handle: what a layer above keeps
// per context (the script library's list records) goes with it, not with the process. One per
// process, set by that layer; null runs nothing. Handles are never handed out again.
using ContextDeletedHook = void (*)(HGLRC context);
void SetContextDeletedHook(ContextDeletedHook hook);
// dc must be a window DC (GetDC or BeginPaint) of a window whose format is the context's. The
// framebuffer follows the window's client size here. A null context releases.
BOOL wglMakeCurrent(HDC dc, HGLRC context);
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
// "wglChoosePixelFormatARB" gives our own; other names go to eglGetProcAddress.
PROC wglGetProcAddress(const char* name);
// Resolves and copies the current context's picture into the DC's window; FALSE when the
// thread's current context is not drawing for that window.
BOOL SwapBuffers(HDC dc);

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

// Offers multisample formats of at most this many samples (4 by default; 2 or 0 to test the
// fallbacks). Takes effect at the next format query.
void SetOfferedSamples(int samples);
// Pretends EGL cannot start (no formats, no contexts) while true.
void SetOpenGLUnavailable(bool unavailable);
// The contexts made and not yet deleted, on every thread.
size_t CountOpenGLContexts();

} // namespace Orlo::Win32::Testing
