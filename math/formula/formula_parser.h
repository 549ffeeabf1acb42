#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Syntax of the formula language: ParseFormula runs the lexer and parser generated from
// Formula.g and hands back the tree as plain C++ values; the builders walk it by node type.
namespace Orlo::Math {

// Token types of tree nodes, the numbers the generated recognizers use (checked at build time).
enum class EFormulaToken : int
{
    Invalid = 0,
    Param = 4,  // imaginary, text "PARAM": one IDENT child, the name
    Negate = 5, // imaginary, text "NEGATE": one child, the operand
    String = 6, // text keeps its quotes and escapes
    Or = 7,
    And = 8,
    Equals = 9,
    NotEquals = 10,
    Lth = 11,
    LtEq = 12,
    Gt = 13,
    GtEq = 14,
    Plus = 15,
    Minus = 16,
    Mult = 17,
    Div = 18,
    Mod = 19,
    Pow = 20,
    Not = 21, // one child
    Integer = 22,
    Float = 23,
    DateTime = 24, // text keeps its '#' marks
    Boolean = 25,
    Ident = 26,          // a call: one child per argument (none for "f()"); or the leaf under Param
    EscapeSequence = 27, // lexer fragments, never in a tree
    UnicodeEscape = 28,
    HexDigit = 29,
    WhiteSpace = 30, // hidden, never in a tree
    LeftParen = 31,  // punctuation, never in a tree
    RightParen = 32,
    Comma = 33,
};

// One node of a parsed formula: its token type, its text as written, its children in order.
// Binary operators have their left and right operands as children 0 and 1.
class CFormulaNode final
{
public:
    CFormulaNode(int type, std::string text);

    int GetType() const { return m_type; }
    EFormulaToken GetToken() const { return static_cast<EFormulaToken>(m_type); }
    const std::string& GetText() const { return m_text; }
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    const CFormulaNode& GetChild(int index) const { return m_children[index]; } // 0 <= index < count

    void AddChild(CFormulaNode child);

private:
    int m_type;
    std::string m_text;
    std::vector<CFormulaNode> m_children;
};

// Nesting bounds that keep recursive parsing and tree walks off the end of the stack; a formula
// beyond them is rejected with one error.
constexpr int kMaxFormulaParentheses = 128;
constexpr int kMaxFormulaTreeDepth = 1024;
constexpr std::size_t kMaxFormulaLength = 1 << 16;

// Parses the text up to its first NUL. Returns the tree when the parser counts no syntax error,
// else null; errorCount, when given, receives that count (lexical errors are reported but not
// counted: the lexer skips the bad characters). Reports go through the thread's output budget,
// once per text and kind. Safe on any thread: every
// call has its own lexer and parser. A null, oversized or too deeply nested text counts one error.
std::unique_ptr<CFormulaNode> ParseFormula(const char* text, int* errorCount = nullptr);

// Name of a token type in the generated recognizers' table ("PARAM", "OR", "'('"), or null.
const char* GetFormulaTokenName(int type);

} // namespace Orlo::Math
