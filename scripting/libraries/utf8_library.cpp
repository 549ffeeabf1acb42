/*
 * Lets scripts walk UTF-8 text one code point at a time, and check, repair or measure it. An
 * iterator holds a byte position in its own text and a flag for standing before the first code
 * point, where a new one starts. Next and Previous move the position one decoded code point at a
 * time, and what they return is read by Decode. The iterator catches the decoding library's
 * exceptions, so a failed step or read gives an empty string.
 */
#include "scripting/libraries/utf8_library.h"

#include "scripting/libraries/script_memory.h"

#include <cstddef>
#include <iterator>
#include <new>
#include <string>

#include <utf8.h>

namespace Orlo::AngelScriptEngine {

namespace {

enum class EDecode
{
    kOk,
    kNoRoom, // at the beginning or the end of the text
    kInvalid,
};

// Walks its own copy of a text. That copy is the scripts' memory: charged as a script string's
// growth (refused, the iterator walks nothing and the run is aborted) until the iterator goes.
class CUtf8Iterator
{
public:
    CUtf8Iterator() = default;
    explicit CUtf8Iterator(const std::string& text) { Keep(text); }
    // The position is set before Keep runs, because Keep puts it back to 0 when the copy's text is
    // refused.
    CUtf8Iterator(const CUtf8Iterator& other)
        : m_position(other.m_beforeStart ? 0 : other.m_position), m_beforeStart(other.m_beforeStart)
    {
        Keep(other.m_text);
    }
    CUtf8Iterator& operator=(const CUtf8Iterator&) = delete;
    ~CUtf8Iterator() { ReleaseScriptString(m_text); }

    // Leaves the before-start state even when the text is empty; the result is then "" and Index
    // still gives -1.
    std::string First()
    {
        m_position = 0;
        m_beforeStart = false;
        std::string point;
        Decode(point);
        return point;
    }

    std::string Last()
    {
        // Starts one past the last byte and steps back once. In "aé" (3 bytes) the position goes
        // from 3 to 1, where é begins. An empty text has nothing to step over and ends before the
        // start.
        m_position = m_text.size();
        return Previous(1);
    }

    // Moves inc code points on and returns the one reached; 0 reads the current one again. On "aé"
    // a new iterator gives "a" at byte 0, then "é" at byte 1, then "" at byte 3, the end.
    std::string Next(asUINT inc)
    {
        if (inc != 0) {
            // Entering the text uses up one step: from before the start, inc 1 lands on byte 0 and
            // inc 2 on the second code point.
            if (m_beforeStart)
                --inc;
            m_beforeStart = false;
            for (asUINT i = 0; i < inc; ++i) {
                auto it = m_text.cbegin() + static_cast<std::ptrdiff_t>(m_position);
                try {
                    utf8::next(it, m_text.cend());
                } catch (const utf8::exception&) {
                    return {};
                }
                // Stored after each step, so when a later step fails the iterator stays at the
                // last position it reached.
                m_position = static_cast<size_t>(it - m_text.cbegin());
            }
        }
        if (m_beforeStart)
            return {};
        std::string point;
        Decode(point);
        return point;
    }

    std::string Previous(asUINT inc)
    {
        for (asUINT i = 0; i < inc; ++i) {
            auto it = m_text.cbegin() + static_cast<std::ptrdiff_t>(m_position);
            try {
                // Works on a local iterator: if this throws, m_position keeps its value from
                // before the step.
                utf8::prior(it, m_text.cbegin());
            } catch (const utf8::not_enough_room&) {
                // Stepping back from the first code point ends here with the position still 0, so
                // a following Next(1) returns the first code point again.
                m_beforeStart = true;
                return {};
            } catch (const utf8::exception&) {
                return {};
            }
            m_position = static_cast<size_t>(it - m_text.cbegin());
        }
        std::string point;
        switch (Decode(point)) {
        case EDecode::kOk:
            m_beforeStart = false;
            return point;
        case EDecode::kNoRoom:
            m_beforeStart = true;
            return {};
        default:
            return {};
        }
    }

    int Index() const
    {
        // This is a byte offset, not a count of code points: in "aéb" the b has index 3. Both ends
        // of the walk give -1.
        return m_beforeStart || m_position >= m_text.size() ? -1 : static_cast<int>(m_position);
    }

private:
    // When the text is refused the position must be 0: a position copied from another iterator
    // would lie past the end of an empty text, and begin() plus that position would be out of
    // range.
    void Keep(const std::string& text)
    {
        if (ReserveScriptText(m_text, text.size()))
            m_text.assign(text);
        else
            m_position = 0;
    }

    // The code point at the position encoded again ("" for U+0000 and on errors).
    EDecode Decode(std::string& point) const
    {
        auto it = m_text.cbegin() + static_cast<std::ptrdiff_t>(m_position);
        try {
            const uint32_t value = utf8::next(it, m_text.cend());
            // U+0000 decodes well but leaves point empty, so a script tells it from the end of the
            // text by index(), which is not -1 there.
            if (value != 0)
                utf8::append(value, std::back_inserter(point));
            return EDecode::kOk;
        } catch (const utf8::not_enough_room&) {
            return EDecode::kNoRoom;
        } catch (const utf8::exception&) {
            return EDecode::kInvalid;
        }
    }

    std::string m_text;
    size_t m_position = 0;
    bool m_beforeStart = true;
};

void Construct(CUtf8Iterator* self)
{
    // The engine supplies the memory of a value type, so the constructors build in place and
    // Destruct ends the object without freeing it.
    new (self) CUtf8Iterator();
}
void ConstructCopy(CUtf8Iterator* self, const CUtf8Iterator& other)
{
    new (self) CUtf8Iterator(other);
}
void ConstructFromString(CUtf8Iterator* self, const std::string& text)
{
    new (self) CUtf8Iterator(text);
}
void Destruct(CUtf8Iterator* self)
{
    self->~CUtf8Iterator();
}
std::string First(CUtf8Iterator* self)
{
    return self->First();
}
std::string Last(CUtf8Iterator* self)
{
    return self->Last();
}
std::string Next(CUtf8Iterator* self, asUINT inc)
{
    return self->Next(inc);
}
std::string Previous(CUtf8Iterator* self, asUINT inc)
{
    return self->Previous(inc);
}
int Index(const CUtf8Iterator* self)
{
    return self->Index();
}

bool IsValid(const std::string& text)
{
    return utf8::is_valid(text.begin(), text.end());
}
// Counts what it is handed: the length of an output without making it.
class CCountingOutput
{
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    explicit CCountingOutput(size_t& count) : m_count(&count) {}
    CCountingOutput& operator*() { return *this; }
    template <class T> CCountingOutput& operator=(const T&)
    {
        // Only the assignment counts; dereferencing and incrementing do nothing, so the usual
        // *out++ = byte adds exactly one.
        ++*m_count;
        return *this;
    }
    CCountingOutput& operator++() { return *this; }
    CCountingOutput operator++(int) { return *this; }

private:
    // A pointer, because algorithms take output iterators by value: all copies must add to the
    // caller's one count.
    size_t* m_count;
};

// Each invalid byte may become U+FFFD's three: the text is the scripts' memory, charged before
// it is made (it was made outside the budget, three times what the script handed).
std::string ReplaceInvalid(const std::string& text)
{
    size_t length = 0;
    // A first pass with the same call measures the result. For the bytes 'a', 0xFF, 'b' it counts
    // 1 + 3 + 1 = 5, which is what the second pass writes.
    utf8::replace_invalid(text.begin(), text.end(), CCountingOutput(length));
    std::string result;
    if (!ReserveScriptText(result, length))
        return result;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(result));
    return result;
}
asUINT Length(const std::string& text)
{
    // Validated first: nothing may throw out of a function compiled code calls directly.
    if (!utf8::is_valid(text.begin(), text.end())) {
        RaiseApplicationException();
        return 0;
    }
    // Counts code points, not bytes: "aé" gives 2 although it takes 3 bytes.
    return static_cast<asUINT>(utf8::distance(text.begin(), text.end()));
}

} // namespace

void RegisterUtf8Library(asIScriptEngine* engine)
{
    // Copied into a string because the returned pointer belongs to the engine, whose namespace
    // changes on the next line.
    const std::string previous = engine->GetDefaultNamespace();
    engine->SetDefaultNamespace("utf8");
    const char* type = "iterator";
    // As a value type the iterator lives in memory of this size that the engine provides, so it
    // needs construct and destruct behaviours instead of a factory and reference counting.
    engine->RegisterObjectType(type, sizeof(CUtf8Iterator), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    RegisterBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f()", ORLO_SCRIPT_OBJ_FIRST(Construct));
    // The generic form registers the two one-argument constructors the other way round.
    if (UsesGenericCalls()) {
        RegisterBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(const string &in)",
                          ORLO_SCRIPT_OBJ_FIRST(ConstructFromString));
        RegisterBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(const iterator& in)",
                          ORLO_SCRIPT_OBJ_FIRST(ConstructCopy));
    } else {
        RegisterBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(const iterator& in)",
                          ORLO_SCRIPT_OBJ_FIRST(ConstructCopy));
        RegisterBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(const string &in)",
                          ORLO_SCRIPT_OBJ_FIRST(ConstructFromString));
    }
    RegisterBehaviour(engine, type, asBEHAVE_DESTRUCT, "void f()", ORLO_SCRIPT_OBJ_FIRST(Destruct));
    RegisterMethod(engine, type, "string first()", ORLO_SCRIPT_OBJ_FIRST(First));
    RegisterMethod(engine, type, "string last()", ORLO_SCRIPT_OBJ_FIRST(Last));
    RegisterMethod(engine, type, "string next(uint inc=1)", ORLO_SCRIPT_OBJ_FIRST(Next));
    RegisterMethod(engine, type, "string previous(uint inc=1)", ORLO_SCRIPT_OBJ_FIRST(Previous));
    RegisterMethod(engine, type, "int index()const", ORLO_SCRIPT_OBJ_FIRST(Index));
    RegisterGlobal(engine, "bool isValid(const string& in)", ORLO_SCRIPT_FN(IsValid));
    RegisterGlobal(engine, "string replaceInvalid(const string& in)", ORLO_SCRIPT_FN(ReplaceInvalid));
    RegisterGlobal(engine, "uint length(const string& in)", ORLO_SCRIPT_FN(Length));
    // Without this, whatever is registered next would land in utf8 too.
    engine->SetDefaultNamespace(previous.c_str());
}

} // namespace Orlo::AngelScriptEngine
