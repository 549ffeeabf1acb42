#pragma once

#include "audio/midi/midi_event.h"

namespace Orlo::Audio::MIDI {

// Sorts a run of events by time stamp (strictly less goes first), keeping events with equal
// stamps in their order (a controller before its note, the pieces of one system-exclusive
// message). In place, without heap memory: a merge sort whose merges go through a cache on the
// stack (64, 256 or 512 events by count) and fall back to rotations where neither half fits.
// A null pointer or a count below 2 changes nothing. Audio thread.
void SortEventsByTime(CMIDIEvent* events, int count);

} // namespace Orlo::Audio::MIDI
