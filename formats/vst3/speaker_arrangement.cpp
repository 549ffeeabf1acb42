#include "formats/vst3/speaker_arrangement.h"

namespace OrloExt::VST3Plugin {

using Orlo::VST3::SpeakerArrangement;

SpeakerArrangement GetDefaultSpeakerArrangement(int channels)
{
    switch (channels) {
    case 0: return 0;
    case 1: return 0x80000;      // M
    case 2: return 0x3;          // L R
    case 3: return 0x7;          // L R C
    case 4: return 0x107;        // L R C S
    case 5: return 0x37;         // 5.0
    case 6: return 0x3F;         // 5.1
    case 7: return 0x13F;        // 6.1
    case 8: return 0xFF;         // 7.1 with centre pair
    case 9: return 0x2D037;      // 5.0.4
    case 10: return 0x2D03F;     // 5.1.4
    case 11: return 0x2D83F;
    case 12: return 0x2F83F;
    case 13: return 0x2FE37;
    case 14: return 0x2FE3F;
    case 24: return 0x7307FFFF;
    default: break;
    }
    // Shift counts wrap at 32, as a 32-bit shift of the original does.
    const unsigned bits = static_cast<unsigned>(channels) & 31u;
    return (SpeakerArrangement{1} << bits) - 1;
}

} // namespace OrloExt::VST3Plugin
