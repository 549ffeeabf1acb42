// Jumps of the code writer: known targets, open forward jumps filled in later, loops, and
// the page change with its trampolines for long jumps still open.

#include "scripting/jit/assembler.h"
#include "scripting/jit/executable_page.h"

#include <limits>

namespace Orlo::ScriptJit::assembler {

namespace {

std::int64_t Distance(const void* to, const void* from)
{
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(to) -
                                     reinterpret_cast<std::uintptr_t>(from));
}
std::uint8_t ShortOpcode(JumpType type)
{
    return type == Always ? 0xEB : static_cast<std::uint8_t>(0x70 + type);
}
// FarJump writes 13 bytes, so one reserve holds a whole trampoline with three bytes to spare.
constexpr int kTrampolineReserve = 16;

void CheckType(JumpType type)
{
    if (type < 0 || type > Always)
        throw AssemblerError();
}

} // namespace

// Encodes mov r11, imm64 and jmp r11: 2 + 8 + 3 = 13 bytes. It reaches every address but
// overwrites r11.
void CodeWriter::FarJump(const void* target)
{
    Byte(0x49);
    Byte(0xBB);
    Bytes(reinterpret_cast<std::uintptr_t>(target), 8);
    Byte(0x49);
    Byte(0xFF);
    Byte(0xE3);
}

// Picks the shortest form that reaches. A displacement counts from the end of the jump, so each
// form subtracts its own length: a target 10 bytes behind cursor gives -12 for the 2-byte form.
void CodeWriter::JumpTo(JumpType type, const void* target)
{
    CheckType(type);
    const std::int64_t shortDistance = Distance(target, cursor + 2);
    if (FitsInt8(shortDistance)) {
        Byte(ShortOpcode(type));
        Bytes(static_cast<std::uint64_t>(shortDistance), 1);
        return;
    }
    const std::int64_t nearDistance = Distance(target, cursor + (type == Always ? 5 : 6));
    if (FitsInt32(nearDistance)) {
        if (type == Always) {
            Byte(0xE9);
        } else {
            Byte(0x0F);
            Byte(static_cast<std::uint8_t>(0x80 + type));
        }
        Bytes(static_cast<std::uint32_t>(nearDistance), 4);
        return;
    }
    if (type != Always) {
        // Inverted condition skips the 13-byte far form.
        Byte(static_cast<std::uint8_t>(0x70 + (type ^ 1)));
        Byte(13);
    }
    FarJump(target);
}

std::uint8_t* CodeWriter::PrepareShortJump(JumpType type)
{
    CheckType(type);
    Byte(ShortOpcode(type));
    Byte(0);
    return cursor - 1;
}

// The displacement counts from the byte after the slot: with the slot at 100 and cursor at 110, it
// stores 9.
void CodeWriter::ResolveShortJump(std::uint8_t* slot)
{
    const std::int64_t d = Distance(cursor, slot) - 1;
    if (!FitsInt8(d))
        throw AssemblerError("Short jump too long.");
    Store(slot, static_cast<std::uint64_t>(d), 1);
}

// Returns the address of the open displacement for ResolveLongJump, and sets aside trampoline room
// in case the page changes before the target is known.
std::uint8_t* CodeWriter::PrepareLongJump(JumpType type)
{
    CheckType(type);
    if (type == Always) {
        Byte(0xE9);
    } else {
        Byte(0x0F);
        Byte(static_cast<std::uint8_t>(0x80 + type));
    }
    Bytes(0, 4);
    reservedTrampolineBytes += kTrampolineReserve;
    return cursor - 4;
}

void CodeWriter::ResolveLongJump(std::uint8_t* slot)
{
    // Only jumps of the current page still count in reservedTrampolineBytes; ContinueOnPage has
    // already turned the reserve of earlier ones into space on their page.
    const bool inPage = slot >= pageStart && slot < cursor;
    const std::int64_t d = Distance(cursor, slot) - 4;
    if (FitsInt32(d)) {
        Store(slot, static_cast<std::uint32_t>(d), 4);
        if (inPage)
            reservedTrampolineBytes -= kTrampolineReserve;
        return;
    }
    if (inPage)
        throw AssemblerError("Inside-page long jump too long.");
    // The jump lies in an earlier page: land through a trampoline in that page's reserve.
    std::uint8_t* const landing = cursor;
    std::uint8_t* const trampoline = trampolineCursor;
    const std::int64_t toTrampoline = Distance(trampoline, slot) - 4;
    if (trampoline == nullptr || !FitsInt32(toTrampoline))
        throw AssemblerError("Multi-page drifting! Can't recover from this.");
    // Borrows cursor to write the trampoline. It returns to the landing place even on a throw, and
    // the slot is patched only once the trampoline is complete.
    cursor = trampoline;
    try {
        FarJump(landing);
    } catch (...) {
        cursor = landing;
        throw;
    }
    Store(slot, static_cast<std::uint32_t>(toTrampoline), 4);
    trampolineCursor = cursor;
    cursor = landing;
}

// The x86 loop instructions count down rcx and have only an 8-bit displacement, so a distant
// target throws instead of taking a longer form.
void CodeWriter::Loop(JumpType type, const void* target)
{
    const std::int64_t d = Distance(target, cursor + 2);
    if (!FitsInt8(d))
        throw AssemblerError("Loop offset too far.");
    switch (type) {
    case IfEqual:
        Byte(0xE1);
        break;
    case IfNotEqual:
        Byte(0xE0);
        break;
    case Always:
        Byte(0xE2);
        break;
    default:
        throw AssemblerError("Unsupported loop type.");
    }
    Bytes(static_cast<std::uint64_t>(d), 1);
}

void CodeWriter::ContinueOnPage(ExecutablePage* oldPage, ExecutablePage* newPage)
{
    JumpTo(Always, newPage->base + newPage->used);
    // The reserve starts right behind the unconditional jump, so execution cannot fall into it;
    // two open long jumps make it 32 bytes.
    trampolineCursor = cursor;
    cursor += reservedTrampolineBytes;
    const auto d = static_cast<std::uint32_t>(cursor - oldPage->base);
    // Counts the reserve as used, so that code placed later at the old page's used mark starts
    // past it.
    if (d > oldPage->used && d <= oldPage->size)
        oldPage->used = d;
    AddView(newPage->base, newPage->WriteView(), newPage->size);
    cursor = pageStart = newPage->base + newPage->used;
    reservedTrampolineBytes = 0;
}

} // namespace Orlo::ScriptJit::assembler
