#include "math/formula/formula_parser.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <utility>

#include "core/output_budget.h"

namespace Orlo::Math {
namespace {
// Captured before the generated headers, whose token macros share some of these names.
using E = EFormulaToken;
constexpr EFormulaToken kNamedTokens[] = {
    E::Param,         E::Negate,   E::String,     E::Or,      E::And,   E::Equals,
    E::NotEquals,     E::Lth,      E::LtEq,       E::Gt,      E::GtEq,  E::Plus,
    E::Minus,         E::Mult,     E::Div,        E::Mod,     E::Pow,   E::Not,
    E::Integer,       E::Float,    E::DateTime,   E::Boolean, E::Ident, E::EscapeSequence,
    E::UnicodeEscape, E::HexDigit, E::WhiteSpace,
};
} // namespace
} // namespace Orlo::Math

// Last: the generated headers define macros named after the tokens (OR, GT, PLUS, ...).
#include "FormulaLexer.h"
#include "FormulaParser.h"

extern "C" {
// The generated parser's token-name table, used in its error reports.
extern pANTLR3_UINT8 FormulaParserTokenNames[];
}

namespace Orlo::Math {

namespace {

// The generated numbers must be ours, name by name.
constexpr int kGeneratedTokens[] = {
    PARAM, NEGATE,         STRING,        OR,       AND, EQUALS, NOTEQUALS, LTH,     LTEQ,  GT,       GTEQ,
    PLUS,  MINUS,          MULT,          DIV,      MOD, POW,    NOT,       INTEGER, FLOAT, DATETIME, BOOLEAN,
    IDENT, EscapeSequence, UnicodeEscape, HexDigit, WS,
};

constexpr bool GeneratedTokensMatch()
{
    static_assert(std::size(kGeneratedTokens) == std::size(kNamedTokens));
    for (std::size_t i = 0; i < std::size(kNamedTokens); ++i)
        if (kGeneratedTokens[i] != static_cast<int>(kNamedTokens[i]))
            return false;
    return true;
}
static_assert(GeneratedTokensMatch(), "Formula.g assigns other token numbers than EFormulaToken");

// Entries of FormulaParserTokenNames: the runtime's four, then PARAM to ','.
constexpr int kTokenNameCount = static_cast<int>(EFormulaToken::Comma) + 1;

// What goes wrong in a formula is said once per formula and kind, through the output budget of
// the thread: a skin or script evaluating the same bad formula on every frame, or one long formula
// with an error every few characters, would otherwise write without end. The parser still counts
// every error.
void WarnOnce(const char* kind, const char* formula, const std::string& text)
{
    std::string key = kind;
    key += '\0';
    key += formula;
    CoreUtilities::GetThreadOutput().WarnOnce(key, text);
}

// On one line, however many lines the formula has.
std::string Quoted(const char* formula)
{
    std::string text = CoreUtilities::ShortenQuoted(formula != nullptr ? formula : "(null)");
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return "formula '" + text + "'";
}

// Reports of one recognizer, reached through its state's user pointer.
struct CReportLimit
{
    const char* formula = nullptr;
    const char* kind = nullptr; // what the recognizer finds
};

// In place of the runtime's own report, which writes to stderr.
void DisplayOnce(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_UINT8*)
{
    auto* limit = static_cast<CReportLimit*>(recognizer->state->userp);
    if (limit == nullptr || limit->formula == nullptr)
        return;
    const pANTLR3_EXCEPTION error = recognizer->state->exception;
    std::string text = Quoted(limit->formula) + ": " + limit->kind;
    // The lexer's position is where its token began, not the character it could not take.
    if (recognizer->type == ANTLR3_TYPE_PARSER && error != nullptr && error->charPositionInLine >= 0)
        text += " at character " + std::to_string(error->charPositionInLine + 1);
    text += " (further errors not shown)";
    WarnOnce(limit->kind, limit->formula, text);
}

void BoundReports(pANTLR3_BASE_RECOGNIZER recognizer, CReportLimit& limit, const char* formula, const char* kind)
{
    limit.formula = formula;
    limit.kind = kind;
    recognizer->state->userp = &limit;
    recognizer->displayRecognitionError = &DisplayOnce;
}

// The recognizers of one parse, freed in the order the runtime needs: parser, token stream,
// lexer, input.
struct CRecognizers
{
    pANTLR3_INPUT_STREAM input = nullptr;
    pFormulaLexer lexer = nullptr;
    pANTLR3_COMMON_TOKEN_STREAM tokens = nullptr;
    pFormulaParser parser = nullptr;
    CReportLimit lexerReports;
    CReportLimit parserReports;

    CRecognizers() = default;
    CRecognizers(const CRecognizers&) = delete;
    CRecognizers& operator=(const CRecognizers&) = delete;
    ~CRecognizers()
    {
        if (parser != nullptr)
            parser->free(parser);
        if (tokens != nullptr)
            tokens->free(tokens);
        if (lexer != nullptr)
            lexer->free(lexer);
        if (input != nullptr)
            input->close(input);
    }
};

void Reject(const char* text, const char* reason)
{
    WarnOnce(reason, text != nullptr ? text : "", Quoted(text) + " rejected: " + reason);
}

// Deepest nesting of parentheses among all tokens; reading them fills the token stream, which
// the parser would do on its first look-ahead anyway.
int GetParenthesesDepth(pANTLR3_COMMON_TOKEN_STREAM tokens)
{
    tokens->tstream->_LT(tokens->tstream, 1);
    pANTLR3_VECTOR all = tokens->getTokens(tokens);
    if (all == nullptr)
        return 0;
    int depth = 0;
    int deepest = 0;
    for (ANTLR3_UINT32 i = 0; i < all->count; ++i) {
        auto token = static_cast<pANTLR3_COMMON_TOKEN>(all->get(all, i));
        if (token == nullptr)
            continue;
        const auto type = static_cast<int>(token->getType(token));
        if (type == static_cast<int>(EFormulaToken::LeftParen))
            deepest = std::max(deepest, ++depth);
        else if (type == static_cast<int>(EFormulaToken::RightParen) && depth > 0)
            --depth;
    }
    return deepest;
}

// Copies the runtime's tree, which dies with the parser. False when it is deeper than the bound.
bool CopyTree(pANTLR3_BASE_TREE tree, int depth, CFormulaNode& out)
{
    if (depth > kMaxFormulaTreeDepth)
        return false;
    pANTLR3_STRING text = tree->getText(tree);
    CFormulaNode node(static_cast<int>(tree->getType(tree)),
                      text != nullptr && text->chars != nullptr
                          ? std::string(reinterpret_cast<const char*>(text->chars), text->len)
                          : std::string());
    const ANTLR3_UINT32 count = tree->getChildCount(tree);
    for (ANTLR3_UINT32 i = 0; i < count; ++i) {
        auto child = static_cast<pANTLR3_BASE_TREE>(tree->getChild(tree, i));
        if (child == nullptr)
            continue;
        CFormulaNode copy(0, std::string());
        if (!CopyTree(child, depth + 1, copy))
            return false;
        node.AddChild(std::move(copy));
    }
    out = std::move(node);
    return true;
}

std::unique_ptr<CFormulaNode> Parse(const char* text, int& errorCount)
{
    errorCount = 1; // until the parser has run
    if (text == nullptr) {
        Reject(text, "no text");
        return nullptr;
    }
    const std::size_t length = std::strlen(text);
    if (length > kMaxFormulaLength) {
        Reject("(formula)", "longer than the bound");
        return nullptr;
    }

    // The input reads the text in place and is named with it, so reports quote the formula.
    CRecognizers r;
    auto* bytes = reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>(text));
    r.input = antlr3StringStreamNew(bytes, ANTLR3_ENC_8BIT, static_cast<ANTLR3_UINT32>(length), bytes);
    if (r.input != nullptr)
        r.lexer = FormulaLexerNew(r.input);
    if (r.lexer != nullptr)
        r.tokens = antlr3CommonTokenStreamSourceNew(1025, TOKENSOURCE(r.lexer));
    if (r.tokens != nullptr)
        r.parser = FormulaParserNew(r.tokens);
    if (r.parser == nullptr) {
        Reject(text, "out of memory");
        return nullptr;
    }
    BoundReports(r.lexer->pLexer->rec, r.lexerReports, text, "unexpected character");
    BoundReports(r.parser->pParser->rec, r.parserReports, text, "syntax error");

    if (GetParenthesesDepth(r.tokens) > kMaxFormulaParentheses) {
        Reject(text, "parentheses nested too deeply");
        return nullptr;
    }

    FormulaParser_formula_return result = r.parser->formula(r.parser);
    errorCount = static_cast<int>(r.parser->pParser->rec->state->errorCount);
    if (errorCount != 0)
        return nullptr;
    if (result.tree == nullptr || result.tree->isNilNode(result.tree)) {
        errorCount = 1;
        Reject(text, "no tree");
        return nullptr;
    }

    auto root = std::make_unique<CFormulaNode>(0, std::string());
    if (!CopyTree(result.tree, 1, *root)) {
        errorCount = 1;
        Reject(text, "expression nested too deeply");
        return nullptr;
    }
    return root;
}

} // namespace

CFormulaNode::CFormulaNode(int type, std::string text) : m_type(type), m_text(std::move(text)) {}

void CFormulaNode::AddChild(CFormulaNode child)
{
    m_children.push_back(std::move(child));
}

std::unique_ptr<CFormulaNode> ParseFormula(const char* text, int* errorCount)
{
    int count = 1;
    std::unique_ptr<CFormulaNode> tree;
    try {
        tree = Parse(text, count);
    } catch (const std::bad_alloc&) {
        Reject(text, "out of memory");
        count = 1;
        tree.reset();
    }
    if (errorCount != nullptr)
        *errorCount = count;
    return tree;
}

const char* GetFormulaTokenName(int type)
{
    if (type < 0 || type >= kTokenNameCount)
        return nullptr;
    return reinterpret_cast<const char*>(FormulaParserTokenNames[type]);
}

} // namespace Orlo::Math
