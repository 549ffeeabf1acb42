#pragma once

#include <string>

#include "formats/vst3/host/plugin_instance.h"

namespace Orlo::Tools {

// Reads any audio file libsndfile knows (WAV of any sample format, AIFF, FLAC, ...) into floats.
// False with one line saying why.
bool ReadAudioFile(const std::string& path, Audio::VST3Host::AudioData& audio, std::string& error);

// Writes a 32-bit float WAV. The file appears complete or not at all: it is written beside the
// target under a temporary name and renamed over it only when everything was written.
bool WriteFloatWav(const std::string& path, const Audio::VST3Host::AudioData& audio, std::string& error);

// A few seconds of a test signal: detuned sawtooth waves, one per channel, at a quarter of full scale.
Audio::VST3Host::AudioData MakeTestSignal(double sampleRate, int channels, double seconds);

} // namespace Orlo::Tools
