/*
 * Provides one empty event list, built on the first call and then shared.
 */
#include "audio/midi/midi_event.h"

namespace Orlo::Audio::MIDI {

const IConstMIDIEvents& GetNoMIDIEvents()
{
    static const CoreUtilities::TCollection<CMIDIEvent, IConstMIDIEvent, IConstMIDIEvents> none(0);
    return none;
}

} // namespace Orlo::Audio::MIDI
