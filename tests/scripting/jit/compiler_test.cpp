/*
 * Runs scripts in an engine that interprets them and in one that compiles them to machine code,
 * and expects the same state, result bits, output and exception from both. Script text goes
 * through Build, functions are picked by name or declaration, and Run returns a ScriptRun to
 * compare; selected values are pinned as well. Further tests follow compiled code through failed
 * compilation, linking, release, suspension, abort and unwinding. Engines belong to one test, but
 * Held::live, ScriptEngine::cleaning and the process's memory map are shared. Properties that
 * shape the bytecode have to be set before Build.
 */
#include "scripting/jit/compiler.h"

#include "jit_test_support.h"
#include "script_differential.h"
#include "scripting/jit/engine_offsets.h"

#include "as_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace Orlo::ScriptJit::Testing {
namespace {

// Functions whose names begin with "test" take no arguments and are picked up by TestFunctions;
// the others are helpers they call. A new test function needs a name of its own, because its
// compiled twin is looked up by name alone. Calls of say ahead of a failing statement record how
// far the run got: testDivZero prints "before;" and then divides by b, which holds 0. Division
// edge cases also take operands from globals such as gMin, gMinus and gZero, and gShifts holds
// counts below 0, at 32 and 64 and beyond.
const char* const kCorpus = R"(
int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
int testFib() { return fib(20); }
int64 testLoop() { int64 s = 0; for (int i = 0; i < 10000; i++) { s += i * i; if (i % 7 == 3) s ^= i; } return s; }
double testFloat() { double x = 1; float y = 0.5f; for (int i = 0; i < 100; i++) { x = x * 1.01 + y; y *= 0.9f; } return x; }
float testFloatNaN() { float z = 0; return z / z; }
float testFloatNaNArithmetic() { return gNaN * 2.0f + 1.0f; }
uint testUnsigned() { uint a = 0xFFFFFFF0; uint b = 32; return a + b; }
int testDivZero() { int a = 10; int b = 0; say("before;"); return a / b; }
int testMinOverMinusOne() { int a = -2147483647 - 1; int b = -1; return a / b; }
string testString() { string s; for (int i = 0; i < 5; i++) s += "ab" + i; return s; }
class Point { int x; int y; Point(int a, int b) { x = a; y = b; } int sum() { return x + y; } }
int testClass() { Point p(3, 4); Point@ q = Point(5, 6); return p.sum() * q.sum(); }
int testNullScriptHandle() { Point@ p; return p.sum(); }
int testArray() { array<int> a = {1, 2, 3}; int s = 0; for (uint i = 0; i < a.length(); i++) s += a[i]; return s + a[5]; }
int testCalls() { say("x"); say(42); return addInts(40, 2) + addInts(-1, -2); }
double testMixedCalls() { return mulMixed(1.5, 2.25f, 3) + sum10(1.f, 2., 3.f, 4., 5.f, 6., 7.f, 8., 9.f, 10.); }
double testManyArguments() { return mixed14(1, 2.5, 3, 4.5, 5, 6.5, 7, 8.5, 9, 10.5, 11, 12.5, 13, 14.5); }
int64 testStackArguments() { return sum8(1, 2, 3, 4, 5, 6, 7, 8000000000); }
int testReturnKinds() { int r = 0; if (isPositive(5)) r += 1; if (!isPositive(-5)) r += 2; r += negative8(7) * 10; r += word16(65) ; return r; }
float testFloatReturn() { return third(10.0f) + getNative().half(); }
int testMethods() { Native@ n = getNative(); return n.value() + n.scaled(5) + n.offset(1) + n.second() + n.secondVirtual(7); }
int testObjectConventions() { Native@ n = getNative(); return n.objLast(3) + n.objFirst(4); }
int testNullNative() { say("a;"); Native@ n = nullNative(); say("b;"); return n.value(); }
int testNullObjLast() { Native@ n = nullNative(); return n.objLast(1); }
void testApplicationException() { say("start;"); fail(); say("unreached;"); }
int testThrowingReturns() { say("a;"); int r = failInt(3); say("b;"); return r; }
double testThrowingDouble() { double d = 2; say("a;"); d = failDouble(d) + 1; return d; }
int testThrowingHandle() { say("a;"); Native@ n = failHandle(); say("b;"); return n is null ? 1 : 2; }
int testThrowingMethod() { Native@ n = getNative(); int r = n.refuse(3); say("ok;"); return r + n.refuse(8); }
int testThrowingVirtual() { Native@ n = getNative(); int r = n.refuseVirtual(1); say("ok;"); return r + n.refuseVirtual(7); }
int testThrowingDeep() { say("deep;"); return 1 + throwingLeaf(5); }
int throwingLeaf(int n) { return n == 0 ? failInt(n) : 1 + throwingLeaf(n - 1); }
int testCaughtApplication() { int r = 1; for (int i = 0; i < 3; i++) { try { r += failInt(i); } catch { r *= 10; say("caught;"); } } return r + getNative().refuse(2); }
int testScriptException() { say("1;"); raiseScript(); say("2;"); return 3; }
int testRecursionDepth() { return depth(1000); }
int depth(int n) { return n == 0 ? 0 : 1 + depth(n - 1); }
int testSwitch() { int s = 0; for (int i = 0; i < 20; i++) { switch (i % 6) { case 0: s += 1; break; case 1: s += 10; break; case 3: s += 100; break; case 5: s -= 7; break; default: s *= 2; } } return s; }
int testDenseSwitch() { int s = 0; for (int i = -3; i < 12; i++) { switch (i) { case 0: s += 1; break; case 1: s += 2; break; case 2: s += 4; break; case 3: s += 8; break; case 4: s += 16; break; case 5: s += 32; break; default: s += 1000; } } return s; }
int testSparseSwitch() { int s = 0; for (int i = 0; i < 20000; i += 99) { switch (i) { case 99: s += 1; break; case 9900: s += 2; break; case 19800: s += 4; break; default: s += 0; } } return s; }
float testValueCopies() { Vec3 a; a.x = 1; a.y = 2; a.z = 3; Vec3 b = a; b.y = 5; Vec3 c; c = b; return c.x + c.y * 10 + c.z * 100; }
int testBigCopy() { Big a; a.first = 7; a.last = 9; Big b; b = a; Big c = b; return c.first * 100 + c.last; }
int testOutReference() { int x = 0; array<int> a; setOut(x, a); return x + a.length(); }
void setOut(int &out x, array<int>@ a) { x = 41; a.insertLast(1); }
int testHandles() { Point@ p = Point(1, 2); Point@ q = p; @p = null; Point@ r = q; @q = r; array<Point@> a = {r, r, null}; @a[2] = a[0]; return r.sum() + (p is null ? 10 : 0) + a.length(); }
string testStrings() { string a = "x"; string b = a; for (int i = 0; i < 5; i++) { b += a; a = b + i; } dictionary d; d.set("k", a); string c; d.get("k", c); return c; }
int testNullArray() { say("a;"); array<int>@ a; return a[0]; }
int testArrayWrites() { array<int> a(10); for (uint i = 0; i < a.length(); i++) a[i] = i * i; int s = 0; for (uint i = 0; i < a.length(); i++) s += a[i]; a[10] = 1; return s; }
class Base {} class Derived : Base { int d = 3; }
int testCasts() { Base@ b = Derived(); Derived@ d = cast<Derived>(b); Base@ plain = Base(); Derived@ none = cast<Derived>(plain); Base@ nothing; Derived@ n2 = cast<Derived>(nothing); IShape@ s = cast<IShape>(plain); return d.d + (none is null ? 10 : 0) + (n2 is null ? 100 : 0) + (s is null ? 1000 : 0); }
class VA { int f(int x) { return x + 1; } } class VB : VA { int f(int x) override { return x * 2 + g(); } int g() { return 100; } }
int testVirtual() { VA@ a = VB(); VA@ a2 = VA(); int s = 0; for (int i = 0; i < 10; i++) s += a.f(i) + a2.f(i); return s; }
int testFuncdef() { CALLBACK@ f = @twice; return f(21); }
funcdef int CALLBACK(int);
class Scaler { int k = 7; int apply(int x) { return x * k; } }
int testFunctionPointers() { CALLBACK@ f = @twice; int s = 0; for (int i = 0; i < 5; i++) s += f(i); Scaler sc; CALLBACK@ d = CALLBACK(sc.apply); s += d(3); @f = null; say("before;"); s += f(1); return s; }
int twice(int x) { return x * 2; }
interface IShape { int area(); }
class Square : IShape { int side; Square(int s) { side = s; } int area() { return side * side; } }
int gMin = -2147483647 - 1;
int gMinus = -1;
int gZero = 0;
int64 gMin64 = -9223372036854775807 - 1;
int64 gMinus64 = -1;
uint gBig = 0xFFFFFFFF;
double gInf = 1e308 * 10.0;
float gNaN = float(gInf - gInf);
array<int> gShifts = {0, 1, 31, 32, 33, 63, 64, 65, -1};
string testShifts() { string s; int v = 0x12345678; int64 w = 0x123456789ABCDEF0; for (uint i = 0; i < gShifts.length(); i++) { int n = gShifts[i]; s += (v << n) + "," + (v >> n) + "," + (v >>> n) + "," + (w << n) + "," + (w >> n) + "," + (w >>> n) + ";"; } return s; }
int testMinDivMinusOne() { return gMin / gMinus; }
int testMinModMinusOne() { return gMin % gMinus; }
int64 testMin64DivMinusOne() { return gMin64 / gMinus64; }
int64 testMin64ModMinusOne() { return gMin64 % gMinus64; }
int64 testDiv64ByZero() { int64 a = 5; return a / gZero; }
uint testUnsignedDivZero() { return gBig % uint(gZero); }
string testDivisions() { string s; array<int> a = {7, -7, 2147483647, -2147483647, 0}; array<int> b = {2, -2, 3, -3, 1, -1}; for (uint i = 0; i < a.length(); i++) for (uint j = 0; j < b.length(); j++) { int x = a[i], y = b[j]; int64 p = x, q = y; uint u = uint(x), v = uint(y); s += (x / y) + "," + (x % y) + "," + (p / q) + "," + (p % q) + "," + (u / v) + "," + (u % v) + ";"; } return s; }
string testFloatEdges() { string s; array<double> d = {0.0, -0.0, 1.5, -1.5, 2147483648.0, 4294967296.0, 9223372036854775808.0, 1e300, -1e300, gInf, -gInf, gNaN}; for (uint i = 0; i < d.length(); i++) { double x = d[i]; float f = float(x); s += int(x) + "," + int(f) + "," + int64(x) + "," + f + "," + (x < 1.0 ? "l" : "g") + (f == f ? "e" : "n") + (x > 0.5 ? "p" : "q") + ";"; } return s; }
string testUnsignedConversions() { string s; array<double> d = {0.0, 1.9, -1.9, 2147483647.0, 2147483648.0, 4294967295.0, 4294967296.0, -2147483649.0, gInf, -gInf, double(gNaN)}; for (uint i = 0; i < d.length(); i++) { double x = d[i]; float f = float(x); uint a = uint(x); uint b = uint(f); s += a + "," + b + "," + float(a) + "," + double(b) + ";"; } array<uint> u = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 16777217}; for (uint i = 0; i < u.length(); i++) { float g = float(u[i]); double e = double(u[i]); s += formatFloat(g, "", 0, 1) + "/" + formatFloat(e, "", 0, 1) + ";"; } return s; }
string testFloatSteps() { float f = 0.1f; double d = 0.1; for (int i = 0; i < 10; i++) { f++; d--; f += 0.25f; f *= 1.5f; f -= 2.0f; } return f + "," + d + "," + (f % 0.7f) + "," + (d % 0.3) + "," + (-f % 2.5f); }
float testFloatModZero() { float a = 3; return a % float(gZero); }
double testDoubleModZero() { double a = 3; return a % double(gZero); }
string testPowers() { string s; int b = 3; uint u = 7; int64 l = -5; uint64 ul = 3; float f = 1.5f; double d = 2.5; for (int e = 0; e < 8; e++) { s += (b ** e) + "," + (u ** uint(e)) + "," + (l ** int64(e)) + "," + (ul ** uint64(e)) + "," + (f ** float(e)) + "," + (d ** double(e)) + "," + (d ** e) + ";"; } return s; }
int testIntPowerOverflow() { int b = 10; int e = 12; say("x;"); return b ** e; }
double testDoublePowerOverflow() { double b = 1e200; double e = 3; return b ** e; }
float testFloatDivZero() { float a = 1; return a / float(gZero); }
double testDoubleDivZero() { double a = 1; return a / double(gZero); }
double testNaNCompare() { double n = gNaN; int c = 0; if (n < 1.0) c += 1; if (n > 1.0) c += 2; if (n == n) c += 4; if (n != n) c += 8; if (!(n >= 0.0)) c += 16; return c; }
int64 testInt64Ops() { int64 a = 0x7FFFFFFFFFFFFFF0; int64 b = 0x20; int64 r = a + b; r ^= a * 3; r |= ~b; r &= a - b; return r + (-a); }
uint8 testBytes() { uint8 b = 250; b += 10; int8 c = -100; c -= 100; uint16 w = 65530; w += 10; return uint8(b + uint8(c) + uint8(w)); }
bool testBool() { int a = 3, b = 4; bool x = a < b, y = a == b, z = !(a >= b); return x && !y && z; }
string testUInt64Conversions() { string s; array<double> d = {0.0, 1.9, -1.9, 9007199254740993.0, 9223372036854775807.0, 9223372036854775808.0, 13835058055282163712.0, 18446744073709549568.0, 18446744073709551616.0, -9223372036854775808.0, -9223372036854777856.0, 1e300, -1e300, gInf, -gInf, double(gNaN)}; for (uint i = 0; i < d.length(); i++) { double x = d[i]; float f = float(x); uint64 a = uint64(x); uint64 b = uint64(f); s += a + "," + b + ";"; } array<uint64> u = {0, 1, 0x1FFFFFFFFFFFFF, 0x20000000000001, 0x20000020000001, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0x8000008000000001, 0x8000000000000401, 0xFFFFFFFFFFFFFFFF}; for (uint i = 0; i < u.length(); i++) { float g = float(u[i]); double e = double(u[i]); s += formatFloat(g, "", 0, 1) + "/" + formatFloat(e, "", 0, 1) + ";"; } return s; }
string testNarrowAndNot() { string s; array<int> v = {0, 1, 255, 256, 0x1234, -1, 65535, 65536, -32769}; for (uint i = 0; i < v.length(); i++) { int x = v[i]; int8 a = int8(x); uint8 b = uint8(x); int16 c = int16(x); uint16 d = uint16(x); bool z = x == 0; bool n = !z; s += a + "," + b + "," + c + "," + d + "," + (n ? 1 : 0) + "," + (!n ? 1 : 0) + ";"; } return s; }
int testHandleCompare() { Point@ a = Point(1, 2); Point@ b = a; Point@ c = Point(1, 2); Point@ n; int r = 0; if (a is b) r += 1; if (a !is c) r += 2; if (n is null) r += 4; if (!(c is null)) r += 8; return r; }
int testListInitialisers() { array<int> a = {1, 2, 3}; array<array<int>> b = {{1}, {2, 3}, {}}; dictionary d = {{"a", 1}, {"b", 2}}; int x = 0; d.get("b", x); return a[2] + b[1][1] * 10 + x * 100 + b.length() * 1000; }
class Guarded { Guard g(4); int extra = 3; }
class Throwing { Guard g(-1); }
int testRegisteredConstructor() { Guard a(3); Guarded h; Guarded@ k = Guarded(); return a.value + h.g.value * 10 + k.extra * 100; }
int testThrowingConstructor() { say("a;"); Guard g(-1); say("b;"); return g.value; }
int testThrowingMember() { say("a;"); Throwing t; say("b;"); return 1; }
class Node { Node@ next; int v; Node(int x) { v = x; if (x > 0) @next = Node(x - 1); } }
int testResultCopies() { int a = addInts(1, 2); int b = a; int c = addInts(a, b) + 1; int d = negative8(c); return c * 100 + d * 10 + b; }
int testFieldPointers() { Node n(4); int s = n.next.next.v; Node@ m = Node(0); return s * 10 + (m.next is null ? 1 : 0); }
int testFieldPointerOfNull() { Node@ p; say("a;"); return p.next.v; }
int testFieldPointerNullInside() { Node n(1); say("a;"); return n.next.next.v; }
int testScriptConstruction() { Node n(5); int s = 0; Node@ p = n; while (p !is null) { s += p.v; @p = p.next; } Node@ q = Node(3); return s * 10 + q.next.v; }
class Bad { int x; Bad() { x = 1; int z = 0; x = x / z; } }
int testThrowingScriptConstructor() { say("a;"); Bad b; say("b;"); return b.x; }
string testFusedBranches() { string s; array<int> v = {-2147483647 - 1, -2000000000, -1, 0, 1, 2000000000, 2147483647}; for (uint i = 0; i < v.length(); i++) for (uint j = 0; j < v.length(); j++) { int a = v[i], b = v[j]; uint x = uint(a), y = uint(b); int r = 0; if (a < b) r |= 1; if (a <= b) r |= 2; if (a > b) r |= 4; if (a >= b) r |= 8; if (a == b) r |= 16; if (a != b) r |= 32; if (x < y) r |= 64; if (x <= y) r |= 128; if (x > y) r |= 256; if (x >= y) r |= 512; if (x == y) r |= 1024; if (x != y) r |= 2048; if (a < -5) r |= 4096; if (a > 7) r |= 8192; if (x > 1) r |= 16384; if (x < 0xFFFFFFFF) r |= 32768; s += r + ";"; } return s; }
int testFusedExtremes() { int a = -2000000000, b = 2000000000; uint u = 0xFFFFFFFF, one = 1; int r = 0; if (a < b) r += 1; if (u > one) r += 2; while (a < b) { a += 1000000000; r += 10; } return r; }
int testWordCopies() { W1 a; a.first = 1; W1 a2 = a; W2 b; b.first = 2; b.last = 3; W2 b2 = b; W4 c; c.first = 4; c.last = 5; W4 c2; c2 = c; W10 d; d.first = 6; d.last = 7; W10 d2 = d; Vec3 v; v.x = 8; v.z = 9; Vec3 v2 = v; Big e; e.first = 10; e.last = 11; Big e2 = e; return a2.first + b2.first + b2.last + c2.first + c2.last + d2.first + d2.last + int(v2.x + v2.z) + e2.first + e2.last; }
int testSameConstants() { int a = 5, b = 5, c = 5; int d = 0, e = 0; int f = -1, g = -1; int s = 0; for (int i = 0; i < 3; i++) { int p = 7, q = 7; s += p * q + i; p = 0; q = 0; s += p + q; } return a * 10000 + b * 1000 + c * 100 + d + e + f * 10 + g + s; }
class Holder { int v = 3; int w = -4; int64 l = 5; double d = 0.5; }
int refArg(int &in x) { return addInts(x, 2); }
int testReadThroughReferences() { Holder h; array<int> a = {5, 6}; int r = addInts(h.v, h.w) * 100 + addInts(a[0], a[1]); r += refArg(r); r += refArg(a[1]); r += int(sum8(h.v, a[0], h.w, a[1], 1, 2, 3, h.l)); return r; }
int testReadThroughReferenceOutOfRange() { array<int> a = {5, 6}; say("a;"); return addInts(a[1], a[2]); }
int testReadThroughNullHandle() { Holder@ h; say("a;"); return addInts(h.v, 1); }
double testConversionChains() { double s = 0; array<double> e = {gInf, -gInf, double(gNaN), 3e9, -3e9}; for (int i = -5; i < 50; i++) { float f = float(i); double d = double(f) * 1.5; int k = int(d); float g = float(d); int j = i; float h = j; double m = j; s += f + d + k + g + h + m + double(i); } for (uint i = 0; i < e.length(); i++) { double x = e[i]; float f = float(x); int k = int(x); double back = f; s += k + back * 0 + int(f); } return s; }
double testConstantOperands() { double s = 0; for (int i = -20; i < 20; i++) { double x = i * 0.37; s += ((0.5 * x - 1.25) * x + 2.0) * x - 3.5; s += 1.0 / (x + 0.5) + x / 4.0 + 2.5 / (x * 3.0) - x * -0.0 + (x - 1e308) * 1e10; s -= 7.5 / x; } return s + gInf * 0.0; }
double testConstantDivisorZero() { double x = 3; say("a;"); return x / -0.0; }
void nothing() {}
int testFusedAcrossCalls() { int s = 0; for (int i = 0; i < 10; i++) { if (i < 5) s += twice(i); else s -= addInts(i, 1); if (i > 7) s += fib(3); if (i < 3) s += isPositive(i - 1) ? 100 : 1000; if (i == 4) nothing(); if (i != 6) { nothing(); s++; } } return s; }
int testInterface() { IShape@ s = Square(7); Square@ q = cast<Square>(s); Point@ p = cast<Point>(null); return s.area() + (q is null ? 0 : 1) + (p is null ? 10 : 0); }
)";

// The result follows the module's function index. Methods of script classes are not among a
// module's global functions, so a method is exercised only when a global function calls it.
std::vector<asIScriptFunction*> TestFunctions(asIScriptModule* module)
{
    std::vector<asIScriptFunction*> tests;
    for (asUINT i = 0; i < module->GetFunctionCount(); ++i) {
        asIScriptFunction* f = module->GetFunctionByIndex(i);
        // Searching backwards from position 0 can match at the very start only, so this is a
        // prefix test: "testFib" is kept, while a name with "test" further in is not.
        if (std::string(f->GetName()).rfind("test", 0) == 0)
            tests.push_back(f);
    }
    return tests;
}

// Whether the function's bytecode holds op, followed by next when given.
bool HasInstruction(asIScriptFunction* f, asEBCInstr op, int next = -1)
{
    asUINT length = 0;
    asDWORD* bc = f->GetByteCode(&length);
    // An instruction's length in 32-bit words depends on its opcode, which sits in the lowest byte
    // of its first word. Stepping by that length keeps the scan on instruction starts; advancing
    // word by word could take an operand for an opcode.
    auto words = [&](asUINT at) { return asBCTypeSize[asBCInfo[*reinterpret_cast<asBYTE*>(bc + at)].type]; };
    for (asUINT at = 0; at < length; at += words(at)) {
        if (*reinterpret_cast<asBYTE*>(bc + at) != op)
            continue;
        // A negative next means that op alone is enough. Otherwise the bound is checked before the
        // following opcode is read, since op may be the last instruction. When the follower
        // differs, the scan goes on, so a later occurrence of the pair still counts.
        if (next < 0 || (at + words(at) < length && *reinterpret_cast<asBYTE*>(bc + at + words(at)) == next))
            return true;
    }
    return false;
}

// Reads the slot in the engine's internal function class that holds the entry of the compiled
// code. A function without script data, such as a registered one, gives nullptr, the same answer
// as a script function that stayed interpreted. f itself must not be null.
asJITFunction CompiledEntry(asIScriptFunction* f)
{
    auto* function = static_cast<asCScriptFunction*>(f);
    return function->scriptData ? function->scriptData->jitFunction : nullptr;
}

// Every test function of the corpus, run interpreted and compiled with this option word.
void ExpectSameAsInterpreter(std::uint32_t options, bool directCalls, bool lineCues = true)
{
    // The two engines share nothing of their script state: each builds its own module with its own
    // globals, and the tests run in the same order on both sides, so a global changed by one test
    // is changed alike for the next.
    ScriptEngine interpreted(false);
    ScriptEngine compiled(true, options, directCalls);
    // The property is worded negatively, so line cues wanted means 0. It decides which
    // instructions the script compiler emits, so it has to be in place on both engines before
    // Build; set on one alone, the two would run different bytecode.
    for (ScriptEngine* e : {&interpreted, &compiled})
        e->engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, lineCues ? 0 : 1);
    // A failed assertion leaves this helper only. The calling test then goes on with its next
    // option word.
    ASSERT_GE(interpreted.Build("m", kCorpus), 0) << ::testing::PrintToString(interpreted.messages);
    ASSERT_GE(compiled.Build("m", kCorpus), 0) << ::testing::PrintToString(compiled.messages);
    const auto tests = TestFunctions(interpreted.engine->GetModule("m"));
    // A lower bound on the corpus: if the name filter found nothing, the loop below would pass
    // without having run a single script.
    ASSERT_GT(tests.size(), 25u);
    for (asIScriptFunction* f : tests) {
        SCOPED_TRACE(f->GetName());
        asIScriptFunction* g = compiled.engine->GetModule("m")->GetFunctionByName(f->GetName());
        ASSERT_NE(g, nullptr);
        // Without compiled code the interpreter would run on both sides and the comparison would
        // prove nothing.
        EXPECT_NE(CompiledEntry(g), nullptr);
        const ScriptRun expected = interpreted.Run(f);
        const ScriptRun got = compiled.Run(g);
        EXPECT_EQ(got.state, expected.state);
        // Results are compared as bit patterns, not as floating-point numbers. A NaN, as
        // testFloatNaN returns, is unequal to itself as a float but equal here when both sides
        // produce the same bits, and 0.0 is told apart from -0.0.
        EXPECT_EQ(got.bits, expected.bits);
        EXPECT_EQ(got.text, expected.text);
        EXPECT_EQ(got.exception, expected.exception);
        // Function, section and line have to agree too: compiled code must leave the script
        // position of the failing instruction where the engine finds it when the exception is
        // raised.
        EXPECT_EQ(got.exceptionFunction, expected.exceptionFunction);
        EXPECT_EQ(got.section, expected.section);
        EXPECT_EQ(got.line, expected.line);
        EXPECT_EQ(got.output, expected.output);
    }
}

// Runs the corpus under single option bits and under 0x7F, which sets the seven lowest bits
// together. Bits 0x02, 0x08 and 0x10 are therefore covered in that combination and not alone; a
// failure under 0x7F with the single words passing points to one of them or to an interplay.
TEST(ScriptJitCompiler, CorpusMatchesInterpreterUnderEveryOptionWord)
{
    for (std::uint32_t options : {0u, 0x01u, 0x04u, 0x20u, 0x40u, 0x7Fu}) {
        SCOPED_TRACE(options);
        ExpectSameAsInterpreter(options, false);
    }
}

// The same comparison with registered functions called straight from machine code. Here bit 0x20
// is covered just as part of 0x7F.
TEST(ScriptJitCompiler, CorpusMatchesInterpreterWithDirectNativeCalls)
{
    for (std::uint32_t options : {0u, 0x01u, 0x04u, 0x40u, 0x7Fu}) {
        SCOPED_TRACE(options);
        ExpectSameAsInterpreter(options, true);
    }
}

TEST(ScriptJitCompiler, CorpusMatchesInterpreterBuiltAsTheSkinsBuildIt)
{
    // Without line cues (no suspend instruction between statements), with direct calls.
    ExpectSameAsInterpreter(0, true, false);
    // The same bytecode with native calls made through the engine. A mismatch in one of these two
    // runs and not in the other narrows the cause to the way native functions are called.
    ExpectSameAsInterpreter(0, false, false);
}

// The instruction checks between the values guard the corpus itself: if a script stopped compiling
// to the instruction it is meant to exercise, the comparison would still pass while no longer
// covering it. HasInstruction reads the bytecode, so these checks do not depend on a run.
TEST(ScriptJitCompiler, SpotValuesOfTheCorpus)
{
    // The differential test would pass with both sides wrong: a few values pinned.
    ScriptEngine compiled(true, 0, true);
    ASSERT_GE(compiled.Build("m", kCorpus), 0);
    EXPECT_EQ(compiled.Run("m", "int testFib()").bits, 6765u);
    // addInts(40, 2) gives 42 and addInts(-1, -2) gives -3, so 39.
    EXPECT_EQ(compiled.Run("m", "int testCalls()").bits, 39u);
    // i runs from -3 to 11. The values 0 to 5 hit their cases and add 1 + 2 + 4 + 8 + 16 + 32 =
    // 63; the other nine, three below the table and six above it, take the default and add 1000
    // each: 9063. Both ends of the table's range check are thus crossed.
    EXPECT_EQ(compiled.Run("m", "int testDenseSwitch()").bits, 9063u);
    asIScriptModule* module = compiled.engine->GetModule("m");
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testDenseSwitch"), asBC_JMPP));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testBigCopy"), asBC_COPY));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testValueCopies"), asBC_COPY));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testArray"), asBC_Thiscall1));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testCasts"), asBC_Cast));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testFieldPointers"), asBC_ADDSi, asBC_RDSPtr));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testFieldPointerOfNull"), asBC_ADDSi, asBC_RDSPtr));
    EXPECT_TRUE(
        HasInstruction(module->GetFunctionByName("testFieldPointerOfNull"), asBC_PshVPtr, asBC_ADDSi));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testSameConstants"), asBC_SetV4, asBC_SetV4));
    EXPECT_TRUE(
        HasInstruction(module->GetFunctionByName("testReadThroughReferences"), asBC_RDR4, asBC_PshV4));
    // a, b and c give 50000 + 5000 + 500, f and g give -10 - 1, and the three rounds of the loop
    // give 49 each plus i, so 147 + 3: 55639. A register still taken to hold 7 when p and q become
    // 0 would change the sum.
    EXPECT_EQ(compiled.Run("m", "int testSameConstants()").bits, 55500u - 11u + 3u * 49u + 3u);
    // Traced in order: (3 - 4) * 100 + (5 + 6) = -89, refArg(-89) adds -87, refArg(6) adds 8, and
    // sum8 weighs its arguments 1 to 8 by position for another 103, ending at -65. The cast keeps
    // the expected value at 32 bits; as a wider negative number it would not match the bits.
    EXPECT_EQ(compiled.Run("m", "int testReadThroughReferences()").bits,
              static_cast<std::uint32_t>(-100 + 11 + (-89 + 2) + 8 + (3 + 10 - 12 + 24 + 5 + 12 + 21 + 40)));
    // The array has two elements, so a[2] is one past the end. The failure comes while the
    // arguments of addInts are being prepared, and the call must not take place.
    EXPECT_EQ(compiled.Run("m", "int testReadThroughReferenceOutOfRange()").exception, "Index out of bounds");
    EXPECT_EQ(compiled.Run("m", "int testReadThroughNullHandle()").exception, "Null pointer access");
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testConstantOperands"), asBC_SetV8, asBC_MULd));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testConstantOperands"), asBC_SetV8, asBC_DIVd));
    // The divisor is -0.0, which equals 0.0 but has its sign bit set. A zero test on the raw bits
    // would miss it, so the constant has to be judged by value.
    EXPECT_EQ(compiled.Run("m", "double testConstantDivisorZero()").exception, "Divide by zero");
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testResultCopies"), asBC_CpyRtoV4, asBC_CpyVtoV4));
    // a and b are 3, c is addInts(3, 3) + 1 = 7, and d is negative8(7) = -7, which gives 700 - 70
    // + 3 = 633. The narrow negative result has to be widened with its sign to come out as -70.
    EXPECT_EQ(compiled.Run("m", "int testResultCopies()").bits, 7u * 100 - 70 + 3);
    // n starts a chain of nodes holding 4, 3, 2, 1, 0, so n.next.next.v is 2. Node(0) builds no
    // successor, its next is null and adds 1: 2 * 10 + 1.
    EXPECT_EQ(compiled.Run("m", "int testFieldPointers()").bits, 21u);
    EXPECT_EQ(compiled.Run("m", "int testFieldPointerOfNull()").exception, "Null pointer access");
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testVirtual"), asBC_CALLINTF));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testFunctionPointers"), asBC_CallPtr));
    // The script calls through f and the delegate first, then sets f to null and prints. The
    // output pins that the failing call is the one after the print.
    const ScriptRun pointers = compiled.Run("m", "int testFunctionPointers()");
    EXPECT_EQ(pointers.exception, "Unbound function called");
    EXPECT_EQ(pointers.output, "before;");
    // i goes up in steps of 99, so it meets 99, 9900 and 19800 exactly once each: 1 + 2 + 4. All
    // other values fall to the default, which adds 0.
    EXPECT_EQ(compiled.Run("m", "int testSparseSwitch()").bits, 7u);
    // a < b adds 1 although their difference, -4000000000, does not fit 32 bits, and the unsigned
    // 0xFFFFFFFF > 1 adds 2, which a signed comparison would deny. The loop takes a from
    // -2000000000 to 2000000000 in four steps of 10 each: 43.
    EXPECT_EQ(compiled.Run("m", "int testFusedExtremes()").bits, 43u);
    // The fields written before the copies are 1 to 7, then 8 and 9 in the vector, then 10 and 11,
    // and their sum is 66. A copy that stops short of an object's last word loses one of the
    // terms.
    EXPECT_EQ(compiled.Run("m", "int testWordCopies()").bits, 66u);
    EXPECT_EQ(compiled.Run("m", "int testBigCopy()").bits, 709u);
    // The successful cast supplies d.d = 3. The three that must give null add 10, 100 and 1000: a
    // Base that is no Derived, a null handle, and a class that does not implement the interface.
    // Each failing cast can be read off its own digit.
    EXPECT_EQ(compiled.Run("m", "int testCasts()").bits, 1113u);
    // For i from 0 to 9 the override returns 2 * i + 100, in all 90 + 1000, and the base version
    // returns i + 1, in all 55. Calling the wrong version through either handle changes the total.
    EXPECT_EQ(compiled.Run("m", "int testVirtual()").bits, 90u + 1000u + 55u);
    EXPECT_EQ(compiled.Run("m", "int testCalls()").output, "x42;");
    // The eight arguments are weighed by their position. On x86-64 under the System V convention
    // six integer arguments travel in registers, so the last two are on the machine stack, and
    // 8000000000 needs more than 32 bits: a cut or misplaced slot shows in the sum.
    EXPECT_EQ(compiled.Run("m", "int64 testStackArguments()").bits,
              1 + 4 + 9 + 16 + 25 + 36 + 49 + 64000000000u);
    // 7u - 100u wraps around in 32-bit arithmetic and the addition wraps back, so the expected
    // value is 1130.
    EXPECT_EQ(compiled.Run("m", "int testMethods()").bits, 7u + 15u + 1101u + 100u + (7u - 100u));
    EXPECT_EQ(compiled.Run("m", "int testObjectConventions()").bits, 37u + 407u);
    // The null handle is a legal result, so "b;" is still printed. The exception belongs to the
    // method call on it.
    const ScriptRun nullCall = compiled.Run("m", "int testNullNative()");
    EXPECT_EQ(nullCall.exception, "Null pointer access");
    EXPECT_EQ(nullCall.output, "a;b;");
    const ScriptRun thrown = compiled.Run("m", "void testApplicationException()");
    EXPECT_EQ(thrown.exception, "Caught an exception from the application");
    EXPECT_EQ(thrown.output, "start;");
}

// The application's translator, called by the engine while the C++ exception is being handled. It
// rethrows that exception to learn its type and turns a std::exception into a script exception
// with the same text.
void TranslateApplicationException(asIScriptContext* context, void*)
{
    try {
        // A bare throw needs an exception that is currently being handled; without one the
        // standard ends the program through std::terminate. Compiled code therefore has to reach
        // the translator from within a handler, as the interpreter's own call does.
        throw;
    } catch (const std::exception& e) {
        context->SetException(e.what());
    } catch (...) {
        // Left to the engine's own text.
    }
}

TEST(ScriptJitCompiler, ApplicationExceptionsFromDirectCallsRaiseWhatTheEngineRaises)
{
    // Functions called directly from compiled code throw through it: the script sees the exception
    // the engine's own call makes of it (text, function, line, a script catch), also when the
    // application's translator rethrows it to read it.
    const char* const kThrowing[] = {"void testApplicationException()", "int testThrowingReturns()",
                                     "double testThrowingDouble()",     "int testThrowingHandle()",
                                     "int testThrowingMethod()",        "int testThrowingVirtual()",
                                     "int testThrowingDeep()",          "int testCaughtApplication()"};
    // New engines are made for both settings, so the runs without a translator do not depend on
    // whether one was installed before.
    for (bool translate : {false, true}) {
        SCOPED_TRACE(translate);
        ScriptEngine interpreted(false);
        ScriptEngine compiled(true, 0, true);
        if (translate) {
            // Both engines get the callback, as the exception texts are compared between them.
            for (ScriptEngine* e : {&interpreted, &compiled})
                ASSERT_GE(e->engine->SetTranslateAppExceptionCallback(
                              asFUNCTION(TranslateApplicationException), nullptr, asCALL_CDECL),
                          0);
        }
        ASSERT_GE(interpreted.Build("m", kCorpus), 0);
        ASSERT_GE(compiled.Build("m", kCorpus), 0);
        for (const char* declaration : kThrowing) {
            SCOPED_TRACE(declaration);
            const ScriptRun expected = interpreted.Run("m", declaration);
            const ScriptRun got = compiled.Run("m", declaration);
            // The whole record is compared at once here, so position and output count as well as
            // the text.
            EXPECT_EQ(got, expected);
        }
        // refuse(3) returns and "ok;" is printed, then refuse(8) throws. The same call site kind
        // thus succeeds and fails within one run, and the translated text shows which argument was
        // refused.
        const ScriptRun method = compiled.Run("m", "int testThrowingMethod()");
        EXPECT_EQ(method.exception, translate ? "refused 8" : "Caught an exception from the application");
        EXPECT_EQ(method.output, "ok;");
        const ScriptRun deep = compiled.Run("m", "int testThrowingDeep()");
        // Five calls of throwingLeaf wait above the one with n == 0, whose call throws. The
        // exception is reported for that script function and not for the test that started the
        // recursion.
        EXPECT_EQ(deep.exceptionFunction, "throwingLeaf");
        const ScriptRun caught = compiled.Run("m", "int testCaughtApplication()");
        EXPECT_EQ(caught.state, asEXECUTION_FINISHED);
        // failInt throws in all three rounds before r is added to, and the handler multiplies: 1,
        // 10, 100, 1000. refuse(2) then returns 2. The script has to go on in its own catch block
        // each time with r unharmed.
        EXPECT_EQ(caught.bits, 1002u);
        EXPECT_EQ(caught.output, "caught;caught;caught;");
        // This text is expected with the translator installed too; the translator sets a text of
        // its own just for a std::exception.
        EXPECT_EQ(compiled.Run("m", "int testThrowingHandle()").exception,
                  "Caught an exception from the application");
    }
}

TEST(ScriptJitCompiler, ObjectCreationMatchesTheInterpreter)
{
    // Allocations of registered and script classes, list buffers and the narrow conversions run
    // in machine code; a constructor that raises leaves no object behind (nothing destroyed that
    // was never built, nothing leaked).
    ScriptEngine compiled(true, 0, true);
    ASSERT_GE(compiled.Build("m", kCorpus), 0);
    asIScriptModule* module = compiled.engine->GetModule("m");
    // Script classes are allocated in their factories, registered members in the constructors.
    EXPECT_TRUE(HasInstruction(module->GetTypeInfoByName("Node")->GetFactoryByIndex(0), asBC_ALLOC));
    asITypeInfo* throwing = module->GetTypeInfoByName("Throwing");
    bool registeredAllocation = false;
    // The class's own constructor is found among its behaviours. Its bytecode must hold the
    // allocation of the Guard member, otherwise testThrowingMember would not reach a compiled
    // allocation.
    for (asUINT i = 0; i < throwing->GetBehaviourCount(); ++i) {
        asEBehaviours behaviour{};
        asIScriptFunction* f = throwing->GetBehaviourByIndex(i, &behaviour);
        registeredAllocation |= behaviour == asBEHAVE_CONSTRUCT && f->GetFuncType() == asFUNC_SCRIPT &&
                                HasInstruction(f, asBC_ALLOC);
    }
    EXPECT_TRUE(registeredAllocation);
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testListInitialisers"), asBC_AllocMem));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testHandleCompare"), asBC_CmpPtr));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testNarrowAndNot"), asBC_NOT));
    EXPECT_TRUE(HasInstruction(module->GetFunctionByName("testUInt64Conversions"), asBC_u64TOf));
    // The chain 5, 4, 3, 2, 1, 0 adds up to 15 and Node(3).next.v is 2: 15 * 10 + 2. The
    // constructor calls itself, so allocations nest inside allocations here.
    EXPECT_EQ(compiled.Run("m", "int testScriptConstruction()").bits, 152u);
    // a holds 3, the member guard of h holds 4, and extra of k is 3: 3 + 40 + 300.
    EXPECT_EQ(compiled.Run("m", "int testRegisteredConstructor()").bits, 343u);
    // a[2] is 3, b[1][1] is 3, the dictionary gives 2 for "b", and b has three rows, the empty one
    // included: 3 + 30 + 200 + 3000.
    EXPECT_EQ(compiled.Run("m", "int testListInitialisers()").bits, 3233u);
    EXPECT_EQ(compiled.liveGuards, 0);
    // One guard is a local variable, the other a member of a script object still under
    // construction. In both cases the statement after the declaration must not run, hence the
    // output "a;".
    for (const char* decl : {"int testThrowingConstructor()", "int testThrowingMember()"}) {
        SCOPED_TRACE(decl);
        const ScriptRun run = compiled.Run("m", decl);
        EXPECT_EQ(run.exception, "negative guard");
        EXPECT_EQ(run.output, "a;");
        // The count catches both mistakes: a guard left behind would make it positive, and
        // destroying one that was never built would make it negative.
        EXPECT_EQ(compiled.liveGuards, 0);
    }
    // Here the constructor that fails is itself a script function: x is already 1 when 1 / 0
    // raises.
    const ScriptRun bad = compiled.Run("m", "int testThrowingScriptConstructor()");
    EXPECT_EQ(bad.exception, "Divide by zero");
    EXPECT_EQ(bad.output, "a;");
}

TEST(ScriptJitCompiler, ObjectReturnedByARaisingCallIsDestroyedAsByTheInterpreter)
{
    // A registered function that raised a script exception has still made the object it returns
    // by value: the call destroys it (the script's variable never held it). An application
    // exception makes none, so nothing is destroyed then.
    const char* const script = R"(
int caughtInLoop() { int caught = 0; for (int i = 0; i < 100; i++) { try { say(makeHeld(-1).value); } catch { caught++; } } return caught; }
int caughtMethod() { Native@ n = getNative(); int caught = 0; for (int i = 0; i < 100; i++) { try { Held h = n.heldOf(-i - 1); say(h.value); } catch { caught++; } } return caught; }
int uncaught() { Held h = makeHeld(1); return h.value + makeHeld(-1).value; }
int thrown() { Held h = makeHeld(2); return throwHeld().value; }
int kept() { Held h = makeHeld(3); return h.value + getNative().heldOf(4).value; }
)";
    struct Case
    {
        const char* declaration;
        int state;
        std::uint64_t bits;
        const char* exception;
    };
    // The two loops raise a hundred times each, so an object missed per call would add up in
    // Held::live. uncaught and kept hold one object in a variable while a second call returns
    // another; in thrown the second call makes none.
    const Case cases[] = {{"int caughtInLoop()", asEXECUTION_FINISHED, 100, ""},
                          {"int caughtMethod()", asEXECUTION_FINISHED, 100, ""},
                          {"int uncaught()", asEXECUTION_EXCEPTION, 0, "held refused"},
                          {"int thrown()", asEXECUTION_EXCEPTION, 0, "Caught an exception from the application"},
                          {"int kept()", asEXECUTION_FINISHED, 21, ""}};
    // Both modes are checked against the same pinned table instead of against each other, so the
    // interpreter's behaviour is held to it too.
    for (bool jit : {false, true}) {
        SCOPED_TRACE(jit);
        ScriptEngine engine(jit, 0, true);
        ASSERT_GE(engine.Build("m", script), 0) << ::testing::PrintToString(engine.messages);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.declaration);
            asIScriptFunction* f = engine.engine->GetModule("m")->GetFunctionByDecl(c.declaration);
            // Holds in both directions: an entry must exist with the compiler and must not exist
            // without it.
            EXPECT_EQ(CompiledEntry(f) != nullptr, jit);
            const ScriptRun run = engine.Run(f);
            EXPECT_EQ(run.state, c.state);
            EXPECT_EQ(run.bits, c.bits);
            EXPECT_EQ(run.exception, c.exception);
            EXPECT_EQ(run.output, "");
            // A run that raised keeps its variables until the context lets go of it.
            engine.context->Unprepare();
            // The counter is static and so outlives the engines. It has to be back at 0 after each
            // case, or the next one would start from a wrong count.
            EXPECT_EQ(Held::live, 0);
        }
    }
}

TEST(ScriptJitCompiler, ImportedFunctionsBoundReboundAndUnbound)
{
    const char* const library = "int twice(int x) { return x * 2; } int thrice(int x) { return x * 3; } void "
                                "noisy() { say(\"n;\"); }";
    const char* const user =
        "import int twice(int) from \"lib\"; import void noisy() from \"lib\"; "
        "int testImport() { noisy(); int s = 0; for (int i = 0; i < 4; i++) s += twice(i); return s; }";
    ScriptEngine interpreted(false);
    ScriptEngine compiled(true);
    for (ScriptEngine* e : {&interpreted, &compiled}) {
        ASSERT_GE(e->Build("lib", library), 0);
        ASSERT_GE(e->Build("user", user), 0);
    }
    // Returns the compiled side's record after comparing it with the interpreter's, so the caller
    // can pin values on a run that is already known to match.
    auto runBoth = [&](const char* step) {
        SCOPED_TRACE(step);
        const ScriptRun expected = interpreted.Run("user", "int testImport()");
        const ScriptRun got = compiled.Run("user", "int testImport()");
        EXPECT_EQ(got, expected);
        return got;
    };
    EXPECT_EQ(runBoth("unbound").exception, "Unbound function called");
    for (ScriptEngine* e : {&interpreted, &compiled})
        ASSERT_GE(e->engine->GetModule("user")->BindAllImportedFunctions(), 0);
    EXPECT_TRUE(
        HasInstruction(compiled.engine->GetModule("user")->GetFunctionByName("testImport"), asBC_CALLBND));
    const ScriptRun bound = runBoth("bound");
    // twice(0) to twice(3) give 0 + 2 + 4 + 6.
    EXPECT_EQ(bound.bits, 12u);
    EXPECT_EQ(bound.output, "n;");
    for (ScriptEngine* e : {&interpreted, &compiled}) {
        asIScriptModule* m = e->engine->GetModule("user");
        // Import 0 is twice, the first one declared; noisy stays bound. The user module is not
        // built again, so its compiled call must look up the present binding when it runs. With
        // thrice behind the same import the sum becomes 0 + 3 + 6 + 9 = 18.
        ASSERT_GE(m->UnbindImportedFunction(0), 0);
        ASSERT_GE(m->BindImportedFunction(0, e->engine->GetModule("lib")->GetFunctionByName("thrice")), 0);
    }
    EXPECT_EQ(runBoth("rebound").bits, 18u);
    for (ScriptEngine* e : {&interpreted, &compiled})
        e->engine->GetModule("user")->UnbindAllImportedFunctions();
    // After a run that bound the import successfully, compiled code must not keep calling the
    // function it knew from then.
    EXPECT_EQ(runBoth("unbound again").exception, "Unbound function called");
}

// A C++ exception that leaves the script through Execute: thrown by the context's exception
// callback when a script exception is raised inside a call made from compiled code (through the
// engine's dispatcher, a runtime routine, or a direct call), several compiled frames deep.
struct EscapedScriptException
{
    std::string text;
};

// Throws a type of its own, so the catch around Execute takes this exception and no other. The
// text is copied into a std::string, which stays valid while the frames are unwound.
void ThrowFromExceptionCallback(asIScriptContext* context, void*)
{
    throw EscapedScriptException{context->GetExceptionString()};
}

// Each frame holds a Guard and a Tracked with a Guard inside, so unfinished clean-up shows in the
// count of live guards. viaEngine(4) is five frames deep with ten guards alive when it raises,
// viaRoutine(3) four frames and viaApplication(5) six. The two object types are declared in
// differing order, and Tracked can refer to its own kind, which makes it a matter for the garbage
// collector.
const char* const kEscapes = R"(
class Tracked { Guard g(1); Tracked@ next; }
interface IShape { int area(); }
int viaEngine(int n) { Guard g(n + 1); Tracked t; if (n == 0) { raiseScript(); return 0; } return 1 + viaEngine(n - 1); }
int viaRoutine(int n) { Tracked t; Guard g(2); if (n == 0) { IShape@ s; return s.area(); } return 1 + viaRoutine(n - 1); }
int viaApplication(int n) { Guard g(3); Tracked t; if (n == 0) return failInt(n); return 1 + viaApplication(n - 1); }
int testEscapeViaEngine() { say("a;"); return viaEngine(4); }
int testEscapeViaRoutine() { say("a;"); return viaRoutine(3); }
int testEscapeViaApplication() { say("a;"); return viaApplication(5); }
)";

// What can be seen of one run from outside. escaped and text describe the C++ exception that left
// Execute; run describes what the context reports afterwards.
struct Escape
{
    bool escaped = false;
    std::string text;
    ScriptRun run;
    int liveGuards = 0;

    bool operator==(const Escape&) const = default;
};

// Runs one function on a context made for it, with the throwing callback installed, and gathers
// the results in three steps: execute on a separate thread, read the exception's details, then
// clean up and count the guards. The order matters, as the details are gone once the context is
// unprepared and the guards are still held before that.
Escape RunEscaping(ScriptEngine& engine, const char* declaration)
{
    Escape escape;
    asIScriptContext* context = engine.engine->CreateContext();
    context->SetExceptionCallback(asFUNCTION(ThrowFromExceptionCallback), nullptr, asCALL_CDECL);
    // The engine collects output across runs. This function does not go through Run, so it starts
    // from an empty string itself.
    engine.output.clear();
    context->Prepare(engine.engine->GetModule("m")->GetFunctionByDecl(declaration));
    // On a thread of its own: an exception leaving Execute leaves the context on the thread's list
    // of active contexts (the engine's own behaviour), taken off here.
    std::thread([&] {
        try {
            // The state is assigned only when Execute returns. If an exception leaves it,
            // run.state keeps its default value, on both sides alike.
            escape.run.state = context->Execute();
        } catch (const EscapedScriptException& e) {
            escape.escaped = true;
            escape.text = e.text;
            asCThreadManager::GetLocalData()->activeContexts.PopLast();
        }
        // Gives back the engine's data for this thread before the thread ends. The join that
        // follows makes all writes to escape visible to the code after it.
        asThreadCleanup();
    }).join();
    // The string is null when the context holds no exception, and a std::string must not be built
    // from null.
    escape.run.exception = context->GetExceptionString() ? context->GetExceptionString() : "";
    if (asIScriptFunction* f = context->GetExceptionFunction())
        escape.run.exceptionFunction = f->GetName();
    escape.run.line = context->GetExceptionLineNumber();
    escape.run.output = engine.output;
    // What the frames held is released by the context's clean-up.
    ScriptEngine::cleaning = &engine;
    // Unprepare lets go of the variables of frames the exception passed over, Release gives up the
    // context, and the collection takes objects that can form cycles, such as Tracked. The live
    // guards are counted after all three; any earlier, objects still waiting would look like
    // leaks.
    context->Unprepare();
    context->Release();
    engine.engine->GarbageCollect();
    ScriptEngine::cleaning = nullptr;
    escape.liveGuards = engine.liveGuards;
    return escape;
}

TEST(ScriptJitCompiler, CppExceptionFromAnExceptionCallbackLeavesThroughCompiledFrames)
{
    const char* const kCases[] = {"int testEscapeViaEngine()", "int testEscapeViaRoutine()",
                                  "int testEscapeViaApplication()"};
    // Whether native functions are called directly or through the engine decides which machine
    // frames lie between the callback and Execute, so both paths have to unwind.
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct);
        ScriptEngine interpreted(false);
        ScriptEngine compiled(true, 0, direct);
        ASSERT_GE(interpreted.Build("m", kEscapes), 0) << ::testing::PrintToString(interpreted.messages);
        ASSERT_GE(compiled.Build("m", kEscapes), 0);
        for (const char* declaration : kCases) {
            SCOPED_TRACE(declaration);
            const Escape expected = RunEscaping(interpreted, declaration);
            const Escape got = RunEscaping(compiled, declaration);
            // A script exception raised by the application inside the engine's call is not
            // handed to the callback a second time: nothing leaves.
            EXPECT_EQ(expected.escaped, std::strstr(declaration, "Engine") == nullptr);
            EXPECT_EQ(got.escaped, expected.escaped);
            EXPECT_EQ(got.text, expected.text);
            EXPECT_EQ(got.run, expected.run);
            EXPECT_EQ(got.liveGuards, expected.liveGuards);
            // The comparison alone would accept the same leak on both sides, so zero is demanded
            // as well.
            EXPECT_EQ(got.liveGuards, 0);
        }
        // The engine and its compiled code stay usable.
        EXPECT_EQ(RunEscaping(compiled, "int testEscapeViaRoutine()").run.output, "a;");
    }
}

TEST(ScriptJitCompiler, HandleAssignedToItselfSurvives)
{
    // The interpreter releases the old reference before adding the new one, so a handle holding
    // the only reference and assigned to itself destroys its object first. Compiled code adds the
    // new reference first.
    ScriptEngine compiled(true);
    ASSERT_GE(compiled.Build(
                  "m", "class Box { int v = 5; } int selfAssign() { Box@ b = Box(); @b = b; return b.v; }"),
              0);
    // The reference count goes 1, 2, 1 when the new reference is added first. Released first it
    // would go to 0, and b.v would be read from a destroyed object. There is no interpreted twin
    // to compare with, since the two differ here by design.
    EXPECT_EQ(compiled.Run("m", "int selfAssign()").bits, 5u);
}

// A registered function has no bytecode to compile. The compiler answers 1 and must leave the
// caller's slot as it was, which a recognisable value shows better than null would. The marker is
// compared and not called.
TEST(ScriptJitCompiler, FunctionWithoutBytecodeIsLeftAlone)
{
    ScriptEngine compiled(true);
    asIScriptFunction* native = compiled.engine->GetGlobalFunctionByDecl("int addInts(int, int)");
    ASSERT_NE(native, nullptr);
    auto marker = reinterpret_cast<asJITFunction>(0x1234);
    asJITFunction slot = marker;
    EXPECT_EQ(compiled.compiler->CompileFunction(native, &slot), 1);
    EXPECT_EQ(slot, marker);
}

TEST(ScriptJitCompiler, FunctionsWithoutResumePointsStillRunInterpreted)
{
    ScriptEngine compiled(true, 0, false, /*jitInstructions=*/false);
    ScriptEngine interpreted(false);
    ASSERT_GE(compiled.Build("m", kCorpus), 0);
    ASSERT_GE(interpreted.Build("m", kCorpus), 0);
    EXPECT_FALSE(compiled.messages.empty()); // the engine warns that no resume point exists
    asIScriptFunction* fib = compiled.engine->GetModule("m")->GetFunctionByName("testFib");
    // Compiled code exists, but the bytecode holds no resume point through which the interpreter
    // could enter it. The result must then come from the interpreter and match.
    EXPECT_NE(CompiledEntry(fib), nullptr);
    EXPECT_EQ(compiled.Run(fib), interpreted.Run("m", "int testFib()"));
}

TEST(ScriptJitCompiler, FailedCompilationLeavesTheFunctionInterpretedAndTheEngineUsable)
{
    ScriptEngine compiled(true);
    // The failure has to come after a resume point was processed, so that there is something to
    // undo.
    compiled.compiler->FailAtInstructionForTesting(3); // after the first resume point
    ASSERT_GE(
        compiled.Build("solo", "int solo() { int s = 0; for (int i = 0; i < 10; i++) s += i; return s; }"),
        0);
    // Exactly one message: the failure is reported once, and the build itself still succeeds.
    ASSERT_EQ(compiled.messages.size(), 1u);
    EXPECT_NE(compiled.messages[0].find("'int solo()' runs interpreted"), std::string::npos)
        << compiled.messages[0];
    asIScriptFunction* solo = compiled.engine->GetModule("solo")->GetFunctionByName("solo");
    EXPECT_EQ(CompiledEntry(solo), nullptr);
    asUINT length = 0;
    asDWORD* bc = solo->GetByteCode(&length);
    int resumePoints = 0;
    for (asUINT at = 0; at < length; at += asBCTypeSize[asBCInfo[*reinterpret_cast<asBYTE*>(bc + at)].type]) {
        if (*reinterpret_cast<asBYTE*>(bc + at) == asBC_JitEntry) {
            ++resumePoints;
            // The argument of a resume point leads into compiled code, and 0 tells the interpreter
            // to go on by itself. Anything else left here would send it into code that was given
            // up.
            EXPECT_EQ(*reinterpret_cast<asPWORD*>(bc + at + 1), 0u);
        }
    }
    // Keeps the loop above from passing on bytecode without any resume point.
    EXPECT_GT(resumePoints, 0);
    // 0 + 1 + ... + 9, worked out by the interpreter.
    EXPECT_EQ(compiled.Run(solo).bits, 45u);
    EXPECT_EQ(compiled.compiler->PagesOf(nullptr), 0u);

    // The next build compiles as usual.
    ScriptEngine interpreted(false);
    // The same compiler object is used again. The corpus functions all get an entry, which shows
    // that the requested failure does not repeat.
    ASSERT_GE(interpreted.Build("m", kCorpus), 0);
    ASSERT_GE(compiled.Build("m", kCorpus), 0);
    for (asIScriptFunction* f : TestFunctions(compiled.engine->GetModule("m"))) {
        SCOPED_TRACE(f->GetName());
        EXPECT_NE(CompiledEntry(f), nullptr);
        EXPECT_EQ(compiled.Run(f),
                  interpreted.Run(interpreted.engine->GetModule("m")->GetFunctionByName(f->GetName())));
    }
}

// Counts the process's mappings of compiled code by the name they carry in the Linux memory map.
// The count covers all engines alive in the process, so callers compare it with a count taken
// earlier and not with zero.
int CodeMappings()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line))
        if (line.find("orlo-script-code") != std::string::npos)
            ++n;
    return n;
}

TEST(ScriptJitCompiler, DiscardedModulesGiveTheirCodeBack)
{
    const int before = CodeMappings();
    {
        // The engine lives in a scope of its own, so it is destroyed before the last count is
        // taken.
        ScriptEngine compiled(true);
        for (int i = 0; i < 1000; ++i) {
            // g is compiled before f: its call waits for f's code.
            ASSERT_GE(compiled.Build("m", "int g() { return f(3); } int f(int x) { return x * 2 + 1; }"), 0);
            // Checked in the first round only: one call site is on record, g's call of f, and
            // running g proves that the call reaches f: 3 * 2 + 1.
            if (i == 0) {
                EXPECT_EQ(compiled.compiler->PendingCallPatches(), 1u);
                EXPECT_EQ(compiled.Run("m", "int g()").bits, 7u);
            }
            compiled.engine->DiscardModule("m");
            compiled.engine->GarbageCollect();
        }
        // Only the page the next function would go to stays, and no call waits for released code
        // (the engine frees the last discarded module later).
        EXPECT_LE(CodeMappings(), before + 2);
        EXPECT_LE(compiled.compiler->PendingCallPatches(), 1u);
    }
    // With the engine gone, the page it kept for the next function has to be gone too.
    EXPECT_EQ(CodeMappings(), before);
}

// A module whose functions each call eight defined after them: every call waits for its callee's
// code. Compiling and releasing it visit each call site's and page's record a bounded number of
// times: a release scanned every pending call site and a patch every function's pages (4,096
// functions x 64 call sites took 23 s to unload).
TEST(ScriptJitCompiler, CompileAndReleaseVisitRecordsLinearInTheCallSites)
{
    constexpr int kCalls = 8;
    // Two sizes show the growth. 64 functions have 476 call sites and may visit 2048 records; 512
    // functions have 4060 and may visit 16384. Scanning every call site once per released function
    // would take 64 * 476 = 30464 visits in the small case already, and over two million in the
    // large one.
    for (const int functions : {64, 512}) {
        SCOPED_TRACE(functions);
        std::string code;
        for (int i = 0; i < functions; ++i) {
            code += "int f" + std::to_string(i) + "(int x) { if (x <= 0) return 0; int s = 0;";
            // Calls go forward only, so each callee is compiled after its caller. The second
            // condition stops at the last function, which calls nothing; without it the script
            // would name functions that do not exist.
            for (int j = i + 1; j <= i + kCalls && j < functions; ++j)
                code += " s += f" + std::to_string(j) + "(x - 1);";
            code += " return s; }\n";
        }
        ScriptEngine compiled(true);
        ASSERT_GE(compiled.Build("m", code.c_str()), 0);
        EXPECT_GT(compiled.compiler->PendingCallPatches(), 0u);
        compiled.engine->DiscardModule("m");
        compiled.engine->GarbageCollect();
        // Releasing the module must take its call sites off the record. An entry left behind would
        // refer to code that is no longer there.
        EXPECT_EQ(compiled.compiler->PendingCallPatches(), 0u);
        EXPECT_LE(compiled.compiler->RecordsVisited(), std::size_t(4 * functions * kCalls));
    }
}

// The first Execute stops right after the call that asks for the suspension, and the second goes
// on from there on the same context. s is set before the stop and increased after it, so 1 + 41 =
// 42 shows that the variable survived and that the function did not start over.
TEST(ScriptJitCompiler, SuspendAndResumeMatchTheInterpreter)
{
    const char* code = "int f() { int s = 1; say(\"a;\"); askSuspend(); say(\"b;\"); s += 41; return s; }";
    for (bool jit : {false, true}) {
        SCOPED_TRACE(jit);
        ScriptEngine e(jit);
        ASSERT_GE(e.Build("m", code), 0);
        asIScriptFunction* f = e.engine->GetModule("m")->GetFunctionByName("f");
        e.context->Prepare(f);
        EXPECT_EQ(e.context->Execute(), asEXECUTION_SUSPENDED);
        EXPECT_EQ(e.output, "a;");
        EXPECT_EQ(e.context->Execute(), asEXECUTION_FINISHED);
        EXPECT_EQ(e.output, "a;b;");
        EXPECT_EQ(e.context->GetReturnDWord(), 42u);
    }
}

TEST(ScriptJitCompiler, EndlessRecursionEndsInTheEnginesStackOverflow)
{
    // Compiled calls nest machine frames too: the engine's call limit must end them first.
    ScriptRun runs[2];
    // The bool serves as the index: runs[0] is the interpreted run, runs[1] the compiled one.
    for (bool jit : {false, true}) {
        ScriptEngine e(jit);
        // The addition after the recursive call keeps every caller's frame waiting, so machine
        // frames pile up with script calls until this limit is reached.
        e.engine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, 10000);
        ASSERT_GE(e.Build("m", "int down(int n) { return down(n + 1) + 1; } int start() { return down(0); }"),
                  0);
        runs[jit] = e.Run("m", "int start()");
    }
    // Pins the interpreter's exception first, as the comparison after it would also accept two
    // runs that failed for some other shared reason.
    EXPECT_EQ(runs[0].exception, "Stack overflow");
    EXPECT_EQ(runs[1], runs[0]);
}

// Calls that fail deep inside compiled frames: the run ends where the interpreter's ends, with its
// exception, its output and nothing computed by the frames above the failed call. Recursions that
// run out of calls fail at the very call site their callers wait at (the engine's call limit),
// or at the callee's entry (its stack limit).
const char* const kFailedCalls = R"(
class Box { int v = 7; }
int frames = 0;
void down(int n) { down(n + 1); say("after;"); }
void testPrintAfterOverflow() { say("start;"); down(0); say("end;"); }
int count(int n) { int r = count(n + 1); frames++; return r + 1; }
int testCountAfterOverflow() { frames = 0; int r = -1; try { r = count(0); } catch { say("caught;"); } return r * 100000 + frames; }
Box@ boxes(int n) { Box@ b = boxes(n + 1); if (b is null) frames++; return b; }
int testHandleAfterOverflow() { frames = 0; try { boxes(0); } catch { say("caught;"); } return frames; }
int wide(int n) { Big a; Big b; Big c; a.first = n; int r = wide(n + 1); frames++; return r + a.first; }
int testStackSpaceOverflow() { frames = 0; try { wide(0); } catch { say("caught;"); } return frames; }
interface IStep { void step(); }
class Step : IStep { IStep@ next; void step() { next.step(); say("after;"); } }
void testNullInterfaceCallDeep() { Step a; Step b; Step c; @a.next = b; @b.next = c; a.step(); }
funcdef int STEP(int);
STEP@ gStep;
int viaPointer(int n) { int r = gStep(n + 1); frames++; return r; }
int testPointerOverflow() { frames = 0; @gStep = @viaPointer; try { viaPointer(0); } catch { say("caught;"); } return frames; }
class Chain { Chain@ inner; Chain() { @inner = Chain(); frames++; } }
int testConstructorOverflow() { frames = 0; try { Chain c; } catch { say("caught;"); } return frames; }
int caughtDeep(int n) { if (n == 20) { try { count(0); } catch { say("caught " + frames + ";"); } return 0; } int r = caughtDeep(n + 1); frames++; return r + 1; }
int testCaughtHalfway() { frames = 0; return caughtDeep(0) * 1000 + frames; }
class Paused { Pause p; int v = 2; }
int testSuspendInConstructor() { say("a;"); Paused p; say("b;"); return p.v + p.p.value; }
int testRaiseAndSuspend() { say("a;"); raiseAndSuspend(); say("b;"); return 3; }
)";

// The frames counter and the prints after each call show whether a caller ran on after its callee
// failed. In testCountAfterOverflow no call returns, so r stays -1 and frames 0, and the result is
// -100000; one frame running on would change it. In testCaughtHalfway the catch sits at depth 20,
// and the twenty callers above it must go on as usual.
TEST(ScriptJitCompiler, FailedCallsEndTheRunWhereTheInterpreterEndsIt)
{
    struct Case
    {
        const char* declaration;
        int firstState; // of the interpreted run's first Execute
        const char* output;
    };
    const Case cases[] = {
        {"void testPrintAfterOverflow()", asEXECUTION_EXCEPTION, "start;"},
        {"int testCountAfterOverflow()", asEXECUTION_FINISHED, "caught;"},
        {"int testHandleAfterOverflow()", asEXECUTION_FINISHED, "caught;"},
        {"int testStackSpaceOverflow()", asEXECUTION_FINISHED, "caught;"},
        {"void testNullInterfaceCallDeep()", asEXECUTION_EXCEPTION, ""},
        {"int testPointerOverflow()", asEXECUTION_FINISHED, "caught;"},
        {"int testConstructorOverflow()", asEXECUTION_FINISHED, "caught;"},
        {"int testCaughtHalfway()", asEXECUTION_FINISHED, "caught 0;"},
        // A suspension asked for inside the call wins over the exception, as in the interpreter.
        {"int testSuspendInConstructor()", asEXECUTION_SUSPENDED, "a;"},
        {"int testRaiseAndSuspend()", asEXECUTION_SUSPENDED, "a;"},
    };
    // Built as the skins' engine builds them: without line cues, the suspend instructions between
    // statements that would hand a frame running on to the interpreter at its next statement.
    auto limit = [](ScriptEngine& e) {
        e.engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, 1);
        // Low limits end the recursions quickly, well before the machine stack is in danger. They
        // have to be the same on both engines, because the depth at which a run fails is part of
        // what is compared.
        e.engine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, 1000);
        e.engine->SetEngineProperty(asEP_MAX_STACK_SIZE, 256 * 1024);
    };
    ScriptEngine interpreted(false);
    limit(interpreted);
    ASSERT_GE(interpreted.Build("m", kFailedCalls), 0) << ::testing::PrintToString(interpreted.messages);
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct);
        ScriptEngine compiled(true, 0, direct);
        limit(compiled);
        ASSERT_GE(compiled.Build("m", kFailedCalls), 0) << ::testing::PrintToString(compiled.messages);
        // The interpreted functions run once more for the second value of direct on the same
        // engine. That works because the scripts that count frames set the counter back to 0
        // themselves.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.declaration);
            asIScriptFunction* f = interpreted.engine->GetModule("m")->GetFunctionByDecl(c.declaration);
            asIScriptFunction* g = compiled.engine->GetModule("m")->GetFunctionByDecl(c.declaration);
            ASSERT_NE(f, nullptr);
            ASSERT_NE(g, nullptr);
            EXPECT_NE(CompiledEntry(g), nullptr);
            ScriptRun expected = interpreted.Run(f);
            ScriptRun got = compiled.Run(g);
            // The interpreter's own outcome is pinned before the comparison, so a script that no
            // longer fails as described is noticed.
            EXPECT_EQ(expected.state, c.firstState);
            EXPECT_EQ(expected.output, c.output);
            EXPECT_EQ(got, expected);
            // A suspended run goes on alike.
            for (int resumed = 0; resumed < 3 && expected.state == asEXECUTION_SUSPENDED; ++resumed) {
                expected = interpreted.Resume(f);
                got = compiled.Resume(g);
                EXPECT_EQ(got, expected);
            }
            // Three resumptions have to be enough; a run that keeps suspending ends the loop
            // through its counter and fails here.
            EXPECT_NE(expected.state, asEXECUTION_SUSPENDED);
        }
    }
}

// The loop makes no calls, so nothing but a check in the compiled loop itself can notice the
// request. If that check were missing, this test would hang and not fail.
TEST(ScriptJitCompiler, EndlessLoopIsAbortedFromAnotherThread)
{
    ScriptEngine e(true);
    ASSERT_GE(e.Build("m", "void spin() { int i = 0; while (true) { i++; } }"), 0);
    e.context->Prepare(e.engine->GetModule("m")->GetFunctionByName("spin"));
    asIScriptContext* ctx = e.context;
    std::thread aborter([ctx] {
        // Gives Execute time to be inside the loop when the request arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ctx->Abort();
    });
    EXPECT_EQ(e.context->Execute(), asEXECUTION_ABORTED);
    // The thread uses the context, which belongs to e, so it has to be finished before e goes out
    // of scope.
    aborter.join();
}

TEST(ScriptJitCompiler, CompilesWhileOtherThreadsRunCompiledCode)
{
    // Sets up the library's shared thread management before other threads start to use it.
    asPrepareMultithread();
    ScriptEngine e(true);
    ASSERT_GE(e.Build("m", kCorpus), 0);
    asIScriptFunction* fib = e.engine->GetModule("m")->GetFunctionByName("testFib");
    std::atomic<bool> wrong{false};
    std::vector<std::thread> runners;
    for (int t = 0; t < 2; ++t)
        runners.emplace_back([&] {
            // A context holds the state of one execution, so each thread makes its own; the
            // function and its compiled code are shared.
            asIScriptContext* ctx = e.engine->CreateContext();
            for (int i = 0; i < 5; ++i) {
                ctx->Prepare(fib);
                if (ctx->Execute() != asEXECUTION_FINISHED || ctx->GetReturnDWord() != 6765)
                    wrong = true;
            }
            // The context is released before the thread's engine data, which comes last on each
            // thread.
            ctx->Release();
            asThreadCleanup();
        });
    // New functions are compiled into the same engine while the runners execute code compiled
    // earlier. Placing new code must not disturb code that is running.
    for (int i = 0; i < 5; ++i)
        ASSERT_GE(e.Build(("other" + std::to_string(i)).c_str(), "int h(int x) { return x + 1; }"), 0);
    for (std::thread& t : runners)
        t.join();
    // The runners only set the flag; the expectation is made on the main thread once they have
    // ended.
    EXPECT_FALSE(wrong);
}

TEST(ScriptJitCompiler, AvailableOnThisSystem)
{
    std::string reason;
    EXPECT_TRUE(IsJitAvailable(&reason)) << reason;
    // The caller owns the returned compiler and deletes it. The cast to the concrete class is what
    // gives access to its option word, expected to be 0 by default.
    asIJITCompiler* jit = CreateEngineJitCompiler();
    ASSERT_NE(jit, nullptr);
    EXPECT_EQ(static_cast<asCJITCompiler*>(jit)->Options(), 0u);
    delete jit;
}

} // namespace
} // namespace Orlo::ScriptJit::Testing

namespace Orlo::ScriptJit::Testing {
namespace {

// Lines of /proc/self/maps that map compiled code (the pages' shared-memory objects).
std::vector<std::string> CodeMappingLines()
{
    // The lines are kept whole, since the caller reads the protection field from them. If the map
    // cannot be opened the result is empty.
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(maps, line))
        if (line.find("orlo-script-code") != std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace

// A page keeps no writable mapping while its code may run: after compiling, after linking a
// caller to a callee compiled later, and after releasing a module.
TEST(ScriptJitCompiler, CompiledCodeHasNoWritableMapping)
{
    ScriptEngine compiled(true);
    // first is compiled before second, so its call is filled in later, in code already placed.
    // That is the moment when a page has to be written to again, and 42 shows that the link was
    // made.
    ASSERT_GE(compiled.Build("calls", "int first() { return second() + 1; } int second() { return 41; }"), 0);
    EXPECT_EQ(compiled.Run("calls", "int first()").bits, 42u);
    const auto mappings = CodeMappingLines();
    // With no mapping found, the loop below would check nothing.
    EXPECT_FALSE(mappings.empty());
    for (const std::string& line : mappings) {
        // In the memory map the address range comes first, then a space and the protection. From
        // "r-xs" the first three letters are taken, leaving out the fourth, which tells shared
        // from private.
        const std::string protection = line.substr(line.find(' ') + 1, 3);
        EXPECT_TRUE(protection == "r-x" || protection == "---") << line;
    }
    // Releasing one module and placing the code of another follow each other here, two steps that
    // may both change pages. The mappings are read afresh afterwards, as the earlier list is out
    // of date.
    compiled.engine->DiscardModule("calls");
    ASSERT_GE(compiled.Build("again", "int third() { return 3; }"), 0);
    EXPECT_EQ(compiled.Run("again", "int third()").bits, 3u);
    for (const std::string& line : CodeMappingLines())
        EXPECT_EQ(line.find(" rw"), std::string::npos) << line;
}

} // namespace Orlo::ScriptJit::Testing
