#pragma once

#include <cstdint>
#include <string_view>

// What decoding an image file may allocate, checked from its header before anything is made:
// each picture at most kMaxDecodedImageBytes as 32-bit pixels, and no more than the memory share
// of the skin the thread works for has left (core/memory_share.h), in which its bitmap then counts
// while it lives: one number bounds a skin's pictures with everything else it makes. A file's
// compressed size says nothing about the bitmap it makes. Any thread.
namespace Orlo::Win32 {

constexpr uint64_t kMaxDecodedImageBytes = uint64_t(128) << 20;

// True when a picture of width x height may be decoded now: its 32-bit bitmap within the bound (a
// refusal is told through the thread's output budget, once per picture; name: its file) and within
// what the thread's memory share has left (a refusal is the share's, told in the skin's log).
bool TakeDecodedImage(uint64_t width, uint64_t height, std::string_view name = {});

} // namespace Orlo::Win32
