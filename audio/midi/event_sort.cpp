#include "audio/midi/event_sort.h"

#include <algorithm>

namespace Orlo::Audio::MIDI {

namespace {

constexpr int kRunLength = 16;

bool Before(const CMIDIEvent& a, const CMIDIEvent& b)
{
    return a.GetTime() < b.GetTime();
}

void InsertionSort(CMIDIEvent* first, CMIDIEvent* last)
{
    for (CMIDIEvent* i = first + 1; i < last; ++i) {
        if (!Before(*i, *(i - 1)))
            continue;
        const CMIDIEvent moving = *i;
        CMIDIEvent* j = i;
        do {
            *j = *(j - 1);
            --j;
        } while (j > first && Before(moving, *(j - 1)));
        *j = moving;
    }
}

// Merges the sorted runs [first, middle) and [middle, last), stable: on equal stamps the left
// run's event goes first.
template <int CacheSize> class CMerger
{
public:
    void Merge(CMIDIEvent* first, CMIDIEvent* middle, CMIDIEvent* last)
    {
        if (first == middle || middle == last || !Before(*middle, *(middle - 1)))
            return;
        const auto leftLength = middle - first;
        const auto rightLength = last - middle;
        if (leftLength <= CacheSize)
            MergeForward(first, middle, last);
        else if (rightLength <= CacheSize)
            MergeBackward(first, middle, last);
        else
            MergeInPlace(first, middle, last);
    }

private:
    // The left run goes to the cache and is merged from the front.
    void MergeForward(CMIDIEvent* first, CMIDIEvent* middle, CMIDIEvent* last)
    {
        CMIDIEvent* cacheEnd = std::copy(first, middle, m_cache);
        CMIDIEvent* left = m_cache;
        CMIDIEvent* right = middle;
        CMIDIEvent* out = first;
        while (left < cacheEnd && right < last)
            *out++ = Before(*right, *left) ? *right++ : *left++;
        std::copy(left, cacheEnd, out);
    }

    // The right run goes to the cache and is merged from the back.
    void MergeBackward(CMIDIEvent* first, CMIDIEvent* middle, CMIDIEvent* last)
    {
        CMIDIEvent* cacheEnd = std::copy(middle, last, m_cache);
        CMIDIEvent* left = middle;
        CMIDIEvent* right = cacheEnd;
        CMIDIEvent* out = last;
        while (left > first && right > m_cache) {
            if (Before(*(right - 1), *(left - 1)))
                *--out = *--left;
            else
                *--out = *--right;
        }
        std::copy_backward(m_cache, right, out);
    }

    // Splits both runs around one event, rotates the middle pieces into place and merges the
    // two halves, which soon fit the cache.
    void MergeInPlace(CMIDIEvent* first, CMIDIEvent* middle, CMIDIEvent* last)
    {
        CMIDIEvent* cutLeft;
        CMIDIEvent* cutRight;
        if (middle - first >= last - middle) {
            cutLeft = first + (middle - first) / 2;
            cutRight = std::lower_bound(middle, last, *cutLeft, Before);
        } else {
            cutRight = middle + (last - middle) / 2;
            cutLeft = std::upper_bound(first, middle, *cutRight, Before);
        }
        CMIDIEvent* newMiddle = std::rotate(cutLeft, middle, cutRight);
        Merge(first, cutLeft, newMiddle);
        Merge(newMiddle, cutRight, last);
    }

    CMIDIEvent m_cache[CacheSize];
};

template <int CacheSize> void MergeSort(CMIDIEvent* events, int count)
{
    for (int start = 0; start < count; start += kRunLength)
        InsertionSort(events + start, events + std::min(start + kRunLength, count));
    CMerger<CacheSize> merger; // on this call's stack
    for (int width = kRunLength; width < count; width *= 2) {
        for (int start = 0; start + width < count; start += 2 * width) {
            merger.Merge(events + start, events + start + width, events + std::min(start + 2 * width, count));
        }
    }
}

} // namespace

void SortEventsByTime(CMIDIEvent* events, int count)
{
    if (!events || count < 2)
        return;
    if (count < 8)
        InsertionSort(events, events + count);
    else if (count < 64)
        MergeSort<64>(events, count);
    else if (count < 256)
        MergeSort<256>(events, count);
    else
        MergeSort<512>(events, count);
}

} // namespace Orlo::Audio::MIDI
