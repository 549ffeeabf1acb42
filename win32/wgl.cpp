/*
 * Gives windows OpenGL contexts through EGL, without a window surface. wglMakeCurrent sets the
 * host's own EGL or GLX context aside, makes ours current and has PrepareFramebuffer supply an
 * off-screen framebuffer of the window's size; SwapBuffers reads it back into memory and paints it
 * into the DC with cairo. ReleaseCurrent puts the host's context back. The display is opened and
 * probed once per process, contexts live in a table behind ContextLock, and what is current is
 * kept per thread. A window needs its pixel format set before a context can be created for it.
 */
#include "win32/wgl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/memory_share.h"
#include "core/work_clock.h"
#include "win32/cairo_bridge.h"
#include "win32/gdi_objects.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

// Format numbers: 1 plain, 2 with 4 samples, 3 with 2 samples.
constexpr int kFormatSamples[] = {0, 4, 2};
// Has to match the length of kFormatSamples, which is indexed with the format number less 1.
constexpr int kFormatCount = 3;

// Entry points asked from EGL at run time instead of linked. Probe fills them once, and the
// framebuffer code relies on all of them being there.
struct CFramebufferFunctions
{
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC renderbufferStorageMultisample = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
    PFNGLBINDBUFFERPROC bindBuffer = nullptr;

    bool Load()
    {
        // Tells whether an address came back, so the chain below stops at the first missing one
        // and Load fails as a whole.
        auto get = [](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(eglGetProcAddress(name));
            return function != nullptr;
        };
        return get(genFramebuffers, "glGenFramebuffers") && get(deleteFramebuffers, "glDeleteFramebuffers") &&
               get(bindFramebuffer, "glBindFramebuffer") && get(genRenderbuffers, "glGenRenderbuffers") &&
               get(deleteRenderbuffers, "glDeleteRenderbuffers") &&
               get(bindRenderbuffer, "glBindRenderbuffer") &&
               get(renderbufferStorageMultisample, "glRenderbufferStorageMultisample") &&
               get(framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
               get(checkFramebufferStatus, "glCheckFramebufferStatus") &&
               get(blitFramebuffer, "glBlitFramebuffer") && get(bindBuffer, "glBindBuffer");
    }
};

// The process's one EGL display with what the probe found.
struct CDisplay
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    // True only once Probe has succeeded. The fields are written during the one-time set-up in
    // Display() and only read after it, which is why they need no lock.
    bool ready = false;
    GLenum depthFormat = GL_DEPTH_COMPONENT32;
    int depthBits = 32;
    int maxSamples = 0;
    int maxSize = 0;
    CFramebufferFunctions gl;
};

// A limit on top of the driver's own; 4 lets through each entry of kFormatSamples.
std::atomic<int> g_offeredSamples{4};
std::atomic<bool> g_unavailable{false};
std::atomic<ContextDeletedHook> g_contextDeleted{nullptr};

// What the host had current on the thread before our first step; put back after our last.
struct CHostState
{
    // Set only when an EGL context was current, so that RestoreHost makes nothing current for a
    // host that had none.
    bool eglSaved = false;
    EGLenum api = EGL_OPENGL_ES_API;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface draw = EGL_NO_SURFACE;
    EGLSurface read = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    // GLX, only when the host has loaded it: its display, drawables and context.
    void* glxDisplay = nullptr;
    unsigned long glxDraw = 0;
    unsigned long glxRead = 0;
    void* glxContext = nullptr;
};

// GLX's functions as the process has them, without loading anything.
struct CGlx
{
    using GetContext = void* (*)();
    using GetDisplay = void* (*)();
    using GetDrawable = unsigned long (*)();
    using MakeContextCurrent = int (*)(void*, unsigned long, unsigned long, void*);

    // The five are set together or not at all, because Get stores them only as a full set; testing
    // this one is enough.
    GetContext getCurrentContext = nullptr;
    GetDisplay getCurrentDisplay = nullptr;
    GetDrawable getCurrentDrawable = nullptr;
    GetDrawable getCurrentReadDrawable = nullptr;
    MakeContextCurrent makeContextCurrent = nullptr;

    // Looked up again until found: a host may load GLX after our first step.
    static CGlx Get()
    {
        static std::mutex lock;
        static CGlx functions;
        std::lock_guard guard(lock);
        if (!functions.getCurrentContext) {
            CGlx f;
            f.getCurrentContext = reinterpret_cast<GetContext>(dlsym(RTLD_DEFAULT, "glXGetCurrentContext"));
            f.getCurrentDisplay = reinterpret_cast<GetDisplay>(dlsym(RTLD_DEFAULT, "glXGetCurrentDisplay"));
            f.getCurrentDrawable =
                reinterpret_cast<GetDrawable>(dlsym(RTLD_DEFAULT, "glXGetCurrentDrawable"));
            f.getCurrentReadDrawable =
                reinterpret_cast<GetDrawable>(dlsym(RTLD_DEFAULT, "glXGetCurrentReadDrawable"));
            f.makeContextCurrent =
                reinterpret_cast<MakeContextCurrent>(dlsym(RTLD_DEFAULT, "glXMakeContextCurrent"));
            if (f.getCurrentContext && f.getCurrentDisplay && f.getCurrentDrawable &&
                f.getCurrentReadDrawable && f.makeContextCurrent)
                functions = f;
        }
        // A copy made under the lock, so the caller can use it while another thread is still
        // looking the names up.
        return functions;
    }
};

// Takes the host's contexts off the thread and remembers them. Call it only while none of ours is
// current, or ours would be recorded as the host's.
void SaveHost(CHostState& host)
{
    host = CHostState();
    const CGlx glx = CGlx::Get();
    if (glx.getCurrentContext) {
        if (void* context = glx.getCurrentContext()) {
            host.glxContext = context;
            host.glxDisplay = glx.getCurrentDisplay();
            host.glxDraw = glx.getCurrentDrawable();
            host.glxRead = glx.getCurrentReadDrawable();
            glx.makeContextCurrent(host.glxDisplay, 0, 0, nullptr);
        }
    }
    // eglGetCurrentContext answers for the API bound at this moment, so the API is remembered
    // along with the context.
    host.api = eglQueryAPI();
    EGLContext context = eglGetCurrentContext();
    if (context != EGL_NO_CONTEXT) {
        host.eglSaved = true;
        host.context = context;
        host.display = eglGetCurrentDisplay();
        host.draw = eglGetCurrentSurface(EGL_DRAW);
        host.read = eglGetCurrentSurface(EGL_READ);
        eglMakeCurrent(host.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

// Expects our own context to be off the thread already. The API is bound first so that the host's
// context comes back under the API it was saved with, and the record is cleared so that a later
// restore cannot bring back a context the host has since destroyed.
void RestoreHost(CHostState& host)
{
    eglBindAPI(host.api);
    if (host.eglSaved)
        eglMakeCurrent(host.display, host.draw, host.read, host.context);
    if (host.glxContext)
        CGlx::Get().makeContextCurrent(host.glxDisplay, host.glxDraw, host.glxRead, host.glxContext);
    host = CHostState();
}

// One OpenGL context with its off-screen framebuffers, shared by the table and by the thread where
// it is current. Format and samples are fixed at creation.
struct CContext
{
    EGLContext egl = EGL_NO_CONTEXT;
    int format = 0;
    int samples = 0;
    HWND window = nullptr;  // the window it draws for since the last wglMakeCurrent
    std::thread::id thread; // where it is current; default while not current
    GLuint framebuffer = 0; // drawn into (multisampled for the multisample formats)
    GLuint colour = 0;
    GLuint depth = 0;
    GLuint resolveFramebuffer = 0; // the multisample formats' resolved copy
    GLuint resolveColour = 0;
    // The framebuffer's real size, which can be smaller than the window; 0 while there is none.
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    Core::CMemoryCharge charge; // the framebuffers' and the read-back copy's bytes
    Core::CMemoryCharge contextCharge; // the driver's own state for the context
};

// What the thread has current. The host record is filled when the thread goes from none of our
// contexts to one, and is used up when it goes back to none.
struct CThreadState
{
    std::shared_ptr<CContext> current;
    HDC dc = nullptr;
    CHostState host;
};

thread_local CThreadState t_state;

std::mutex& ContextLock()
{
    static std::mutex lock;
    return lock;
}

std::map<uintptr_t, std::shared_ptr<CContext>>& Contexts()
{
    // Never deleted, so the table stays usable while static objects are being destroyed at exit.
    static auto* contexts = new std::map<uintptr_t, std::shared_ptr<CContext>>;
    return *contexts;
}

// Handles are numbers in the table, not pointers, so a stale or null one is simply not found. The
// shared pointer keeps the context's record alive after the lock is released, even if another
// thread then erases the entry.
std::shared_ptr<CContext> FindContext(HGLRC handle)
{
    std::lock_guard lock(ContextLock());
    auto found = Contexts().find(reinterpret_cast<uintptr_t>(handle));
    return found == Contexts().end() ? nullptr : found->second;
}

// Makes a throw-away context current to learn what framebuffers the driver offers.
bool Probe(CDisplay& d)
{
    // Needs the OpenGL API bound and the host's contexts set aside, as Display() arranges.
    EGLContext context = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT)
        return false;
    bool ok = false;
    if (eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) && d.gl.Load()) {
        GLint samples = 0, size = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &samples);
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &size);
        d.maxSamples = samples;
        d.maxSize = size;
        // Depth 32 where the driver renders into it, else 24.
        GLuint fb = 0, rb[2] = {0, 0};
        d.gl.genFramebuffers(1, &fb);
        d.gl.genRenderbuffers(2, rb);
        d.gl.bindFramebuffer(GL_FRAMEBUFFER, fb);
        d.gl.bindRenderbuffer(GL_RENDERBUFFER, rb[0]);
        // A trial of 4 x 4 pixels is enough to see whether the driver accepts the combination; a
        // sample count of 0 means no multisampling.
        d.gl.renderbufferStorageMultisample(GL_RENDERBUFFER, 0, GL_RGBA8, 4, 4);
        d.gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
        d.gl.bindRenderbuffer(GL_RENDERBUFFER, rb[1]);
        d.gl.renderbufferStorageMultisample(GL_RENDERBUFFER, 0, GL_DEPTH_COMPONENT32, 4, 4);
        d.gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
        // An error while allocating the storage and an incomplete framebuffer both count as a
        // refusal of depth 32.
        if (glGetError() != GL_NO_ERROR ||
            d.gl.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            d.depthFormat = GL_DEPTH_COMPONENT24;
            d.depthBits = 24;
        }
        d.gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
        d.gl.deleteRenderbuffers(2, rb);
        d.gl.deleteFramebuffers(1, &fb);
        // PrepareFramebuffer clamps sizes to the range from 1 to maxSize, which needs a maxSize of
        // at least 1.
        ok = d.maxSize > 0;
    }
    // Done on failure too: EGL puts off destroying a context for as long as it is current.
    eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(d.display, context);
    return ok;
}

// The first caller does the set-up and others wait for it. A failure is final: ready stays false
// and the process does not try again.
CDisplay& Display()
{
    static CDisplay display;
    static std::once_flag once;
    std::call_once(once, [] {
        // Asked without a display, EGL lists its client extensions, or returns null where it
        // cannot.
        const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!extensions || !std::strstr(extensions, "EGL_MESA_platform_surfaceless"))
            return;
        EGLDisplay egl = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, &major, &minor))
            return;
        const char* displayExtensions = eglQueryString(egl, EGL_EXTENSIONS);
        // Surfaceless configs have no window surfaces: the default surface type would find none.
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        CHostState host;
        // Probe makes a context current on whichever thread comes here first, so the host's is set
        // aside meanwhile. The returns above come before this and have nothing to restore.
        SaveHost(host);
        if (displayExtensions && std::strstr(displayExtensions, "EGL_KHR_surfaceless_context") &&
            eglBindAPI(EGL_OPENGL_API) && eglChooseConfig(egl, attributes, &config, 1, &count) && count > 0) {
            display.display = egl;
            display.config = config;
            display.ready = Probe(display);
        }
        RestoreHost(host);
        if (!display.ready) {
            display.display = EGL_NO_DISPLAY;
            eglTerminate(egl);
        }
    });
    return display;
}

bool Available()
{
    // The switch is tested first, so while it is on the display is not even opened.
    return !g_unavailable && Display().ready;
}

bool FormatOffered(int format)
{
    // The range test comes before the table look-up below, and it also refuses 0, the number of a
    // window with no format set.
    if (format < 1 || format > kFormatCount || !Available())
        return false;
    // With a driver limit of 8 and 2 samples offered, format 2 (4 samples) is refused while
    // formats 1 and 3 remain.
    const int samples = kFormatSamples[format - 1];
    return samples == 0 || (samples <= Display().maxSamples && samples <= g_offeredSamples);
}

// Null also for a window already marked dead, so callers need one test only.
std::shared_ptr<CWindow> WindowOfDC(HDC dc)
{
    auto window = FindWindow(WindowFromDC(dc));
    return window && !window->dead ? window : nullptr;
}

// The context has to be current. GL ignores names that are 0, so the plain format, which has no
// resolved copy, needs no case of its own.
void DeleteFramebuffer(CContext& context)
{
    auto& gl = Display().gl;
    GLuint framebuffers[2] = {context.framebuffer, context.resolveFramebuffer};
    GLuint renderbuffers[3] = {context.colour, context.depth, context.resolveColour};
    gl.deleteFramebuffers(2, framebuffers);
    gl.deleteRenderbuffers(3, renderbuffers);
    context.framebuffer = context.colour = context.depth = context.resolveFramebuffer =
        context.resolveColour = 0;
    context.width = context.height = 0;
}

// What a framebuffer of width x height takes with its copies: colour and depth a sample each, the
// resolved copy of the multisample formats and the copy read back, 4 bytes a pixel each.
uint64_t FramebufferBytes(int width, int height, int samples)
{
    // For 100 x 100 pixels with 4 samples: 8 for colour and depth, 1 resolved and 1 read back make
    // 10 copies, 400,000 bytes. Without multisampling it is 3 copies, 120,000 bytes. Width and
    // height are widened first so that the product is worked out in 64 bits.
    const uint64_t copies = 2 * uint64_t(std::max(1, samples)) + (samples > 0 ? 1 : 0) + 1;
    return uint64_t(width) * uint64_t(height) * 4 * copies;
}

// The framebuffer at the window's client size (at least 1 x 1, at most what the driver allows),
// bound for drawing. Its bytes count in the memory share of the skin whose work makes it (the
// thread's); past the share it is 1 x 1, and the view shows nothing it draws.
void PrepareFramebuffer(CContext& context, const CWindow& window)
{
    CDisplay& d = Display();
    int width = std::clamp(window.ClientWidth(), 1, d.maxSize);
    int height = std::clamp(window.ClientHeight(), 1, d.maxSize);
    // An unchanged size keeps the framebuffer and its picture. After a refusal the recorded size
    // is 1 x 1, so the next wglMakeCurrent on a larger window asks for the full size again.
    if (context.framebuffer == 0 || width != context.width || height != context.height) {
        // Worked out before DeleteFramebuffer sets both to 0, so that a resize is not taken for a
        // first binding and the viewport set since then is kept.
        const bool first = context.framebuffer == 0 && context.width == 0;
        if (context.framebuffer)
            DeleteFramebuffer(context);
        const std::string what =
            "an OpenGL view of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        context.charge.Open(Core::GetThreadMemoryShare(), what.c_str());
        if (!context.charge.Take(FramebufferBytes(width, height, context.samples))) {
            // Also changes what the lambda below allocates, as it captures both by reference.
            width = height = 1;
            context.charge.Take(FramebufferBytes(width, height, context.samples));
        }
        auto& gl = d.gl;
        // Colour storage is always made, depth only when a place for it is given: the resolved
        // copy receives nothing but colour.
        auto make = [&](GLuint& framebuffer, GLuint& colour, GLuint* depth, int samples) {
            gl.genFramebuffers(1, &framebuffer);
            gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            gl.genRenderbuffers(1, &colour);
            gl.bindRenderbuffer(GL_RENDERBUFFER, colour);
            gl.renderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
            gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
            if (depth) {
                gl.genRenderbuffers(1, depth);
                gl.bindRenderbuffer(GL_RENDERBUFFER, *depth);
                gl.renderbufferStorageMultisample(GL_RENDERBUFFER, samples, d.depthFormat, width, height);
                gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, *depth);
            }
        };
        if (context.samples > 0)
            make(context.resolveFramebuffer, context.resolveColour, nullptr, 0);
        make(context.framebuffer, context.colour, &context.depth, context.samples);
        gl.bindRenderbuffer(GL_RENDERBUFFER, 0);
        context.width = width;
        context.height = height;
        d.gl.bindFramebuffer(GL_FRAMEBUFFER, context.framebuffer);
        if (first)
            glViewport(0, 0, width, height); // as a window's first binding sets it
    }
    // Done for an unchanged size as well, since the context may come back with another framebuffer
    // bound.
    d.gl.bindFramebuffer(GL_FRAMEBUFFER, context.framebuffer);
}

// The order matters: our context leaves the thread, is then marked free for other threads, and
// only after that does the host's come back. With none of ours current it does nothing, so callers
// need not test.
void ReleaseCurrent()
{
    CThreadState& state = t_state;
    if (!state.current)
        return;
    // The host may have bound another API in the meantime, and eglMakeCurrent without a context
    // releases the one that belongs to the bound API.
    eglBindAPI(EGL_OPENGL_API);
    eglMakeCurrent(Display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    state.current->thread = std::thread::id();
    state.current.reset();
    state.dc = nullptr;
    RestoreHost(state.host);
}

// Pixel-store state that a script may have changed, put to what the read-back needs and back.
class CPackStateReset
{
public:
    // Constructor and destructor must run with the same context current, since both work on that
    // context's state.
    CPackStateReset(const CFramebufferFunctions& gl) : m_gl(gl)
    {
        for (size_t i = 0; i < std::size(kNames); ++i)
            glGetIntegerv(kNames[i], &m_values[i]);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &m_packBuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_readFramebuffer);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_drawFramebuffer);
        m_scissor = glIsEnabled(GL_SCISSOR_TEST);
        // An alignment of 4 and zeros elsewhere put the rows one after another without gaps, which
        // is how ReadBack sizes its buffer.
        for (size_t i = 0; i < std::size(kNames); ++i)
            glPixelStorei(kNames[i], kNames[i] == GL_PACK_ALIGNMENT ? 4 : 0);
        // With a pack buffer bound, glReadPixels would take the pointer as an offset into that
        // buffer and write there.
        m_gl.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // The scissor box also cuts blits, so the resolved copy would be renewed only inside it.
        glDisable(GL_SCISSOR_TEST);
    }
    ~CPackStateReset()
    {
        for (size_t i = 0; i < std::size(kNames); ++i)
            glPixelStorei(kNames[i], m_values[i]);
        m_gl.bindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(m_packBuffer));
        m_gl.bindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_readFramebuffer));
        m_gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(m_drawFramebuffer));
        if (m_scissor)
            glEnable(GL_SCISSOR_TEST);
    }

private:
    // Constructor and destructor walk this list by index; m_values has its length and order.
    static constexpr GLenum kNames[] = {GL_PACK_ALIGNMENT,    GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                                        GL_PACK_SKIP_PIXELS,  GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST,
                                        GL_PACK_IMAGE_HEIGHT, GL_PACK_SKIP_IMAGES};
    const CFramebufferFunctions& m_gl;
    GLint m_values[std::size(kNames)] = {};
    GLint m_packBuffer = 0;
    GLint m_readFramebuffer = 0;
    GLint m_drawFramebuffer = 0;
    GLboolean m_scissor = GL_FALSE;
};

// Reads the context's picture into its pixel buffer, top row first, opaque.
void ReadBack(CContext& context)
{
    // The context must be current on this thread, as SwapBuffers makes sure by passing the
    // thread's own.
    auto& gl = Display().gl;
    const int width = context.width, height = context.height;
    context.pixels.resize(size_t(width) * size_t(height));
    {
        // The driver's threads finish the picture while this one waits: the paint's own time.
        const Core::CWorkWait charged;
        CPackStateReset reset(gl);
        if (context.samples > 0) {
            // glReadPixels cannot read a multisampled framebuffer, so a blit first merges the
            // samples into the plain copy, which is then read. The blit needs equal sizes on both
            // sides, and PrepareFramebuffer makes the two alike.
            gl.bindFramebuffer(GL_READ_FRAMEBUFFER, context.framebuffer);
            gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, context.resolveFramebuffer);
            gl.blitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            gl.bindFramebuffer(GL_READ_FRAMEBUFFER, context.resolveFramebuffer);
        } else {
            gl.bindFramebuffer(GL_READ_FRAMEBUFFER, context.framebuffer);
        }
        // This setting belongs to the framebuffer bound for reading and is not among those
        // CPackStateReset saves, so it is put back here while that framebuffer is still bound.
        GLint readBuffer = 0;
        glGetIntegerv(GL_READ_BUFFER, &readBuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // The bytes B, G, R, A read as a little-endian 32-bit number give 0xAARRGGBB, the layout
        // of cairo's ARGB32.
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, context.pixels.data());
        glReadBuffer(GLenum(readBuffer));
    }
    // GL's rows run bottom to top.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(context.pixels.begin() + ptrdiff_t(top) * width,
                         context.pixels.begin() + ptrdiff_t(top + 1) * width,
                         context.pixels.begin() + ptrdiff_t(bottom) * width);
    // Alpha is whatever the drawing left in the framebuffer. Forced to full, 0x00FF8000 becomes
    // 0xFFFF8000 and the view shows as opaque.
    for (uint32_t& pixel : context.pixels)
        pixel |= 0xFF000000u;
}

// Copies the pixel buffer into what the DC draws into, clipped like painting.
bool Present(CContext& context, HDC dc)
{
    auto target = FindDC(dc);
    cairo_surface_t* surface = CreateCairoSurfaceForDC(dc);
    if (!target || !surface)
        return false;
    // Cairo uses the pixel buffer in place, without a copy, so the image has to be destroyed
    // before the buffer is resized. The stride is 4 bytes a pixel with no padding, as ReadBack
    // wrote it.
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(context.pixels.data()), CAIRO_FORMAT_ARGB32, context.width,
        context.height, context.width * 4);
    cairo_t* cr = cairo_create(surface);
    ClipCairoToDC(dc, cr);
    const POINT origin = target->state.origin;
    // Replaces what is there instead of blending with it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Where the framebuffer does not reach (refused past the skin's share, or past the driver's
    // size), the window shows what a cleared one would, not what was there before.
    if (auto window = WindowOfDC(dc);
        window && (window->ClientWidth() > context.width || window->ClientHeight() > context.height)) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    // With the source operator cairo would also write transparent pixels where the image has none,
    // so painting is limited to the image's rectangle. This clip comes after the black fill, which
    // has to reach past it.
    cairo_rectangle(cr, origin.x, origin.y, context.width, context.height);
    cairo_clip(cr);
    cairo_set_source_surface(cr, image, origin.x, origin.y);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    cairo_surface_destroy(surface);
    return ok;
}

// Walks pairs of attribute and value up to an attribute of 0; a null list asks for nothing
// special. A request that no format meets returns TRUE with a count of 0, while FALSE is for bad
// arguments and unknown attributes.
BOOL ChoosePixelFormatARB(HDC dc, const int* intAttributes, const FLOAT* /*floatAttributes*/, UINT maxFormats,
                          int* formats, UINT* formatCount)
{
    // A maxFormats of 0 without an array is allowed and gets the count alone.
    if (!formatCount || (maxFormats > 0 && !formats))
        return FALSE;
    *formatCount = 0;
    if (!WindowOfDC(dc) && !FindDC(dc))
        return FALSE;
    int wantedSamples = 0;
    bool sampleBuffers = false;
    CDisplay& d = Display();
    for (const int* a = intAttributes; a && a[0] != 0; a += 2) {
        const int value = a[1];
        switch (a[0]) {
        case WGL_DRAW_TO_WINDOW_ARB:
        case WGL_SUPPORT_OPENGL_ARB:
        case WGL_DOUBLE_BUFFER_ARB:
            break; // every format has them
        case WGL_ACCELERATION_ARB:
            if (value != WGL_FULL_ACCELERATION_ARB)
                return TRUE; // none matches
            break;
        case WGL_PIXEL_TYPE_ARB:
            if (value != WGL_TYPE_RGBA_ARB)
                return TRUE;
            break;
        case WGL_COLOR_BITS_ARB:
        case WGL_ALPHA_BITS_ARB:
            // The formats all have 32 colour bits, 8 of them alpha, so only a larger demand rules
            // them out.
            if (value > (a[0] == WGL_COLOR_BITS_ARB ? 32 : 8))
                return TRUE;
            break;
        case WGL_DEPTH_BITS_ARB:
            if (value > d.depthBits)
                return TRUE;
            break;
        case WGL_STENCIL_BITS_ARB:
            if (value > 0)
                return TRUE;
            break;
        case WGL_SAMPLE_BUFFERS_ARB:
            sampleBuffers = value != 0;
            break;
        case WGL_SAMPLES_ARB:
            wantedSamples = value;
            break;
        default:
            return FALSE; // an attribute we do not know
        }
    }
    // The format with the fewest samples that gives at least what was asked.
    int best = 0;
    // With all formats offered, sample buffers and 2 samples pass formats 2 and 3, and 3 wins with
    // fewer samples; a wish for 3 samples leaves format 2.
    for (int format = 1; format <= kFormatCount; ++format) {
        const int samples = kFormatSamples[format - 1];
        if (!FormatOffered(format) || (sampleBuffers != (samples > 0)) || samples < wantedSamples)
            continue;
        if (best == 0 || samples < kFormatSamples[best - 1])
            best = format;
    }
    if (best != 0) {
        if (maxFormats > 0)
            formats[0] = best;
        *formatCount = 1;
    }
    return TRUE;
}

} // namespace

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

// Whatever the descriptor asks, the answer is the plain format; the multisample ones are chosen
// through ChoosePixelFormatARB.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor)
{
    if (!descriptor || !FindDC(dc) || !Available())
        return 0;
    return 1;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*)
{
    auto window = WindowOfDC(dc);
    if (!window || !FormatOffered(format))
        return FALSE;
    // A window's format is set once: the same number again succeeds and another is refused. So a
    // context created for the window keeps matching it in wglMakeCurrent.
    if (window->pixelFormat != 0)
        return window->pixelFormat == format ? TRUE : FALSE;
    window->pixelFormat = format;
    return TRUE;
}

int GetPixelFormat(HDC dc)
{
    auto window = WindowOfDC(dc);
    return window ? window->pixelFormat : 0;
}

int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* descriptor)
{
    if (!FindDC(dc) || !Available())
        return 0;
    // A null descriptor asks for the number of formats only.
    if (descriptor) {
        if (format < 1 || format > kFormatCount || size < sizeof(PIXELFORMATDESCRIPTOR))
            return 0;
        PIXELFORMATDESCRIPTOR d{};
        d.nSize = sizeof d;
        d.nVersion = 1;
        d.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        d.iPixelType = PFD_TYPE_RGBA;
        d.cColorBits = 32;
        d.cRedBits = d.cGreenBits = d.cBlueBits = d.cAlphaBits = 8;
        // With blue left at shift 0 this describes pixels as 0xAARRGGBB, the order ReadBack
        // produces.
        d.cRedShift = 16;
        d.cGreenShift = 8;
        d.cAlphaShift = 24;
        d.cDepthBits = BYTE(Display().depthBits);
        *descriptor = d;
    }
    // Counts the formats that exist, offered or not; SetPixelFormat refuses those that are not
    // offered.
    return kFormatCount;
}

HGLRC wglCreateContext(HDC dc)
{
    auto window = WindowOfDC(dc);
    // A window with no format set has 0, which is refused here, so the look-up in kFormatSamples
    // below gets a number from 1 to 3.
    if (!window || !FormatOffered(window->pixelFormat))
        return nullptr;
    CDisplay& d = Display();
    // A context holds megabytes of the driver's state whatever its framebuffer's size: a thousand
    // views of one pixel passed 2 GB. Each counts in the share of the work that makes it, refused
    // before the driver makes it.
    // The driver takes tens of milliseconds for each: a skin of a hundred views held its load for
    // seconds. Once the turn ran over no more are made.
    if (!Core::WorkCheckNow("an OpenGL context"))
        return nullptr;
    auto context = std::make_shared<CContext>();
    context->contextCharge.Open(Core::GetThreadMemoryShare(), "an OpenGL context");
    if (!context->contextCharge.Take(kOpenGLContextBytes))
        return nullptr;
    const EGLenum api = eglQueryAPI();
    // EGL creates a context for whichever API is bound, so OpenGL is bound for this one call. The
    // thread's own choice is put back before the result is tested, so a failure leaves it
    // unchanged too.
    eglBindAPI(EGL_OPENGL_API);
    EGLContext egl = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, nullptr);
    eglBindAPI(api);
    if (egl == EGL_NO_CONTEXT)
        return nullptr;
    context->egl = egl;
    context->format = window->pixelFormat;
    context->samples = kFormatSamples[window->pixelFormat - 1];
    static uintptr_t next = 0;
    std::lock_guard lock(ContextLock());
    // Counted up under the lock and not given out again after a deletion, so an old handle does
    // not come to mean a newer context. The first is 1, as null means no context.
    const uintptr_t handle = ++next;
    Contexts()[handle] = std::move(context);
    return reinterpret_cast<HGLRC>(handle);
}

BOOL wglDeleteContext(HGLRC handle)
{
    // This pointer keeps the context's record alive through the calls below, after the thread's
    // state and the table have let go of it.
    auto context = FindContext(handle);
    if (!context)
        return FALSE;
    // Current on this thread: it is released first, which also gives the host its context back.
    if (t_state.current == context)
        ReleaseCurrent();
    else if (context->thread != std::thread::id())
        return FALSE; // current on another thread
    {
        std::lock_guard lock(ContextLock());
        Contexts().erase(reinterpret_cast<uintptr_t>(handle));
    }
    // The framebuffers go with the context: nothing shares its objects.
    eglDestroyContext(Display().display, context->egl);
    // Called with the lock released, so the hook may itself call functions that take it.
    if (const ContextDeletedHook hook = g_contextDeleted.load())
        hook(handle);
    return TRUE;
}

void SetContextDeletedHook(ContextDeletedHook hook)
{
    g_contextDeleted = hook;
}

BOOL wglMakeCurrent(HDC dc, HGLRC handle)
{
    if (!handle) {
        ReleaseCurrent();
        return TRUE;
    }
    auto context = FindContext(handle);
    auto window = WindowOfDC(dc);
    // Current on another thread. One that is current on this thread may be made current again, for
    // instance for another window of the same format.
    const bool busy = context && context->thread != std::thread::id() && t_state.current != context;
    // A refusal also releases what was current, so a caller that ignores the result does not go on
    // drawing into the earlier view.
    if (!context || !window || window->pixelFormat != context->format || busy) {
        ReleaseCurrent();
        return FALSE;
    }
    CThreadState& state = t_state;
    // The host is saved only on the way in. When switching between two of our contexts it is
    // already saved, and saving again would record ours in its place.
    if (!state.current)
        SaveHost(state.host);
    else
        state.current->thread = std::thread::id();
    eglBindAPI(EGL_OPENGL_API);
    if (!eglMakeCurrent(Display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->egl)) {
        state.current.reset();
        state.dc = nullptr;
        RestoreHost(state.host);
        return FALSE;
    }
    state.current = context;
    state.dc = dc;
    context->thread = std::this_thread::get_id();
    context->window = window->handle;
    // Comes after the context is current because it makes GL objects in it. A window's new size is
    // picked up here, not in SwapBuffers, so a resized window needs another wglMakeCurrent.
    PrepareFramebuffer(*context, *window);
    return TRUE;
}

HGLRC wglGetCurrentContext()
{
    if (!t_state.current)
        return nullptr;
    // A context does not record its own handle, so the table is searched for it.
    std::lock_guard lock(ContextLock());
    for (auto& [handle, context] : Contexts())
        if (context == t_state.current)
            return reinterpret_cast<HGLRC>(handle);
    return nullptr;
}

HDC wglGetCurrentDC()
{
    return t_state.current ? t_state.dc : nullptr;
}

PROC wglGetProcAddress(const char* name)
{
    if (!name)
        return nullptr;
    // This one function is ours, as it chooses among our own format numbers; other names are left
    // to EGL.
    if (std::strcmp(name, "wglChoosePixelFormatARB") == 0)
        return reinterpret_cast<PROC>(&ChoosePixelFormatARB);
    return reinterpret_cast<PROC>(eglGetProcAddress(name));
}

BOOL SwapBuffers(HDC dc)
{
    auto context = t_state.current;
    auto window = WindowOfDC(dc);
    // The DC may differ from the one given to wglMakeCurrent, but it has to belong to the same
    // window.
    if (!context || !window || window->handle != context->window)
        return FALSE;
    ReadBack(*context);
    return Present(*context, dc) ? TRUE : FALSE;
}

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

// Counts from the next format check on; a context already made keeps its samples.
void SetOfferedSamples(int samples)
{
    Detail::g_offeredSamples = samples;
}

// Choosing, setting and creating then find no format, as on a machine without a usable driver,
// while contexts already made can still be used.
void SetOpenGLUnavailable(bool unavailable)
{
    Detail::g_unavailable = unavailable;
}

// Counts the contexts of the whole process, current or not.
size_t CountOpenGLContexts()
{
    std::lock_guard lock(Detail::ContextLock());
    return Detail::Contexts().size();
}

} // namespace Orlo::Win32::Testing
