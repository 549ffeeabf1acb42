#pragma once

#include "formats/vst3/process_data.h"

namespace OrloExt::VST3Plugin {

// The speaker arrangement a bus of channels channels announces: none for 0, mono, stereo and the
// usual surround layouts, otherwise the lowest channels bits set (counts above 31 wrap around).
Orlo::VST3::SpeakerArrangement GetDefaultSpeakerArrangement(int channels);

} // namespace OrloExt::VST3Plugin
