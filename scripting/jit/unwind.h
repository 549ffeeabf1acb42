#pragma once
// Unwind information for generated code. A C++ exception thrown by an application function that
// compiled code calls directly is caught in the compiled frame and becomes the script exception
// the engine's own call would raise; any other exception passes through the compiled frames on to
// the engine's caller, as it does through the interpreter.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Orlo::ScriptJit {

// The instruction placed right after every direct call of an application function (a no-op
// carrying a tag): what marks the call's return address as a place where exceptions are caught.
inline constexpr std::uint32_t kDirectCallMarkerOpcode = 0x00841F0F; // nop dword [rax+rax+disp32]
inline constexpr std::uint32_t kDirectCallMarkerTag = 0x4F4A4954;
inline constexpr int kDirectCallMarkerBytes = 8;

// Describes the compiled-code frame for a range of executable memory to the system's unwinder for
// as long as it lives.
class UnwindRegistration
{
public:
    UnwindRegistration(const void* begin, std::size_t bytes);
    ~UnwindRegistration();
    UnwindRegistration(const UnwindRegistration&) = delete;
    UnwindRegistration& operator=(const UnwindRegistration&) = delete;

private:
    std::unique_ptr<std::uint64_t[]> m_frames; // the CIE, one FDE and the end mark
};

} // namespace Orlo::ScriptJit
