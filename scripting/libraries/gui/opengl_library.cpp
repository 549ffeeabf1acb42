#include "scripting/libraries/gui/opengl_library.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <scriptarray.h>

#include <cstdint>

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
        glDrawArrays(mode, first, count);
}

void OpenGLArrayElement(GLint index)
{
    if (IsAnyClientArrayEnabled())
        RaiseScriptException(kClientArraysText);
    else
        glArrayElement(index);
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
