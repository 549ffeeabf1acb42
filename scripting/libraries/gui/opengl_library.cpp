#include "scripting/libraries/gui/opengl_library.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <scriptarray.h>

#include <cstdint>
#include <type_traits>

#include "core/work_clock.h"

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

constexpr const char* kClientArraysText = "Client arrays are not available to scripts";

// The driver may hand a call's drawing to threads of its own and wait for them (a full batch,
// glFinish): the wait is the turn's own time, and a turn that ran over ends the script there.
template <class Call> auto Drawn(Call call)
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
        Drawn([&] { glDrawArrays(mode, first, count); });
}

void OpenGLArrayElement(GLint index)
{
    if (IsAnyClientArrayEnabled())
        RaiseScriptException(kClientArraysText);
    else
        Drawn([&] { glArrayElement(index); });
}

// Display lists and evaluators let one call run any amount of work inside OpenGL, where no
// time limit of the script reaches: glGenLists(2e9) made two billion lists, glEvalMesh over the
// whole integer range drew billions of points, and lists calling lists nested work
// exponentially. Names, recorded calls and evaluated points are bounded instead, and a list
// never calls another.
constexpr GLuint kMaxListName = 128;
constexpr std::uint64_t kMaxListCalls = 65536;
constexpr std::uint64_t kMaxEvalPoints = 65536;

// The list the scripts on this thread are recording (0: none) and the calls it holds.
thread_local GLuint t_recordedList = 0;
thread_local std::uint64_t t_recordedCalls = 0;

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
        return true;
    }
    if (!IsCompilingList()) {
        t_recordedList = 0;
        t_recordedCalls = 0;
        return true;
    }
    RaiseScriptException("The display list is full");
    return false;
}

template <auto F> struct TOpenGLRecorded;

template <class R, class... A, R (*F)(A...)> struct TOpenGLRecorded<F>
{
    static R Call(A... args)
    {
        if (!RecordCalls(1)) {
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
        return Drawn([&] { return F(args...); });
    }
};

GLuint OpenGLGenLists(GLsizei range)
{
    if (range < 0 || GLuint(range) > kMaxListName) {
        RaiseScriptException("Too many display lists");
        return 0;
    }
    const GLuint first = glGenLists(range);
    if (first != 0 && first - 1 + GLuint(range) > kMaxListName) {
        glDeleteLists(first, range);
        RaiseScriptException("Too many display lists");
        return 0;
    }
    return first;
}

void OpenGLNewList(GLuint list, GLenum mode)
{
    if (list > kMaxListName) {
        RaiseScriptException("Too many display lists");
        return;
    }
    glNewList(list, mode);
    if (IsCompilingList()) {
        t_recordedList = list;
        t_recordedCalls = 0;
    }
}

void OpenGLEndList()
{
    glEndList();
    t_recordedList = 0;
    t_recordedCalls = 0;
}

// OpenGL visits every name of the range, existing or not; lists are made only below the bound.
void OpenGLDeleteLists(GLuint list, GLsizei range)
{
    if (range > 0 && (list == 0 || list > kMaxListName || GLuint(range) > kMaxListName + 1 - list))
        RaiseScriptException("Too many display lists");
    else if (RecordCalls(1))
        glDeleteLists(list, range);
}

void OpenGLCallList(GLuint list)
{
    if (IsCompilingList())
        RaiseScriptException("A display list cannot call a list");
    else
        Drawn([&] { glCallList(list); });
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
        Drawn([&] { glEvalMesh1(mode, i1, i2); });
}

void OpenGLEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2)
{
    const std::uint64_t columns = EvalSpan(i1, i2);
    const std::uint64_t rows = EvalSpan(j1, j2);
    const std::uint64_t points = columns * rows;
    if (columns > kMaxEvalPoints || rows > kMaxEvalPoints || points > kMaxEvalPoints)
        RaiseScriptException("Too many points to evaluate");
    else if (RecordCalls(points))
        Drawn([&] { glEvalMesh2(mode, i1, i2, j1, j2); });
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

} // namespace

void RegisterOpenGLLibrary(asIScriptEngine* engine)
{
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
