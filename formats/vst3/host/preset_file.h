#pragma once

#include <string>
#include <vector>

#include "formats/vst3/funknown.h"

namespace Orlo::Audio::VST3Host {

// The parts of a VST 3 preset file (".vstpreset"): the class it belongs to and the component's
// and controller's state chunks ("Comp", "Cont").
struct VST3Preset
{
    VST3::Uid classId{};
    std::vector<char> componentState;
    std::vector<char> controllerState; // empty when the file has none
};

// Whether bytes start like a VST 3 preset file ("VST3").
bool IsVST3Preset(const std::vector<char>& bytes);

// Reads a preset file; every offset and size is checked against the file. False with one line
// saying why.
bool ReadVST3Preset(const std::vector<char>& bytes, VST3Preset& preset, std::string& error);

// The file for a preset: header, the chunks, then the chunk list.
std::vector<char> WriteVST3Preset(const VST3Preset& preset);

// The 32 hexadecimal digits a preset file stores for a class, and back (false for anything else).
std::string ClassIdToText(const VST3::Uid& classId);
bool ClassIdFromText(const std::string& text, VST3::Uid& classId);

} // namespace Orlo::Audio::VST3Host
