#pragma once

#include <string>

#include "formats/vst3/host/plugin_instance.h"

namespace Orlo::Tools {

// The sample rates the tool renders at, for generated signals and input files alike.
constexpr double kMinSampleRate = 1000.0;
constexpr double kMaxSampleRate = 768000.0;

// Reads any audio file libsndfile knows (WAV of any sample format, AIFF, FLAC, ...) into floats.
// A file without frames, or at a rate outside kMinSampleRate .. kMaxSampleRate, is refused.
// False with one line saying why.
bool ReadAudioFile(const std::string& path, Audio::VST3Host::AudioData& audio, std::string& error);

// Writes audio in the format the file name's extension names: .wav (and a name without an
// extension, such as /dev/null), .w64, .caf, .aif/.aiff and .au as 32-bit floats, .flac as
// 24-bit, .ogg/.oga as Vorbis; any other extension is refused. The file is written through
// CReplacingFile: a regular file appears complete or not at all, a FIFO or character device
// is written directly, anything else is refused. False with one line saying why.
bool WriteAudioFile(const std::string& path, const Audio::VST3Host::AudioData& audio, std::string& error);

// A few seconds of a test signal: detuned sawtooth waves, one per channel, at a quarter of full scale.
Audio::VST3Host::AudioData MakeTestSignal(double sampleRate, int channels, double seconds);

} // namespace Orlo::Tools
