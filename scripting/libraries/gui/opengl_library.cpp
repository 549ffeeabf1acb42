#include "scripting/libraries/gui/opengl_library.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <scriptarray.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/work_clock.h"
#include "gui/draw_surface_scope.h"
#include "win32/gdi.h"
#include "win32/wgl.h"
#include "win32/window.h"

namespace Orlo::AngelScriptEngine {

namespace {

struct SOpenGLConstant
{
    const char* declaration;
    std::uint32_t value;
};

struct SOpenGLFunction
{
    const char* declaration;
    asSFuncPtr function;
};

using Win32::GetClientRect;
using Win32::HGLRC;
using Win32::HWND;
using Win32::LONG;
using Win32::RECT;
using Win32::wglGetCurrentContext;
using Win32::wglGetCurrentDC;
using Win32::WindowFromDC;

constexpr const char* kClientArraysText = "Client arrays are not available to scripts";

// Display lists and evaluators let one call run any amount of work inside OpenGL, where no
// time limit of the script reaches: glGenLists(2e9) made two billion lists, glEvalMesh over the
// whole integer range drew billions of points, and lists calling lists nested work
// exponentially. Names, recorded calls and evaluated points are bounded instead, and a list
// never calls another.
constexpr GLuint kMaxListName = 128;
constexpr std::uint64_t kMaxListCalls = 65536;
constexpr std::uint64_t kMaxEvalPoints = 65536;

// What the binding knows of a script's list, per context (each has its own lists: two views on
// one thread took each other's for theirs): the most calls it was recorded with, for what a call
// of it queues, counted as they are recorded since a run cut short ends its list unseen; and the
// mode of the glBegin it leaves open (0: none), so that a call of it opens one.
struct SListFacts
{
    std::uint32_t mostCalls = 0;
    GLenum opensMode = 0;
};
thread_local std::map<std::pair<HGLRC, GLuint>, SListFacts> t_listFacts;

SListFacts& ListFacts(GLuint list)
{
    return t_listFacts[{wglGetCurrentContext(), std::min(list, kMaxListName)}];
}

// The list the scripts on this thread are recording (0: none), how, the calls it holds, what is
// known of it, and the vertices recorded since the glBegin it leaves open.
thread_local GLuint t_recordedList = 0;
thread_local GLenum t_recordedMode = 0;
thread_local std::uint64_t t_recordedCalls = 0;
thread_local SListFacts* t_recordedFacts = nullptr;
thread_local std::uint64_t t_recordedVertices = 0;
// Names glGenLists handed out while a list recorded (no list can be made to take them then), on
// their context: taken as empty lists once no list records.
thread_local std::vector<std::pair<HGLRC, GLuint>> t_pendingNames;

// A list is recorded in parts of at most so much drawing each (its own name, then lists of the
// binding's own), so that a call of it waits between them as between calls: one glCallList of
// thousands of rectangles kept the thread twenty seconds. What each part can draw at most.
struct SListPart
{
    GLuint name = 0;
    std::uint64_t pixels = 0;
};
thread_local std::map<std::pair<HGLRC, GLuint>, std::vector<SListPart>> t_listParts;
constexpr GLuint kFirstPartName = 0x40000000;
thread_local GLuint t_nextPartName = kFirstPartName;

std::vector<SListPart>* ListParts(GLuint list)
{
    const auto found = t_listParts.find({wglGetCurrentContext(), list});
    return found == t_listParts.end() ? nullptr : &found->second;
}

// Deletes the parts of list after its own name.
void ForgetListParts(GLuint list)
{
    const auto found = t_listParts.find({wglGetCurrentContext(), list});
    if (found == t_listParts.end())
        return;
    for (std::size_t i = 1; i < found->second.size(); ++i)
        glDeleteLists(found->second[i].name, 1);
    t_listParts.erase(found);
}

// A call recorded without running draws nothing and opens no primitive.
bool IsOnlyRecording()
{
    return t_recordedList != 0 && t_recordedMode == GL_COMPILE;
}

// The driver may hand a call's drawing to threads of its own and wait for them (a full batch,
// glFinish): the wait is the turn's own time, and a turn that ran over ends the script there.
// Drawing it only queues is done out of the turn's sight, and whatever waits next (the view's
// read of its picture) would wait for all of it: thousands of rectangles each filling a big view
// kept the thread a minute after the script. So past so much queued drawing, counted as the
// pixels it covers (or could cover at most), the call waits for it here, where the clock sees
// the wait and can end the script. Inside glBegin and glEnd OpenGL cannot finish: separate
// primitives are ended and begun again between two of them, connected ones wait at their glEnd,
// and one that alone covers some 128 million samples is ended with an error.
constexpr std::uint64_t kQueuedPixelsToWait = std::uint64_t(64) << 20;
constexpr std::uint64_t kMaxPixelsOfOnePrimitive = 2 * kQueuedPixelsToWait;
// A part of a display list (below): what one wait covers twice over.
constexpr std::uint64_t kPixelsOfListPart = 2 * kQueuedPixelsToWait;
constexpr std::uint64_t kPixelsOfUnknownView = std::uint64_t(16) << 20;

enum class EDrawing
{
    Nothing,
    Pixels,  // the count is what it draws
    Fills,   // each call can fill the view
    Vertices // a vertex at a place unknown here (an evaluator's, which never splits its primitive)
};

thread_local std::uint64_t t_queuedPixels = 0;
thread_local std::uint64_t t_viewPixels = 0;
thread_local HGLRC t_viewContext = nullptr;

// A point of a primitive in window coordinates; unknown behind the eye or from an evaluator.
struct SWindowPoint
{
    double x = 0, y = 0;
    bool known = false;
};

// The glBegin open on a context (OpenGL keeps one per context), with what decides what its
// vertices cover: nothing of it can change before its glEnd.
struct SPrimitive
{
    HGLRC context = nullptr; // null: none open
    GLenum mode = 0;
    double transform[16] = {}; // projection times model-view, column-major
    double viewport[4] = {};
    double lineWidth = 1, pointSize = 1;
    bool outlined = false; // polygons drawn as lines or points
    bool placesUnknown = false; // begun inside a display list, whose own state changes went unseen
    bool evaluated = false;     // an evaluator's call may or may not have made a vertex
    std::uint64_t vertices = 0;
    std::uint64_t pixels = 0;                            // covered since the glBegin
    SWindowPoint first, previous, beforePrevious, third; // third: the one before those two
};
thread_local SPrimitive t_primitive;

// The samples a fill of the view writes. Read by a run's first call (outside glBegin and glEnd,
// where OpenGL answers) and again in the next run: the view may have been sized between.
std::uint64_t ViewPixels()
{
    const HGLRC context = wglGetCurrentContext();
    if (t_viewPixels == 0 || context != t_viewContext) {
        RECT client{};
        const HWND window = WindowFromDC(wglGetCurrentDC());
        GLint samples = 0;
        glGetIntegerv(GL_SAMPLES, &samples);
        t_viewPixels = (window && GetClientRect(window, &client)
                            ? std::uint64_t(std::max<LONG>(client.right - client.left, 1)) *
                                  std::uint64_t(std::max<LONG>(client.bottom - client.top, 1))
                            : kPixelsOfUnknownView) *
                       std::uint64_t(std::clamp(samples, 1, 64));
        t_viewContext = context;
    }
    return t_viewPixels;
}

bool IsInsidePrimitive()
{
    return t_primitive.context && t_primitive.context == wglGetCurrentContext();
}

// OpenGL answers no query between glBegin and glEnd: one answered says the primitive thought open
// was ended. Asked only where OpenGL refuses the call anyway if it is open (its error stands).
void ForgetPrimitiveIfEnded()
{
    if (!IsInsidePrimitive())
        return;
    GLint probe = -1;
    glGetIntegerv(GL_MATRIX_MODE, &probe);
    if (probe != -1)
        t_primitive.context = nullptr;
}

// What a glBegin of mode opens, read before it (inside it OpenGL answers no query).
SPrimitive ReadPrimitive(GLenum mode)
{
    SPrimitive primitive;
    primitive.context = wglGetCurrentContext();
    primitive.mode = mode;
    GLdouble projection[16] = {}, modelView[16] = {};
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += projection[k * 4 + row] * modelView[column * 4 + k];
            primitive.transform[column * 4 + row] = sum;
        }
    GLdouble viewport[4] = {};
    glGetDoublev(GL_VIEWPORT, viewport);
    std::copy(std::begin(viewport), std::end(viewport), primitive.viewport);
    GLfloat width = 1, size = 1;
    glGetFloatv(GL_LINE_WIDTH, &width);
    glGetFloatv(GL_POINT_SIZE, &size);
    primitive.lineWidth = std::clamp(double(width), 1.0, 65536.0);
    primitive.pointSize = std::clamp(double(size), 1.0, 65536.0);
    GLint polygonModes[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygonModes);
    primitive.outlined = polygonModes[0] != GL_FILL || polygonModes[1] != GL_FILL;
    return primitive;
}

SWindowPoint ToWindow(const SPrimitive& primitive, const double (&object)[4])
{
    double clip[4] = {};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k)
            clip[row] += primitive.transform[k * 4 + row] * object[k];
    SWindowPoint point;
    if (!(clip[3] > 1e-9) || !std::isfinite(clip[0]) || !std::isfinite(clip[1]))
        return point;
    point.x = primitive.viewport[0] + (clip[0] / clip[3] + 1) * primitive.viewport[2] / 2;
    point.y = primitive.viewport[1] + (clip[1] / clip[3] + 1) * primitive.viewport[3] / 2;
    point.known = std::isfinite(point.x) && std::isfinite(point.y);
    return point;
}

// What a triangle, line or point covers, at most the view.
double TrianglePixels(const SWindowPoint& a, const SWindowPoint& b, const SWindowPoint& c, double view)
{
    if (!a.known || !b.known || !c.known)
        return view;
    return std::min(view, std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2 + 1);
}

double LinePixels(const SPrimitive& primitive, const SWindowPoint& a, const SWindowPoint& b, double view)
{
    if (!a.known || !b.known)
        return view;
    return std::min(view,
                    (primitive.lineWidth + 1) * (std::hypot(b.x - a.x, b.y - a.y) + primitive.lineWidth + 1));
}

// The pixels the vertex at point completes in the open primitive (the shapes it ends, with
// their outlines when polygons are drawn as lines or points).
double PixelsOfVertex(SPrimitive& primitive, const SWindowPoint& point, double view)
{
    const std::uint64_t n = ++primitive.vertices;
    if (primitive.placesUnknown)
        return view;
    const SWindowPoint p0 = primitive.first, p1 = primitive.beforePrevious, p2 = primitive.previous;
    double pixels = 0;
    bool polygon = true;
    switch (primitive.mode) {
    case GL_POINTS:
        pixels = std::min(view, (primitive.pointSize + 1) * (primitive.pointSize + 1));
        polygon = false;
        break;
    case GL_LINES:
        pixels = n % 2 == 0 ? LinePixels(primitive, p2, point, view) : 0;
        polygon = false;
        break;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
        // The loop's closing line is no longer than the lines it closes put together.
        pixels =
            n >= 2 ? LinePixels(primitive, p2, point, view) * (primitive.mode == GL_LINE_LOOP ? 2 : 1) : 0;
        polygon = false;
        break;
    case GL_TRIANGLES:
        pixels = n % 3 == 0 ? TrianglePixels(p1, p2, point, view) : 0;
        break;
    case GL_TRIANGLE_STRIP:
        pixels = n >= 3 ? TrianglePixels(p1, p2, point, view) : 0;
        break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        pixels = n >= 3 ? TrianglePixels(p0, p2, point, view) : 0;
        break;
    case GL_QUADS:
        pixels = n % 4 == 0 ? TrianglePixels(p0, p2, point, view) + TrianglePixels(p0, p1, p2, view) : 0;
        break;
    case GL_QUAD_STRIP:
        pixels = n >= 4 && n % 2 == 0
                     ? TrianglePixels(primitive.third, p1, p2, view) + TrianglePixels(p1, p2, point, view)
                     : 0;
        break;
    default:
        break;
    }
    if (polygon && primitive.outlined)
        pixels += 2 * std::min(view, (primitive.lineWidth + primitive.pointSize + 2) *
                                         (primitive.viewport[2] + primitive.viewport[3] + 2));
    // The fan's centre, or the first of a quad's four; a quad strip's quad also has the vertex
    // before the last two.
    if (primitive.mode == GL_QUADS ? n % 4 == 1 : n == 1)
        primitive.first = point;
    if (primitive.mode == GL_QUAD_STRIP)
        primitive.third = p1;
    primitive.beforePrevious = p2;
    primitive.previous = point;
    return pixels;
}

// The vertices of the open primitive's mode that complete one on their own (0: each vertex adds
// to a connected one).
std::uint64_t VerticesPerSeparatePrimitive(GLenum mode)
{
    switch (mode) {
    case GL_POINTS:
        return 1;
    case GL_LINES:
        return 2;
    case GL_TRIANGLES:
        return 3;
    case GL_QUADS:
        return 4;
    default:
        return 0;
    }
}

// Counts what a call recorded into the list can draw when the list is called (a vertex the most
// its primitive can cover, wherever that call's matrices put it), and begins the list's next part
// once the one being recorded holds enough: outside a glBegin, or between two separate primitives
// (ended and begun again around the parts), never inside a connected one, which past as much as
// one glBegin may draw ends with the error a drawn one gets.
void RecordDrawing(EDrawing drawing, std::uint64_t count, const double* vertex)
{
    std::vector<SListPart>* parts = ListParts(t_recordedList);
    if (!parts || parts->empty())
        return;
    const std::uint64_t view = ViewPixels();
    const GLenum open = t_recordedFacts ? t_recordedFacts->opensMode : 0;
    const std::uint64_t separate = open != 0 ? VerticesPerSeparatePrimitive(open - 1) : 0;
    std::uint64_t pixels = 0;
    if (drawing == EDrawing::Fills)
        pixels = count * view;
    else if (vertex || drawing == EDrawing::Vertices) {
        pixels = separate != 0 ? view / separate : view;
        ++t_recordedVertices;
    }
    parts->back().pixels += pixels;
    if (parts->back().pixels < kPixelsOfListPart)
        return;
    const bool atBoundary = open == 0 || (separate != 0 && t_recordedVertices % separate == 0);
    if (!atBoundary) {
        if (separate == 0 && parts->back().pixels > kMaxPixelsOfOnePrimitive)
            RaiseScriptException("Too much drawing between glBegin and glEnd");
        return;
    }
    if (open != 0)
        glEnd();
    glEndList();
    // A name no script can make, free on this context (the list being recorded takes its own name
    // only at its end, so a name handed out now could be that one).
    GLuint next = t_nextPartName;
    while (glIsList(next))
        ++next;
    t_nextPartName = next + 1 < kFirstPartName ? kFirstPartName : next + 1;
    glNewList(next, t_recordedMode);
    if (open != 0)
        glBegin(open - 1);
    parts->push_back({next, 0});
}

// Called inside the call's wait: finishes the queued drawing once there is enough of it.
void CountDrawing(EDrawing drawing, std::uint64_t count, const double* vertex)
{
    if (t_recordedList != 0)
        RecordDrawing(drawing, count, vertex);
    if (IsOnlyRecording())
        return;
    const std::uint64_t view = ViewPixels();
    if (drawing == EDrawing::Fills) {
        ForgetPrimitiveIfEnded();
        t_queuedPixels += count * view;
    } else if (drawing == EDrawing::Pixels) {
        t_queuedPixels += count;
    } else if (vertex || drawing == EDrawing::Vertices) {
        if (!IsInsidePrimitive()) {
            t_queuedPixels += view; // outside a glBegin it draws nothing, but as if
        } else {
            SPrimitive& primitive = t_primitive;
            primitive.evaluated = primitive.evaluated || !vertex;
            SWindowPoint point;
            if (vertex) {
                const double object[4] = {vertex[0], vertex[1], vertex[2], vertex[3]};
                point = ToWindow(primitive, object);
            }
            const auto pixels = std::uint64_t(PixelsOfVertex(primitive, point, double(view)));
            t_queuedPixels += pixels;
            primitive.pixels += pixels;
        }
    }
    if (t_queuedPixels < kQueuedPixelsToWait)
        return;
    if (!IsInsidePrimitive()) {
        glFinish();
        t_queuedPixels = 0;
        return;
    }
    SPrimitive& primitive = t_primitive;
    // Current colour, normal and texture coordinates carry over to the primitive begun again.
    const std::uint64_t separate = VerticesPerSeparatePrimitive(primitive.mode);
    if (separate != 0 && !primitive.evaluated && primitive.vertices % separate == 0) {
        glEnd();
        glFinish();
        glBegin(primitive.mode);
        t_queuedPixels = 0;
        primitive.pixels = 0;
    } else if (primitive.pixels > kMaxPixelsOfOnePrimitive) {
        primitive.context = nullptr;
        glEnd();
        glFinish();
        t_queuedPixels = 0;
        RaiseScriptException("Too much drawing between glBegin and glEnd");
    }
}

template <class Call>
auto Drawn(Call call, EDrawing drawing = EDrawing::Nothing, std::uint64_t count = 1,
           const double* vertex = nullptr)
{
    struct SCheck
    {
        ~SCheck()
        {
            if (!Core::WorkCheck("an OpenGL call"))
                if (asIScriptContext* context = asGetActiveContext())
                    context->Abort();
        }
    } check;
    const Core::CWorkWait wait;
    struct SCount
    {
        EDrawing drawing;
        std::uint64_t count;
        const double* vertex;
        ~SCount() { CountDrawing(drawing, count, vertex); }
    } counted{drawing, count, vertex};
    return call();
}

bool IsAnyClientArrayEnabled()
{
    for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY,
                         GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY})
        if (glIsEnabled(array))
            return true;
    return false;
}

// Nothing sets an array's pointer for scripts, so an enabled array would be read from wherever
// its pointer was left.
void OpenGLEnableClientState(GLenum)
{
    RaiseScriptException(kClientArraysText);
}

void OpenGLDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    if (IsAnyClientArrayEnabled())
        RaiseScriptException(kClientArraysText);
    else
        Drawn([&] { glDrawArrays(mode, first, count); }, EDrawing::Fills, std::uint64_t(std::max(count, 0)));
}

void OpenGLArrayElement(GLint index)
{
    if (IsAnyClientArrayEnabled())
        RaiseScriptException(kClientArraysText);
    else
        Drawn([&] { glArrayElement(index); }); // no array is enabled: it makes no vertex
}

// The list being compiled on the current context; unknown (between glBegin and glEnd, where
// OpenGL answers no query) counts as one.
bool IsCompilingList()
{
    GLint list = -1;
    glGetIntegerv(GL_LIST_INDEX, &list);
    return list != 0;
}

// Counts calls into the list being recorded; false, with a script exception, once it is full.
// A list ends with its run (the view's guard), so a count left over belongs to no list.
bool RecordCalls(std::uint64_t calls)
{
    if (t_recordedList == 0)
        return true;
    if (t_recordedCalls + calls <= kMaxListCalls) {
        t_recordedCalls += calls;
        if (t_recordedFacts)
            t_recordedFacts->mostCalls = std::max(t_recordedFacts->mostCalls, std::uint32_t(t_recordedCalls));
        return true;
    }
    if (!IsCompilingList()) {
        t_recordedList = 0;
        t_recordedCalls = 0;
        t_recordedFacts = nullptr;
        return true;
    }
    RaiseScriptException("The display list is full");
    return false;
}

template <auto F, EDrawing drawing = EDrawing::Nothing> struct TOpenGLRecorded;

template <class R, class... A, R (*F)(A...), EDrawing drawing> struct TOpenGLRecorded<F, drawing>
{
    static R Call(A... args)
    {
        if (!RecordCalls(1)) {
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
        return Drawn([&] { return F(args...); }, drawing);
    }
};

template <auto F> using TOpenGLFill = TOpenGLRecorded<F, EDrawing::Fills>;
template <auto F> using TOpenGLVertex = TOpenGLRecorded<F, EDrawing::Vertices>;

// glVertex: counted by what it covers where it lands.
template <auto F> struct TOpenGLVertexAt;

template <class... A, void (*F)(A...)> struct TOpenGLVertexAt<F>
{
    static void Call(A... args)
    {
        if (!RecordCalls(1))
            return;
        double vertex[4] = {0, 0, 0, 1};
        int i = 0;
        ((vertex[i++] = double(args)), ...);
        Drawn([&] { F(args...); }, EDrawing::Nothing, 1, vertex);
    }
};

void MakeEmptyList(GLuint name)
{
    glNewList(name, GL_COMPILE);
    glEndList();
}

// Makes the names handed out on this context while a list recorded into empty lists, unless a
// script made them lists meanwhile.
void TakePendingNames()
{
    const HGLRC context = wglGetCurrentContext();
    auto pending =
        std::partition(t_pendingNames.begin(), t_pendingNames.end(),
                       [&](const std::pair<HGLRC, GLuint>& name) { return name.first != context; });
    for (auto it = pending; it != t_pendingNames.end(); ++it)
        if (!glIsList(it->second))
            MakeEmptyList(it->second);
    t_pendingNames.erase(pending, t_pendingNames.end());
}

GLuint OpenGLGenLists(GLsizei range)
{
    if (range < 0 || GLuint(range) > kMaxListName) {
        RaiseScriptException("Too many display lists");
        return 0;
    }
    if (range == 0)
        return 0;
    // Inside glBegin and glEnd OpenGL refuses it (0, with its error).
    if (IsInsidePrimitive())
        return glGenLists(range);
    const bool recording = t_recordedList != 0;
    if (!recording)
        TakePendingNames();
    // Looked for among the scripts' names only: the driver would hand out names past the lists
    // of the binding's own (from 2^30), which no script may use. Taken as glGenLists takes them,
    // by making each an empty list; while a list records, once it ends (the list being recorded
    // takes its own name only then, so it is not free either).
    const HGLRC context = wglGetCurrentContext();
    auto isFree = [&](GLuint name) {
        return name != t_recordedList && !glIsList(name) &&
               std::find(t_pendingNames.begin(), t_pendingNames.end(), std::make_pair(context, name)) ==
                   t_pendingNames.end();
    };
    GLuint run = 0;
    for (GLuint name = 1; name <= kMaxListName; ++name) {
        run = isFree(name) ? run + 1 : 0;
        if (run == GLuint(range)) {
            const GLuint first = name + 1 - run;
            for (GLuint taken = first; taken <= name; ++taken) {
                if (recording)
                    t_pendingNames.emplace_back(context, taken);
                else
                    MakeEmptyList(taken);
            }
            return first;
        }
    }
    RaiseScriptException("Too many display lists");
    return 0;
}

void OpenGLNewList(GLuint list, GLenum mode)
{
    if (list > kMaxListName) {
        RaiseScriptException("Too many display lists");
        return;
    }
    glNewList(list, mode);
    // Refused inside glBegin and glEnd or while another list is recorded: the index says.
    GLint index = -1;
    glGetIntegerv(GL_LIST_INDEX, &index);
    if (list != 0 && index == GLint(list)) {
        ForgetListParts(list);
        t_listParts[{wglGetCurrentContext(), list}].push_back({list, 0});
        t_recordedList = list;
        t_recordedMode = mode;
        t_recordedCalls = 0;
        t_recordedFacts = &ListFacts(list);
        t_recordedFacts->opensMode = 0;
    }
}

void OpenGLEndList()
{
    glEndList();
    t_recordedList = 0;
    t_recordedCalls = 0;
    t_recordedFacts = nullptr;
    if (!IsInsidePrimitive() && !IsCompilingList())
        TakePendingNames();
}

// OpenGL refuses a glBegin inside another or of no primitive; only one it runs opens.
void OpenGLBegin(GLenum mode)
{
    if (!RecordCalls(1))
        return;
    ViewPixels();
    ForgetPrimitiveIfEnded();
    if (t_recordedFacts && mode <= GL_POLYGON) {
        t_recordedFacts->opensMode = mode + 1;
        t_recordedVertices = 0;
    }
    const bool opens = mode <= GL_POLYGON && !IsInsidePrimitive() && !IsOnlyRecording();
    const SPrimitive primitive = opens ? ReadPrimitive(mode) : SPrimitive{};
    Drawn([&] {
        glBegin(mode);
        if (opens)
            t_primitive = primitive;
    });
}

// The drawing held back inside the primitive is waited for here if there is enough of it.
void OpenGLEnd()
{
    if (!RecordCalls(1))
        return;
    if (t_recordedFacts)
        t_recordedFacts->opensMode = 0;
    if (IsInsidePrimitive() && !IsOnlyRecording())
        t_primitive.context = nullptr;
    Drawn([&] { glEnd(); });
}

// OpenGL visits every name of the range, existing or not; lists are made only below the bound.
void OpenGLDeleteLists(GLuint list, GLsizei range)
{
    if (range > 0 && (list == 0 || list > kMaxListName || GLuint(range) > kMaxListName + 1 - list))
        RaiseScriptException("Too many display lists");
    else if (RecordCalls(1)) {
        glDeleteLists(list, range);
        for (GLsizei i = 0; i < range; ++i)
            ForgetListParts(list + GLuint(i));
    }
}

void OpenGLCallList(GLuint list)
{
    // Past the scripts' names lie the parts of their lists, which only a call of the list runs.
    if (list > kMaxListName)
        RaiseScriptException("Too many display lists");
    else if (IsCompilingList())
        RaiseScriptException("A display list cannot call a list");
    else {
        // A list that leaves a glBegin open opens it here, at places its own changes made. The
        // facts are this context's, and a name no list holds (on a context made where a freed
        // one was) opens nothing.
        const SListFacts& facts = ListFacts(list);
        const GLenum opens = facts.opensMode != 0 && glIsList(list) ? facts.opensMode : 0;
        SPrimitive primitive = opens != 0 ? ReadPrimitive(opens - 1) : SPrimitive{};
        primitive.placesUnknown = true;
        const std::vector<SListPart>* found = ListParts(list);
        // Recorded elsewhere (unknown here): each of its calls as a fill of the view.
        const std::vector<SListPart> parts =
            found ? *found : std::vector<SListPart>{{list, (1 + facts.mostCalls) * ViewPixels()}};
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0 && !Core::WorkCheckNow("an OpenGL call"))
                break;
            Drawn(
                [&] {
                    glCallList(parts[i].name);
                    if (opens != 0 && i + 1 == parts.size())
                        t_primitive = primitive;
                },
                EDrawing::Pixels, parts[i].pixels);
        }
    }
}

// The points of an evaluation over first to last (empty when last is before first).
std::uint64_t EvalSpan(GLint first, GLint last)
{
    return last < first ? 0 : std::uint64_t(std::int64_t(last) - first) + 1;
}

void OpenGLEvalMesh1(GLenum mode, GLint i1, GLint i2)
{
    const std::uint64_t points = EvalSpan(i1, i2);
    if (points > kMaxEvalPoints)
        RaiseScriptException("Too many points to evaluate");
    else if (RecordCalls(points))
        Drawn([&] { glEvalMesh1(mode, i1, i2); }, EDrawing::Fills, points);
}

void OpenGLEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2)
{
    const std::uint64_t columns = EvalSpan(i1, i2);
    const std::uint64_t rows = EvalSpan(j1, j2);
    const std::uint64_t points = columns * rows;
    if (columns > kMaxEvalPoints || rows > kMaxEvalPoints || points > kMaxEvalPoints)
        RaiseScriptException("Too many points to evaluate");
    else if (RecordCalls(points))
        Drawn([&] { glEvalMesh2(mode, i1, i2, j1, j2); }, EDrawing::Fills, points);
}

// How many values OpenGL reads for a light or material parameter.
asUINT OpenGLParameterCount(GLenum name)
{
    switch (name) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_POSITION:
    case GL_AMBIENT_AND_DIFFUSE:
        return 4;
    case GL_SPOT_DIRECTION:
    case GL_COLOR_INDEXES:
        return 3;
    default:
        return 1;
    }
}

// glLightfv, glLightiv, glMaterialfv or glMaterialiv on a script array, checked to hold what
// OpenGL reads for the parameter.
template <class T, void (*Function)(GLenum, GLenum, const T*)>
void OpenGLArrayCall(GLenum target, GLenum name, const CScriptArray& values)
{
    if (values.GetSize() < OpenGLParameterCount(name))
        RaiseScriptException("Index out of bounds");
    else
        Function(target, name, static_cast<const T*>(values.At(0)));
}

using OpenGLLightfv = TGuarded<&OpenGLArrayCall<GLfloat, &glLightfv>>;
using OpenGLLightiv = TGuarded<&OpenGLArrayCall<GLint, &glLightiv>>;
using OpenGLMaterialfv = TGuarded<&OpenGLArrayCall<GLfloat, &glMaterialfv>>;
using OpenGLMaterialiv = TGuarded<&OpenGLArrayCall<GLint, &glMaterialiv>>;

#include "scripting/libraries/gui/opengl_tables.inc"

// A run's end: a glBegin it left open is ended (the view's restores that follow would all be
// refused inside it), and what the binding kept of the run goes.
void EndRun()
{
    if (IsInsidePrimitive())
        glEnd();
    t_primitive = SPrimitive{};
    t_recordedList = 0;
    t_recordedCalls = 0;
    t_recordedFacts = nullptr;
    t_viewPixels = 0;
}

// A deleted context's records go with it (on the window's thread, where its scripts ran): each
// view a skin made left its lists' records on the thread until the host quit.
void ForgetContext(HGLRC context)
{
    auto ofContext = [context](const auto& entry) { return entry.first.first == context; };
    if (t_recordedFacts)
        for (const auto& entry : t_listFacts)
            if (entry.first.first == context && &entry.second == t_recordedFacts) {
                t_recordedList = 0;
                t_recordedCalls = 0;
                t_recordedFacts = nullptr;
            }
    std::erase_if(t_listFacts, ofContext);
    std::erase_if(t_listParts, ofContext);
    std::erase_if(t_pendingNames, [context](const auto& name) { return name.first == context; });
    if (t_primitive.context == context)
        t_primitive = SPrimitive{};
    if (t_viewContext == context) {
        t_viewContext = nullptr;
        t_viewPixels = 0;
    }
}

} // namespace

std::size_t Testing::CountOpenGLListRecords()
{
    return t_listFacts.size() + t_listParts.size() + t_pendingNames.size();
}

void RegisterOpenGLLibrary(asIScriptEngine* engine)
{
    GUI::SetGLScriptRunEndHook(&EndRun);
    Win32::SetContextDeletedHook(&ForgetContext);
    static const struct
    {
        const char* name;
        const char* type;
    } types[] = {{"GLenum", "uint"},     {"GLboolean", "uint8"}, {"GLbitfield", "uint"},
                 {"GLbyte", "int8"},     {"GLshort", "int16"},   {"GLint", "int"},
                 {"GLsizei", "int"},     {"GLubyte", "uint8"},   {"GLushort", "uint16"},
                 {"GLuint", "uint"},     {"GLfloat", "float"},   {"GLclampf", "float"},
                 {"GLdouble", "double"}, {"GLclampd", "double"}};
    for (const auto& type : types)
        engine->RegisterTypedef(type.name, type.type);
    for (const SOpenGLConstant& constant : kOpenGLConstants)
        engine->RegisterGlobalProperty(constant.declaration, const_cast<std::uint32_t*>(&constant.value));
    // The functions are OpenGL's own entry points, which have no generic form.
    if (UsesGenericCalls())
        return;
    for (const SOpenGLFunction& function : kOpenGLFunctions)
        engine->RegisterGlobalFunction(function.declaration, function.function, asCALL_CDECL);
    engine->RegisterGlobalFunction("void glLightfv(GLenum light, GLenum pname, const array<GLfloat>& ) ",
                                   asFUNCTION(OpenGLLightfv::Call), asCALL_CDECL);
    engine->RegisterGlobalFunction("void glLightiv(GLenum light, GLenum pname, const array<GLint>& ) ",
                                   asFUNCTION(OpenGLLightiv::Call), asCALL_CDECL);
    engine->RegisterGlobalFunction("void glMaterialfv(GLenum light, GLenum pname, const array<GLfloat>& ) ",
                                   asFUNCTION(OpenGLMaterialfv::Call), asCALL_CDECL);
    engine->RegisterGlobalFunction("void glMaterialiv(GLenum light, GLenum pname, const array<GLint>& ) ",
                                   asFUNCTION(OpenGLMaterialiv::Call), asCALL_CDECL);
}

} // namespace Orlo::AngelScriptEngine
