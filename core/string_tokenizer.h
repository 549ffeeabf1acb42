#pragma once

#include "core/char_string.h"

namespace Orlo::CoreUtilities {

// Walks the pieces of a string split on one separator, in both directions, keeping empty pieces
// ("a,,b" gives "a", "" and "b"; an empty source gives none). The tokenizer itself holds the
// current piece. The source is borrowed and must not change while the walk goes on.
class CStringTokenizer final : public Core::CCharString
{
public:
    CStringTokenizer(const Core::CCharString& source, char separator);
    CStringTokenizer(Core::CCharString&& source, char separator) = delete; // would dangle

    // First and Last start a walk; Next and Previous on a walk not yet started do the same.
    void First();
    void Last();
    // After a step the other way they turn round, so Next after Previous gives the following piece.
    void Next();
    void Previous();
    bool IsDone() const { return m_done; }
    void Finish();

    // Index of the separator that ends the piece in the walk's direction (source length or -1 at
    // the ends; source length + 1 once done).
    int GetPosition() const { return m_position; }

private:
    void SetPiece(int start, int end, int direction);

    const Core::CCharString* m_source;
    char m_separator;
    int m_position = 0;
    int m_direction = 0;
    bool m_done = false;
    bool m_started = false;
    int m_start = 0; // current piece as [m_start, m_end) in the source
    int m_end = 0;
};

// Rewrites text, which matched pattern, into replacement: each wildcard (a separator) of the
// replacement receives what the matching wildcard of the pattern matched. With singleCharacter an
// empty pattern piece matches exactly one byte. "eq.band1.gain" with "eq.*.gain" and
// "filter.*.level" gives "filter.band1.level".
Core::CCharString SubstituteWildcards(const char* text, const Core::CCharString& pattern,
                                      const Core::CCharString& replacement, char separator = '*',
                                      bool singleCharacter = false);

} // namespace Orlo::CoreUtilities
