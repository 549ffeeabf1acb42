// The native calls of the script libraries that grow with what a script hands them, from 10^3 to
// 10^6 pieces: each takes time linear in its input (the Complexity line fits O(N); a call that
// went quadratic shows as a time growing a hundredfold per tenfold step). Each iteration is one
// script run of the engine as skins use it (memory budget charged, no time limit).

#include "core/message_log.h"
#include "scripting/as_engine.h"
#include "scripting/script_time_limit.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Orlo::AngelScriptEngine::CASEngine;
using Orlo::AngelScriptEngine::IASScript;

// n is set before the inputs are made; the inputs are made once per size.
const char* const kScripts = R"(
uint n;
string text;
string sub;
array<string>@ parts;
array<int> numbers;
int position;
XmlNode@ tree;
void makePieces() { text = ""; for (uint i = 1; i < n; i++) text += "x|"; text += "x"; }
void makeParts() { @parts = array<string>(n, "x"); }
void makeNumbers() { numbers.resize(n); for (uint i = 0; i < n; i++) numbers[i] = int(n - i); }
// Worst cases of a naive search: sub almost matches everywhere (makeSearch), the text's bytes are
// never in sub, or found in sub only at its end (makeSet).
void makeSearch() { text = ""; text.resize(n); for (uint i = 0; i < n; i++) text[i] = 97; sub = text.substr(0, n / 4); sub[sub.length() - 1] = 98; }
void makeSet() { text = ""; text.resize(n); for (uint i = 0; i < n; i++) text[i] = 98; sub = text.substr(0, n / 4); for (uint i = 0; i < sub.length(); i++) sub[i] = 97; }
bool less(const int &in a, const int &in b) { return a < b; }
// Chains of collected objects, each link held by the one made after it.
dictionary@ dictionaries;
class ChainNode { array<ChainNode@> next; }
ChainNode@ nodes;
void makeDictionaries() { dictionary@ d = dictionary(); for (uint i = 1; i < n; i++) { dictionary@ e = dictionary(); e.set("next", @d); @d = e; } @dictionaries = d; }
void makeNodes() { ChainNode@ h = ChainNode(); for (uint i = 1; i < n; i++) { ChainNode m; m.next.insertLast(h); @h = m; } @nodes = h; }
)";

class CBenchEngine
{
public:
    CBenchEngine()
    {
        Orlo::AngelScriptEngine::SetScriptTimeLimit(0);
        Orlo::AngelScriptEngine::SetScriptShare(0, 0);
        if (!m_engine.Init(&m_log, true, false) || !m_engine.AddScriptCode("bench", kScripts) ||
            !m_engine.Build())
            throw std::runtime_error("the bench scripts do not build");
    }

    std::unique_ptr<IASScript> Script(const char* code)
    {
        std::unique_ptr<IASScript> script(m_engine.CreateScript(code));
        if (!script)
            throw std::runtime_error(std::string("does not compile: ") + code);
        return script;
    }

    void Run(const char* code) { Run(*Script(code)); }

    void Run(IASScript& script)
    {
        if (!script.Execute())
            throw std::runtime_error("a bench script failed");
    }

    void CollectGarbage() { m_engine.GetEngine()->GarbageCollect(AngelScript::asGC_FULL_CYCLE); }

    void SetN(benchmark::State& state) { Run(("n = " + std::to_string(state.range(0)) + ";").c_str()); }

private:
    Orlo::CoreUtilities::CMemMessageLog m_log;
    CASEngine m_engine;
};

// Times code over inputs made by prepare for N = state.range(0).
void RunScript(benchmark::State& state, const char* prepare, const char* code)
{
    CBenchEngine engine;
    engine.SetN(state);
    engine.Run(prepare);
    std::unique_ptr<IASScript> script = engine.Script(code);
    for (auto _ : state)
        engine.Run(*script);
    state.SetComplexityN(state.range(0));
}

void BM_StringSplit(benchmark::State& state)
{
    RunScript(state, "makePieces();", "@parts = text.split(\"|\");");
}

void BM_StringJoin(benchmark::State& state)
{
    RunScript(state, "makeParts();", "text = join(parts, \"|\");");
}

// A script's loop, one insertLast per element: the array's room grows geometrically.
void BM_ArrayInsertLast(benchmark::State& state)
{
    RunScript(state, "", "array<int> a; for (uint i = 0; i < n; i++) a.insertLast(i);");
}

// The same with elements that are objects (strings), as split adds them.
void BM_ArrayResizeByOne(benchmark::State& state)
{
    RunScript(state, "", "array<string> a; for (uint i = 0; i < n; i++) a.resize(a.length() + 1);");
}

void BM_ArraySortAsc(benchmark::State& state)
{
    RunScript(state, "makeNumbers();", "array<int> a = numbers; a.sortAsc();");
}

void BM_ArraySortCallback(benchmark::State& state)
{
    RunScript(state, "makeNumbers();", "array<int> a = numbers; a.sort(less);");
}

void BM_ArraySortObjects(benchmark::State& state)
{
    RunScript(state, "makeParts(); for (uint i = 0; i < n; i++) parts[i] = formatInt(n - i, \"0\", 8);",
              "array<string> a = parts; a.sortAsc();");
}

void BM_StringFindFirst(benchmark::State& state)
{
    RunScript(state, "makeSearch();", "position = text.findFirst(sub);");
}

void BM_StringFindLast(benchmark::State& state)
{
    RunScript(state, "makeSearch();", "position = text.findLast(sub);");
}

void BM_StringFindFirstOf(benchmark::State& state)
{
    RunScript(state, "makeSet();", "position = text.findFirstOf(sub);");
}

void BM_StringFindLastNotOf(benchmark::State& state)
{
    RunScript(state, "makeSet(); sub[sub.length() - 1] = 98;", "position = text.findLastNotOf(sub);");
}

void BM_XmlParseChildren(benchmark::State& state)
{
    RunScript(state, "text = \"<a>\"; for (uint i = 0; i < n; i++) text += \"<b/>\"; text += \"</a>\";",
              "XmlNode@ node = XmlParse(text);");
}

// n attributes in elements of a thousand (the most an element may have is 1024).
void BM_XmlParseAttributes(benchmark::State& state)
{
    RunScript(
        state,
        "text = \"<r>\"; for (uint i = 0; i < n; i++) { if (i % 1000 == 0) text += i > 0 ? \"/><e\" : \"<e\";"
        " text += \" a\" + (i % 1000) + \"='1'\"; } text += \"/></r>\";",
        "XmlNode@ node = XmlParse(text);");
}

void BM_XmlWriteAttributes(benchmark::State& state)
{
    RunScript(state,
              "@tree = XmlNode(); tree.name = \"a\"; for (uint i = 0; i < n; i++) tree.attributes[\"a\" + i] "
              "= \"1\";",
              "XmlWrite(tree, text);");
}

void BM_DictionaryKeys(benchmark::State& state)
{
    RunScript(state, "",
              "dictionary d; for (uint i = 0; i < n; i++) d.set(formatInt(i), i); @parts = d.getKeys();");
}

// A chain of n nested nodes made and let go (it went as deep on the stack as it was long).
void BM_XmlNestedChainRelease(benchmark::State& state)
{
    RunScript(state, "",
              "XmlNode@ h = XmlNode(); for (uint i = 0; i < n; i++) { XmlNode m; m.childNodes.insertLast(h);"
              " @h = m; } @h = null;");
}

// One full garbage collection after a chain of n collected objects is let go (it went over all
// the collector held once per link).
void CollectChain(benchmark::State& state, const char* make, const char* drop)
{
    CBenchEngine engine;
    engine.SetN(state);
    std::unique_ptr<IASScript> makeScript = engine.Script(make);
    std::unique_ptr<IASScript> dropScript = engine.Script(drop);
    for (auto _ : state) {
        state.PauseTiming();
        engine.Run(*makeScript);
        engine.Run(*dropScript);
        state.ResumeTiming();
        engine.CollectGarbage();
    }
    state.SetComplexityN(state.range(0));
}

void BM_DictionaryChainCollect(benchmark::State& state)
{
    CollectChain(state, "makeDictionaries();", "@dictionaries = null;");
}

void BM_ScriptObjectChainCollect(benchmark::State& state)
{
    CollectChain(state, "makeNodes();", "@nodes = null;");
}

void BM_Utf8ReplaceInvalid(benchmark::State& state)
{
    RunScript(state, "text = \"\"; text.resize(n); for (uint i = 0; i < n; i++) text[i] = 0xFF;",
              "sub = utf8::replaceInvalid(text);");
}

#define ORLO_SCRIPT_BENCH(name, largest, complexity)                                                         \
    BENCHMARK(name)                                                                                          \
        ->RangeMultiplier(10)                                                                                \
        ->Range(1000, largest)                                                                               \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->Complexity(complexity)

ORLO_SCRIPT_BENCH(BM_StringSplit, 1000000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_StringJoin, 1000000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_ArrayInsertLast, 1000000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_ArrayResizeByOne, 1000000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_ArraySortAsc, 1000000, benchmark::oNLogN);
ORLO_SCRIPT_BENCH(BM_ArraySortCallback, 1000000, benchmark::oNLogN);
ORLO_SCRIPT_BENCH(BM_ArraySortObjects, 1000000, benchmark::oNLogN);
ORLO_SCRIPT_BENCH(BM_StringFindFirst, 1000000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_StringFindLast, 1000000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_StringFindFirstOf, 1000000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_StringFindLastNotOf, 1000000, benchmark::oN);
// A million nodes pass the default memory budget.
ORLO_SCRIPT_BENCH(BM_XmlParseChildren, 100000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_XmlParseAttributes, 100000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_XmlWriteAttributes, 100000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_DictionaryKeys, 1000000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_XmlNestedChainRelease, 100000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_Utf8ReplaceInvalid, 1000000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_DictionaryChainCollect, 100000, benchmark::oN);
ORLO_SCRIPT_BENCH(BM_ScriptObjectChainCollect, 100000, benchmark::oN);

} // namespace
