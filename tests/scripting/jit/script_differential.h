/*
 * Wraps an AngelScript engine with a fixed set of registered native types and functions, and
 * reduces one execution to a ScriptRun, a plain record that compares with ==. The order of use is
 * construct, Build, Run, and then Resume with the same function if the run was suspended.
 * Registered functions are static and find their ScriptEngine through Self, which reads the active
 * context's engine user data, so output, liveGuards and the Native object stay separate per
 * engine. Held::live and CountedRefs are process-wide instead and carry over from one engine to
 * the next.
 */
#pragma once
// Runs the same scripts in an engine without the JIT and in one with it, so that tests compare
// return values (bit for bit), script exceptions (text, function, section, line) and output.

#include "scripting/jit/compiler.h"

#include <angelscript.h>
#include <scriptarray.h>
#include <scriptdictionary.h>
#include <scriptstdstring.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orlo::ScriptJit::Testing {

using namespace AngelScript;

// A value type returned in memory (it has a destructor), counting the instances alive.
struct Held
{
    explicit Held(int v = 0) : value(v) { ++live; }
    Held(const Held& other) : value(other.value) { ++live; }
    // Leaves live alone, since both sides of an assignment are already counted.
    Held& operator=(const Held&) = default;
    ~Held() { --live; }
    int value;
    // Shared by all engines, so compare it before and after a run. A higher value afterwards means
    // a returned or copied Held was not destroyed, a lower one that some instance was destroyed
    // twice.
    static inline int live = 0;
};

// Registered functions of every convention the call emitter tells apart.
class NativeBase
{
public:
    virtual ~NativeBase() = default;
    virtual int Scaled(int x) { return x * 2; }
    int plain = 7;
};
// As the second polymorphic base it does not sit at the start of a NativeObject, so calling its
// members on one needs an adjusted object pointer. A call with the wrong pointer would read
// something other than second.
class NativeSecond
{
public:
    virtual ~NativeSecond() = default;
    virtual int Offset(int x) { return x + second; }
    virtual int SecondVirtual(int x) { return x - second; }
    int Second() const { return second; }
    int second = 100;
};
// Overrides one virtual method of each base and leaves SecondVirtual alone, and the results tell
// which body ran: Scaled(4) is 12 here but 8 in NativeBase, Offset(5) is 1105 here but 105 in
// NativeSecond, and SecondVirtual(5) is -95.
class NativeObject : public NativeBase, public NativeSecond
{
public:
    int Scaled(int x) override { return x * 3; }
    int Offset(int x) override { return x + second + 1000; }
    int Value() const { return plain; }
    float Half() const { return static_cast<float>(plain) / 2.0f; }
    // Throws a C++ exception above plain, which starts at 7: Refuse(7) returns 7, Refuse(8) throws
    // "refused 8".
    int Refuse(int x)
    {
        if (x > plain)
            throw std::out_of_range("refused " + std::to_string(x));
        return x;
    }
    // Passes on x + 1, so the limit is one lower than for Refuse: 7 already throws "refused 8".
    // The exception crosses a virtual call here.
    virtual int RefuseVirtual(int x) { return Refuse(x + 1); }
    // Made, then refused with a script exception for negative values.
    Held HeldOf(int x)
    {
        // SetException marks the context but does not leave this C++ function, so the return below
        // still constructs a Held: for x = -1 it holds 6. The caller therefore gets a live object
        // together with a pending exception, and Held::live shows whether it was destroyed.
        if (x < 0)
            asGetActiveContext()->SetException("held refused");
        return Held(x + plain);
    }
};

struct Vec3
{
    float x, y, z;
};
// 33 ints, 132 bytes, with last at offset 128. Scripts see first and last, so a copy that stops
// early shows up in last.
struct Big
{
    int first;
    int middle[31];
    int last;
};

// Plain value types of n words, copied word by word.
template <int N> struct Words
{
    int first;
    int middle[N > 2 ? N - 2 : 1];
    int last;
};
// One and two words need their own forms, because the general template holds at least three ints:
// first, one middle element and last.
template <> struct Words<1>
{
    int first;
};
template <> struct Words<2>
{
    int first;
    int last;
};

// A registered value type whose constructor raises a script exception for negative values.
struct Guard
{
    int value;
};

// A registered value type whose constructor asks the context to suspend.
struct Pause
{
    int value;
};

// Fields that do not apply to the way a run ended keep their defaults, so two runs that both
// raised an exception compare equal in bits and text without any special case.
struct ScriptRun
{
    // What Execute returned: an asEContextState value, or a negative error code.
    int state = 0;
    // Zero unless the function finished and returned a primitive. Floating-point values are kept
    // as their bytes, so 0.0 and -0.0 differ and a NaN equals itself when its bits match.
    std::uint64_t bits = 0; // the returned value's bytes
    std::string text;       // a returned string
    std::string exception;
    std::string exceptionFunction;
    std::string section;
    int line = 0;
    std::string output;

    // Compares all fields, so a new field joins the comparison by itself; PrintTo has to be
    // extended by hand.
    bool operator==(const ScriptRun&) const = default;
};

// How a failed comparison shows a run.
inline void PrintTo(const ScriptRun& run, std::ostream* out)
{
    *out << "{state " << run.state << ", bits " << run.bits << ", text \"" << run.text << "\", exception \""
         << run.exception << "\" in " << run.exceptionFunction << " " << run.section << ":" << run.line
         << ", output \"" << run.output.substr(0, 200) << (run.output.size() > 200 ? "..." : "") << "\"}";
}

class ScriptEngine
{
public:
    // jit: install a compiler with this option word; directCalls: registered functions are called
    // from generated code (not through the engine) where their interface allows.
    ScriptEngine(bool jit, std::uint32_t options = 0, bool directCalls = false, bool jitInstructions = true)
    {
        engine = asCreateScriptEngine();
        // Installed before anything is registered, so that check in Register can quote the
        // engine's own message when a registration fails.
        engine->SetMessageCallback(asMETHOD(ScriptEngine, Message), this, asCALL_THISCALL);
        // Self turns this pointer back into the ScriptEngine, so it has to be set before any
        // script runs.
        engine->SetUserData(this);
        if (jit) {
            compiler = new asCJITCompiler(options);
            if (directCalls)
                compiler->SetDirectCallFilter([](asIScriptFunction*) { return true; });
            // Changes the bytecode the script compiler emits, so it has to be set before Build.
            engine->SetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS, jitInstructions ? 1 : 0);
            engine->SetJITCompiler(compiler);
        }
        try {
            // The order matters: the dictionary add-on's interface uses both string and array, so
            // those two come first.
            RegisterStdString(engine);
            RegisterScriptArray(engine, true);
            RegisterScriptDictionary(engine);
            Register();
        } catch (...) {
            // The destructor does not run when a constructor throws, so the engine and the
            // compiler are released here, in the same order as there. The context does not exist
            // yet.
            engine->ShutDownAndRelease();
            delete compiler;
            throw;
        }
        context = engine->CreateContext();
    }
    ~ScriptEngine()
    {
        // The context goes first, as it may still hold script objects whose destructors are
        // registered functions. The compiler goes last, because the engine hands the compiled
        // functions back to it while shutting down.
        context->Release();
        engine->ShutDownAndRelease();
        delete compiler;
    }
    // The engine keeps this address as its user data and callback object, and the destructor
    // releases raw pointers, so a copy would release them twice.
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Builds a module; the build's result.
    // A counted object the application keeps ("Counted"); "@+" returns of it take their own
    // reference.
    static int& CountedRefs()
    {
        // Starts at 1 for the application's own reference. Nothing is freed at zero; the number
        // merely records whether AddRef and Release calls balance, in which case it returns to 1.
        static int refs = 1;
        return refs;
    }

    // Returns the engine's result, negative on failure, with the compiler's text in messages. A
    // module of the same name is replaced, so functions fetched from the old one should not be
    // used any more.
    int Build(const char* name, const std::string& code)
    {
        asIScriptModule* module = engine->GetModule(name, asGM_ALWAYS_CREATE);
        module->AddScriptSection("corpus", code.c_str(), code.size());
        return module->Build();
    }

    ScriptRun Run(asIScriptFunction* function)
    {
        // Cleared here and not in Resume, so a run that was suspended and resumed reports the
        // output of all its parts.
        output.clear();
        context->Prepare(function);
        return Resume(function);
    }

    // Executes the prepared or suspended context on; the output collects from the Run on.
    ScriptRun Resume(asIScriptFunction* function)
    {
        ScriptRun run;
        run.state = context->Execute();
        if (run.state == asEXECUTION_FINISHED) {
            const int type = function->GetReturnTypeId();
            if (type == engine->GetTypeIdByDecl("string")) {
                // The string belongs to the context and lasts until it is prepared again or
                // released, so it is copied.
                run.text = *static_cast<std::string*>(context->GetAddressOfReturnValue());
            } else if (type == asTYPEID_FLOAT) {
                const float f = context->GetReturnFloat();
                // Copies the four bytes of the float into bits, which starts at zero, so the other
                // four stay zero.
                std::memcpy(&run.bits, &f, sizeof f);
            } else if (type == asTYPEID_DOUBLE) {
                const double d = context->GetReturnDouble();
                std::memcpy(&run.bits, &d, sizeof d);
            } else if (type != asTYPEID_VOID && type <= asTYPEID_DOUBLE) {
                const int size = engine->GetSizeOfPrimitiveType(type);
                // Reads exactly as many bytes as the type has and extends them with zeros: an int8
                // of -5 gives 251. Whatever lies in the upper part of the return register does not
                // count as a difference.
                run.bits = size == 8   ? context->GetReturnQWord()
                           : size == 4 ? context->GetReturnDWord()
                           : size == 2 ? context->GetReturnWord()
                                       : context->GetReturnByte();
            }
        } else if (run.state == asEXECUTION_EXCEPTION) {
            run.exception = context->GetExceptionString();
            run.exceptionFunction = context->GetExceptionFunction()->GetName();
            const char* section = nullptr;
            run.line = context->GetExceptionLineNumber(nullptr, &section);
            run.section = section ? section : "";
        }
        run.output = output;
        return run;
    }

    // The module must have been built already. An unknown declaration throws, so a typing error in
    // a test does not pass as two equal runs.
    ScriptRun Run(const char* module, const char* declaration)
    {
        asIScriptFunction* f = engine->GetModule(module)->GetFunctionByDecl(declaration);
        if (f == nullptr)
            throw std::runtime_error(std::string("no function ") + declaration);
        return Run(f);
    }

    asIScriptEngine* engine = nullptr;
    asIScriptContext* context = nullptr;
    asCJITCompiler* compiler = nullptr;
    std::string output;
    std::vector<std::string> messages;
    NativeObject object;
    // Per engine, unlike Held::live. Successful constructions minus destructions, so it is zero
    // once all guards are gone.
    int liveGuards = 0;
    // The engine whose objects a context's clean-up destroys outside any execution.
    static inline thread_local ScriptEngine* cleaning = nullptr;

private:
    // Keeps section, row and text as "corpus:3: ..." and drops the column and the message type, so
    // warnings and errors look alike in the list.
    void Message(const asSMessageInfo* info)
    {
        messages.push_back(std::string(info->section) + ":" + std::to_string(info->row) + ": " +
                           info->message);
    }

    static ScriptEngine& Self()
    {
        asIScriptContext* context = asGetActiveContext();
        return context ? *static_cast<ScriptEngine*>(context->GetEngine()->GetUserData()) : *cleaning;
    }
    static void Out(const std::string& text) { Self().output += text; }
    // The semicolon keeps calls apart: 1 then 23 gives "1;23;", while 12 then 3 gives "12;3;".
    static void OutInt(std::int64_t v) { Self().output += std::to_string(v) + ";"; }
    static int AddInts(int a, int b) { return a + b; }
    static double MulMixed(double a, float b, int c) { return a * b + c; }
    // Each argument has its own weight, so a swapped or lost one changes the sum: eight ones give
    // 36, and a first argument of 2 gives 37. Under the System V x86-64 convention six integers
    // travel in registers, so g and h go on the stack.
    static std::int64_t Sum8(int a, int b, int c, int d, int e, int f, int g, std::int64_t h)
    {
        return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
    }
    // The floating-point counterpart of Sum8, with ten ones giving 55. Eight such arguments fit in
    // registers under System V x86-64, so i and j go on the stack, and float alternates with
    // double to catch a wrong width.
    static double Sum10(float a, double b, float c, double d, float e, double f, float g, double h, float i,
                        double j)
    {
        return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j;
    }
    // Integers and doubles are counted separately under System V x86-64: the seventh integer, m,
    // goes on the stack while all seven doubles stay in registers. The arguments 1 to 14 in order
    // give 261.
    static double Mixed14(int a, double b, int c, double d, int e, double f, int g, double h, int i, double j,
                          int k, double l, int m, double n)
    {
        return a - b + c * d - e + f * g - h + i * j - k + l * m - n;
    }
    static bool IsPositive(int x) { return x > 0; }
    // Results narrower than a register: the caller may not rely on the bits above them.
    // Negative8(5) is -5, and Word16(70) wraps from 70000 to 4464.
    static std::int8_t Negative8(int x) { return static_cast<std::int8_t>(-x); }
    static std::uint16_t Word16(int x) { return static_cast<std::uint16_t>(x * 1000); }
    static float Third(float x) { return x / 3.0f; }
    // This and the next three throw C++ exceptions from functions with different return types. The
    // interpreter turns such an exception into a script exception, and compiled calls are compared
    // against that.
    static void Fail() { throw std::runtime_error("native failure"); }
    static int FailInt(int x) { throw std::runtime_error("int failure " + std::to_string(x)); }
    static double FailDouble(double) { throw std::runtime_error("double failure"); }
    static NativeObject* FailHandle() { throw 42; } // not a std::exception
    static void RaiseScript() { asGetActiveContext()->SetException("raised by the application"); }
    static void AskSuspend() { asGetActiveContext()->Suspend(); }
    // Leaves both requests pending when it returns, so a caller has to settle which of them ends
    // the run.
    static void RaiseAndSuspend()
    {
        asGetActiveContext()->SetException("raised while suspending");
        asGetActiveContext()->Suspend();
    }
    static void PauseConstruct(Pause* self)
    {
        // Suspend just records a request, so the constructor finishes and the object is whole when
        // the run stops. After Resume the script should read 5.
        self->value = 5;
        asGetActiveContext()->Suspend();
    }
    // Empty, but a value type that is not plain data has to register a destructor.
    static void PauseDestruct(Pause*) {}
    static NativeObject* GetObject() { return &Self().object; }
    static NativeObject* NullObject() { return nullptr; }
    static void CountedAddRef(int* refs) { ++*refs; }
    static void CountedRelease(int* refs) { --*refs; }
    static int* KeptCounted() { return &CountedRefs(); }
    static int* NullCounted() { return nullptr; }
    static int CountedValue(int* refs) { return *refs; }
    // With plain at 7, ObjLast(3) gives 37 and ObjFirst(3) gives 307, so the two object positions
    // cannot be mistaken for each other.
    static int ObjLast(int x, NativeObject* self) { return x * 10 + self->plain; }
    static int ObjFirst(NativeObject* self, int x) { return x * 100 + self->plain; }
    static void GuardConstruct(int value, Guard* self)
    {
        if (value < 0) {
            asGetActiveContext()->SetException("negative guard");
            // Returns before liveGuards is raised, because an object whose constructor failed must
            // not be destroyed. If GuardDestruct ran for it all the same, the count would end at
            // -1.
            return;
        }
        self->value = value;
        ++Self().liveGuards;
    }
    static void GuardDestruct(Guard*) { --Self().liveGuards; }
    // Goes through HeldOf, so makeHeld(3) holds 10 and a negative argument returns an object along
    // with a script exception.
    static Held MakeHeld(int value) { return Self().object.HeldOf(value); }
    // Throws before any Held exists, so the return memory holds nothing to destroy, in contrast to
    // HeldOf with a negative argument.
    static Held ThrowHeld() { throw std::runtime_error("held failure"); }
    // The engine supplies the raw memory, so the object is made in place; HeldDestruct ends it
    // without freeing that memory.
    static void HeldConstruct(Held* self) { new (self) Held(); }
    static void HeldCopy(const Held& other, Held* self) { new (self) Held(other); }
    static void HeldDestruct(Held* self) { self->~Held(); }

    void Register()
    {
        int step = 0;
        // Numbers the registrations from 1, so a failure names its place in this function: "Pause"
        // is registration 18. The exception reaches the constructor's catch, which releases the
        // engine.
        auto check = [&step, this](int r) {
            ++step;
            if (r < 0)
                throw std::runtime_error("registration " + std::to_string(step) +
                                         " failed: " + std::to_string(r) +
                                         (messages.empty() ? std::string() : " " + messages.front()));
        };
        check(engine->RegisterGlobalFunction("void say(const string &in)", asFUNCTION(Out), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("void say(int64)", asFUNCTION(OutInt), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("int addInts(int, int)", asFUNCTION(AddInts), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("double mulMixed(double, float, int)", asFUNCTION(MulMixed),
                                             asCALL_CDECL));
        check(engine->RegisterGlobalFunction("int64 sum8(int, int, int, int, int, int, int, int64)",
                                             asFUNCTION(Sum8), asCALL_CDECL));
        check(engine->RegisterGlobalFunction(
            "double sum10(float, double, float, double, float, double, float, double, float, double)",
            asFUNCTION(Sum10), asCALL_CDECL));
        check(engine->RegisterGlobalFunction(
            "double mixed14(int, double, int, double, int, double, int, double, "
            "int, double, int, double, int, double)",
            asFUNCTION(Mixed14), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("bool isPositive(int)", asFUNCTION(IsPositive), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("int8 negative8(int)", asFUNCTION(Negative8), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("uint16 word16(int)", asFUNCTION(Word16), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("float third(float)", asFUNCTION(Third), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("void fail()", asFUNCTION(Fail), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("int failInt(int)", asFUNCTION(FailInt), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("double failDouble(double)", asFUNCTION(FailDouble),
                                             asCALL_CDECL));
        check(engine->RegisterGlobalFunction("void raiseScript()", asFUNCTION(RaiseScript), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("void askSuspend()", asFUNCTION(AskSuspend), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("void raiseAndSuspend()", asFUNCTION(RaiseAndSuspend),
                                             asCALL_CDECL));
        // Not a plain type, so that a script class holds it in memory of its own (asBC_ALLOC).
        check(engine->RegisterObjectType("Pause", sizeof(Pause), asOBJ_VALUE | asOBJ_APP_CLASS_CD));
        check(engine->RegisterObjectBehaviour("Pause", asBEHAVE_CONSTRUCT, "void f()",
                                              asFUNCTION(PauseConstruct), asCALL_CDECL_OBJLAST));
        check(engine->RegisterObjectBehaviour("Pause", asBEHAVE_DESTRUCT, "void f()",
                                              asFUNCTION(PauseDestruct), asCALL_CDECL_OBJLAST));
        check(engine->RegisterObjectProperty("Pause", "int value", asOFFSET(Pause, value)));
        // Plain value types: assignment copies their words.
        check(engine->RegisterObjectType(
            "Vec3", sizeof(Vec3), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLFLOATS));
        check(engine->RegisterObjectProperty("Vec3", "float x", asOFFSET(Vec3, x)));
        check(engine->RegisterObjectProperty("Vec3", "float y", asOFFSET(Vec3, y)));
        check(engine->RegisterObjectProperty("Vec3", "float z", asOFFSET(Vec3, z)));
        check(engine->RegisterObjectType("Big", sizeof(Big), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS));
        check(engine->RegisterObjectProperty("Big", "int first", asOFFSET(Big, first)));
        check(engine->RegisterObjectProperty("Big", "int last", asOFFSET(Big, last)));
        // Registers a Words type by its size alone. The last word lies 4 bytes before the end, at
        // offset 12 for W4 with its 16 bytes; W1 has no last, since that would be first again.
        auto words = [&](const char* name, int size, bool hasLast) {
            check(engine->RegisterObjectType(name, size, asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS));
            check(engine->RegisterObjectProperty(name, "int first", 0));
            if (hasLast)
                check(engine->RegisterObjectProperty(name, "int last", size - 4));
        };
        words("W1", sizeof(Words<1>), false);
        words("W2", sizeof(Words<2>), true);
        words("W4", sizeof(Words<4>), true);
        words("W10", sizeof(Words<10>), true);
        check(engine->RegisterObjectType("Guard", sizeof(Guard), asOBJ_VALUE | asOBJ_APP_CLASS_CD));
        check(engine->RegisterObjectBehaviour("Guard", asBEHAVE_CONSTRUCT, "void f(int)",
                                              asFUNCTION(GuardConstruct), asCALL_CDECL_OBJLAST));
        check(engine->RegisterObjectBehaviour("Guard", asBEHAVE_DESTRUCT, "void f()",
                                              asFUNCTION(GuardDestruct), asCALL_CDECL_OBJLAST));
        check(engine->RegisterObjectProperty("Guard", "int value", asOFFSET(Guard, value)));
        check(engine->RegisterObjectType("Held", sizeof(Held), asOBJ_VALUE | asOBJ_APP_CLASS_CDK));
        check(engine->RegisterObjectBehaviour("Held", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(HeldConstruct),
                                              asCALL_CDECL_OBJLAST));
        check(engine->RegisterObjectBehaviour("Held", asBEHAVE_CONSTRUCT, "void f(const Held &in)",
                                              asFUNCTION(HeldCopy), asCALL_CDECL_OBJLAST));
        check(engine->RegisterObjectBehaviour("Held", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(HeldDestruct),
                                              asCALL_CDECL_OBJLAST));
        check(engine->RegisterObjectMethod("Held", "Held& opAssign(const Held &in)", asMETHOD(Held, operator=),
                                           asCALL_THISCALL));
        check(engine->RegisterObjectProperty("Held", "int value", asOFFSET(Held, value)));
        check(engine->RegisterGlobalFunction("Held makeHeld(int)", asFUNCTION(MakeHeld), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("Held throwHeld()", asFUNCTION(ThrowHeld), asCALL_CDECL));
        check(engine->RegisterObjectType("Counted", 0, asOBJ_REF));
        check(engine->RegisterObjectBehaviour("Counted", asBEHAVE_ADDREF, "void f()", asFUNCTION(CountedAddRef),
                                              asCALL_CDECL_OBJLAST));
        check(engine->RegisterObjectBehaviour("Counted", asBEHAVE_RELEASE, "void f()",
                                              asFUNCTION(CountedRelease), asCALL_CDECL_OBJLAST));
        check(engine->RegisterObjectMethod("Counted", "int refs() const", asFUNCTION(CountedValue),
                                           asCALL_CDECL_OBJLAST));
        // For "@+" the engine itself calls AddRef on the returned handle, as KeptCounted does not.
        // The null returned by nullCounted has no object to count, which the generated code has to
        // check first.
        check(engine->RegisterGlobalFunction("Counted@+ keptCounted()", asFUNCTION(KeptCounted), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("Counted@+ nullCounted()", asFUNCTION(NullCounted), asCALL_CDECL));
        // Without reference counting, since the object is a member of ScriptEngine and outlives
        // the scripts' handles to it.
        check(engine->RegisterObjectType("Native", 0, asOBJ_REF | asOBJ_NOCOUNT));
        check(engine->RegisterGlobalFunction("Native@ getNative()", asFUNCTION(GetObject), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("Native@ nullNative()", asFUNCTION(NullObject), asCALL_CDECL));
        check(engine->RegisterGlobalFunction("Native@ failHandle()", asFUNCTION(FailHandle), asCALL_CDECL));
        check(engine->RegisterObjectMethod("Native", "int refuse(int)", asMETHOD(NativeObject, Refuse),
                                           asCALL_THISCALL));
        check(engine->RegisterObjectMethod("Native", "int refuseVirtual(int)",
                                           asMETHOD(NativeObject, RefuseVirtual), asCALL_THISCALL));
        check(engine->RegisterObjectMethod("Native", "int value() const", asMETHOD(NativeObject, Value),
                                           asCALL_THISCALL));
        check(engine->RegisterObjectMethod("Native", "float half() const", asMETHOD(NativeObject, Half),
                                           asCALL_THISCALL));
        check(engine->RegisterObjectMethod("Native", "int scaled(int)", asMETHOD(NativeObject, Scaled),
                                           asCALL_THISCALL));
        check(engine->RegisterObjectMethod("Native", "int offset(int)",
                                           asMETHODPR(NativeObject, Offset, (int), int), asCALL_THISCALL));
        // Second and SecondVirtual are members of the base NativeSecond. asMETHODPR converts their
        // pointers to members of NativeObject, and that conversion adds the base's offset, which
        // the call then applies to the object pointer.
        check(engine->RegisterObjectMethod("Native", "int second() const",
                                           asMETHODPR(NativeObject, Second, () const, int), asCALL_THISCALL));
        check(engine->RegisterObjectMethod("Native", "int secondVirtual(int)",
                                           asMETHODPR(NativeObject, SecondVirtual, (int), int),
                                           asCALL_THISCALL));
        check(engine->RegisterObjectMethod("Native", "int objLast(int)", asFUNCTION(ObjLast),
                                           asCALL_CDECL_OBJLAST));
        check(engine->RegisterObjectMethod("Native", "Held heldOf(int)", asMETHOD(NativeObject, HeldOf),
                                           asCALL_THISCALL));
        check(engine->RegisterObjectMethod("Native", "int objFirst(int)", asFUNCTION(ObjFirst),
                                           asCALL_CDECL_OBJFIRST));
    }
};

} // namespace Orlo::ScriptJit::Testing
