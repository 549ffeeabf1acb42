/*
 * Walks the pieces of a text between separators, in either direction, and uses two such walks to
 * rewrite a text by a wildcard pattern. The tokenizer holds the current piece as its own string
 * content, with its bounds kept as offsets into the source. The source is borrowed and its length
 * is read again at each step, so it must outlive the walk and stay unchanged during it. Once a
 * walk is done, only First or Last starts another.
 */
#include "core/string_tokenizer.h"

#include "core/text_utilities.h"

namespace Orlo::CoreUtilities {

CStringTokenizer::CStringTokenizer(const Core::CCharString& source, char separator)
    : m_source(&source), m_separator(separator)
{
}

void CStringTokenizer::SetPiece(int start, int end, int direction)
{
    m_started = true;
    m_start = start;
    m_end = end;
    m_direction = direction;
    // The position is the separator next to the piece in the walking direction: for "a*b", 1 after
    // First and also 1 after Last. At the edges it is the length or -1.
    m_position = direction > 0 ? end : start - 1;
    Clear(false);
    AppendN(m_source->GetString() + start, end - start);
}

void CStringTokenizer::First()
{
    m_done = false;
    const int length = m_source->GetLength();
    if (length == 0) {
        Finish();
        return;
    }
    const int separator = m_source->FindChar(m_separator, 0);
    SetPiece(0, separator >= 0 && separator < length ? separator : length, 1);
}

void CStringTokenizer::Last()
{
    m_done = false;
    const int length = m_source->GetLength();
    if (length == 0) {
        Finish();
        return;
    }
    const int separator = m_source->FindLastChar(m_separator, length - 1);
    SetPiece(separator + 1, length, -1);
}

void CStringTokenizer::Next()
{
    if (m_done)
        return;
    if (!m_started) {
        First();
        return;
    }
    const int length = m_source->GetLength();
    // A piece that reaches the end of the source is the last one. After a final separator one
    // empty piece still follows: "a*" gives "a", then "" with both bounds at 2.
    if (m_end >= length) {
        Finish();
        return;
    }
    const int start = m_end + 1;
    const int separator = m_source->FindChar(m_separator, start);
    SetPiece(start, separator >= 0 && separator < length ? separator : length, 1);
}

void CStringTokenizer::Previous()
{
    if (m_done)
        return;
    if (!m_started) {
        Last();
        return;
    }
    if (m_start <= 0) {
        Finish();
        return;
    }
    const int end = m_start - 1;
    // end is a separator; the piece before it starts after the separator before that, if any.
    const int separator = end > 0 ? m_source->FindLastChar(m_separator, end - 1) : -1;
    SetPiece(separator + 1, end, -1);
}

void CStringTokenizer::Finish()
{
    Clear(false);
    m_direction = 0;
    m_done = true;
    m_started = true;
    // One past the length, so a finished walk also passes a test for position >= length.
    m_position = m_source->GetLength() + 1;
}

// Walks both piece lists in step, carrying over the text each wildcard matched. With '*',
// "report.txt", pattern "*.txt" and replacement "*.bak": the empty first pieces leave the cursor
// at 0, ".txt" is found at 6, so "report" is copied, then ".bak" is appended, giving "report.bak".
Core::CCharString SubstituteWildcards(const char* text, const Core::CCharString& pattern,
                                      const Core::CCharString& replacement, char separator,
                                      bool singleCharacter)
{
    if (!text)
        text = "";
    const int textLength = StringLength(text);
    Core::CCharString result;
    CStringTokenizer patternPiece(pattern, separator);
    CStringTokenizer replacementPiece(replacement, separator);
    patternPiece.First();
    replacementPiece.First();

    // An empty pattern has no pieces, so the result is the replacement with its separators
    // dropped.
    if (patternPiece.IsDone()) {
        for (; !replacementPiece.IsDone(); replacementPiece.Next())
            result.Append(replacementPiece);
        return result;
    }

    // The first pattern piece is where the text begins; a text that does not match leaves the
    // cursor unknown (-1) and no matched text is carried over until a later piece is found.
    int cursor = 0;
    if (!patternPiece.IsEmpty()) {
        const int first = FindString(text, patternPiece.GetString(), 0, textLength);
        cursor = first >= 0 ? first + patternPiece.GetLength() : -1;
    }
    patternPiece.Next();

    while (!replacementPiece.IsDone()) {
        if (patternPiece.IsDone()) {
            for (; !replacementPiece.IsDone(); replacementPiece.Next())
                result.Append(replacementPiece);
            break;
        }
        result.Append(replacementPiece);
        // After the replacement's last piece nothing more is carried over, so a replacement with
        // fewer wildcards than the pattern ignores the pattern's remaining ones.
        if (replacementPiece.GetPosition() >= replacement.GetLength())
            break;

        int wildcardEnd = -1;
        if (!patternPiece.IsEmpty()) {
            // An unknown cursor (-1) searches from the start of the text.
            wildcardEnd = FindString(text, patternPiece.GetString(), cursor < 1 ? 0 : cursor, textLength);
        } else if (singleCharacter) {
            // The wildcard takes exactly one character, or fails at the end of the text.
            wildcardEnd = cursor >= 0 && cursor < textLength ? cursor + 1 : -1;
        } else {
            // An empty piece means adjacent wildcards or a final one. Between adjacent ones the
            // first carries nothing and the next takes the match; a final one takes the rest of
            // the text.
            patternPiece.Next();
            if (!patternPiece.IsDone()) {
                replacementPiece.Next();
                continue;
            }
            wildcardEnd = textLength;
        }
        if (cursor >= 0 && wildcardEnd >= cursor)
            result.AppendN(text + cursor, wildcardEnd - cursor);
        cursor = wildcardEnd >= 0 ? wildcardEnd + patternPiece.GetLength() : -1;
        patternPiece.Next();
        replacementPiece.Next();
    }
    return result;
}

} // namespace Orlo::CoreUtilities
