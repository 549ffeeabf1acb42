/*
 * Builds instructions in layers. The public operations choose opcode, prefix and width, then use a
 * shared encoder for a memory operand or a single register, or emit the REX and ModRM bytes
 * themselves. Everything ends in Store, which translates the run address in cursor into the
 * writable view of the same page, so distances are computed from run addresses while bytes go
 * through the view. r11 is the scratch register for far addresses, far call targets and large
 * 64-bit constants, so no live value may be kept in it across these operations.
 */
#include "scripting/jit/assembler.h"

#include "scripting/jit/executable_page.h"

#include <cstring>
#include <limits>

namespace Orlo::ScriptJit::assembler {

namespace {

// spl, bpl, sil and dil need a REX byte; without one the codes name ah, ch, dh and bh.
bool ByteNeedsRex(std::uint8_t code)
{
    return code >= 4 && code <= 7;
}
// Masking gives the number within the register bank, since xmm codes start at 16: xmm9 is 25, 25 &
// 15 is 9, so it needs a REX extension bit.
bool High(std::uint8_t code)
{
    return (code & 15) > 7;
}
// The processor sign-extends a 32-bit address field to 64 bits, so this is the highest low address
// that can be written directly into an instruction.
constexpr std::uint64_t kNearAbsoluteLimit = 0x7FFFFFFFu;

} // namespace

MemoryOperand::MemoryOperand(CodeWriter* w, std::uint64_t address)
    : writer(w), absoluteAddress(address), bitMode(w ? w->defaultBitMode : 32)
{
}

// A bit mode of 0 means that the operand states no width of its own.
std::int32_t RegisterOperand::EffectiveBitMode() const
{
    return bitMode != 0 ? bitMode : (writer ? writer->defaultBitMode : 32);
}

MemoryOperand RegisterOperand::operator*() const
{
    MemoryOperand m;
    m.writer = writer;
    m.base = code;
    // The register's own width says nothing about the data it points to, so the writer's default
    // is used; At replaces it with an explicit width.
    m.bitMode = writer ? writer->defaultBitMode : 32;
    return m;
}

MemoryOperand At(CodeWriter& w, std::uint8_t base, std::int32_t displacement, std::int32_t bits)
{
    MemoryOperand m = *w.Reg(base);
    m.displacement = displacement;
    m.bitMode = bits;
    return m;
}

CodeWriter::CodeWriter(ExecutablePage* page, std::int32_t bits) : defaultBitMode(bits)
{
    // Code runs at base but is written through WriteView, and the two addresses may differ.
    AddView(page->base, page->WriteView(), page->size);
    cursor = pageStart = page->base + page->used;
}

CodeWriter::CodeWriter(std::uint8_t* buffer, std::size_t size, std::int32_t bits) : defaultBitMode(bits)
{
    // Run and write address are the same here, so WriteAddress returns its argument unchanged.
    AddView(buffer, buffer, size);
    cursor = pageStart = buffer;
}

void CodeWriter::AddView(std::uint8_t* exec, std::uint8_t* write, std::size_t size)
{
    m_views.push_back(View{exec, write, size});
    m_currentView = m_views.size() - 1;
}

// Finds the view that holds the whole range and applies the same offset on its writable side. The
// view of the last write is tried first, and a store into another page switches to that one. A
// range that crosses the end of a view fits nowhere and throws before any of its bytes is written.
std::uint8_t* CodeWriter::WriteAddress(std::uint8_t* exec, std::size_t count)
{
    auto inside = [&](const View& v) { return exec >= v.exec && exec + count <= v.exec + v.size; };
    if (!inside(m_views[m_currentView])) {
        std::size_t i = 0;
        while (i < m_views.size() && !inside(m_views[i]))
            ++i;
        if (i == m_views.size())
            throw AssemblerError("Write outside the code pages.");
        m_currentView = i;
    }
    const View& v = m_views[m_currentView];
    return v.write + (exec - v.exec);
}

void CodeWriter::Store(std::uint8_t* at, std::uint64_t value, int count)
{
    std::uint8_t* w = WriteAddress(at, static_cast<std::size_t>(count));
    // Writes the lowest byte first, as x86 expects: 0x1234 with count 2 becomes 34 12.
    for (int i = 0; i < count; ++i)
        w[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void CodeWriter::Byte(std::uint8_t value)
{
    Bytes(value, 1);
}

void CodeWriter::Bytes(std::uint64_t value, int count)
{
    // The cursor moves only after the store succeeded. If it throws, bytes already emitted for the
    // same instruction stay in the page.
    Store(cursor, value, count);
    cursor += count;
}

// Collects the W bit (64-bit operand) and the fourth bit of up to three register numbers. A plain
// 0x40 carries no information and is left out unless force is set for a byte register. For w with
// reg r9 and base rax the result is 0x40 | 8 | 4 = 0x4C.
void CodeWriter::Rex(bool w, std::uint8_t reg, std::uint8_t index, std::uint8_t base, bool force)
{
    std::uint8_t rex =
        0x40 | (w ? 8 : 0) | (High(reg) ? 4 : 0) | (High(index) ? 2 : 0) | (High(base) ? 1 : 0);
    if (rex != 0x40 || force)
        Byte(rex);
}

void CodeWriter::ModRmRegister(std::uint8_t reg, std::uint8_t rm)
{
    // 0xC0 selects the register-direct form. Only three bits per register fit here; the fourth
    // must already have gone into REX.
    Byte(0xC0 | (reg & 7) << 3 | (rm & 7));
}

// Shared path of the memory forms. The 64-bit width comes from mem.bitMode, not from the register,
// and an absolute address ignores displacement and index. An immediate has to be emitted by the
// caller afterwards. Example: loading rax from 64-bit [rbp - 8] gives 48 8B 45 F8.
void CodeWriter::EncodeMemory(std::uint8_t prefix, std::initializer_list<std::uint8_t> opcode,
                              MemoryOperand mem, std::uint8_t regField, bool allowW, bool byteRegister)
{
    mem.regField = regField;
    const bool absolute = mem.absoluteAddress != 0;
    if (!absolute && mem.scale != 0) {
        if (mem.scale != 1 && mem.scale != 2 && mem.scale != 4 && mem.scale != 8)
            throw AssemblerError();
        // In a SIB byte the index value 4 means no index, so rsp cannot serve as one; the mask
        // refuses r12 as well.
        if ((mem.index & 7) == 4)
            throw AssemblerError();
    }
    const bool far = absolute && mem.absoluteAddress > kNearAbsoluteLimit;
    if (far) {
        // 49 BB is mov r11, imm64. It is a complete instruction of its own and so must come before
        // the prefix of the real one, which then addresses [r11]. A register operand of r11 would
        // lose its value here.
        Byte(0x49);
        Byte(0xBB);
        Bytes(mem.absoluteAddress, 8);
        mem.base = r11;
    }
    // The order is fixed: a REX byte counts only when it stands directly before the opcode, so the
    // legacy prefix goes first.
    if (prefix)
        Byte(prefix);
    const bool indexed = !absolute && mem.scale != 0;
    Rex(allowW && mem.bitMode == 64, mem.regField, indexed ? mem.index : 0, absolute && !far ? 0 : mem.base,
        byteRegister && ByteNeedsRex(mem.regField));
    for (std::uint8_t b : opcode)
        Byte(b);
    const std::uint8_t reg = static_cast<std::uint8_t>((mem.regField & 7) << 3);
    if (absolute && !far) {
        // Without a SIB byte, 64-bit mode would read the 32-bit field as relative to rip. SIB 0x25
        // means neither base nor index, which leaves a plain address.
        Byte(reg | 4);
        Byte(0x25);
        Bytes(mem.absoluteAddress & 0xFFFFFFFFu, 4);
        return;
    }
    if (far) {
        // 3 is the low part of r11; its fourth bit went into REX through mem.base.
        Byte(reg | 3);
        return;
    }
    const std::uint8_t base = mem.base & 7;
    const std::int32_t disp = mem.displacement;
    // A zero displacement can be dropped except for rbp and r13, whose pattern without
    // displacement has another meaning, so they get an explicit zero byte. A displacement of -8
    // takes one byte, 200 takes four.
    const int dispBytes = (disp == 0 && base != 5) ? 0 : (FitsInt8(disp) ? 1 : 4);
    const std::uint8_t mod = dispBytes == 0 ? 0x00 : (dispBytes == 1 ? 0x40 : 0x80);
    if (indexed) {
        const std::uint8_t scaleBits = mem.scale == 1 ? 0 : mem.scale == 2 ? 1 : mem.scale == 4 ? 2 : 3;
        Byte(mod | reg | 4);
        Byte(static_cast<std::uint8_t>(scaleBits << 6 | (mem.index & 7) << 3 | base));
    } else {
        Byte(mod | reg | base);
        // A base field of 4 announces a SIB byte, so rsp and r12 need one even without an index;
        // 0x24 says there is none.
        if (base == 4)
            Byte(0x24);
    }
    if (dispBytes)
        Bytes(static_cast<std::uint32_t>(disp), dispBytes);
}

// The digit fills the ModRM reg field and extends the opcode. Set byteRegister when the
// instruction works on a byte although the operand's bit mode says otherwise, as SetCondition
// does.
void CodeWriter::EncodeSingle(std::uint8_t prefix, std::initializer_list<std::uint8_t> opcode,
                              RegisterOperand reg, std::uint8_t digit, bool byteRegister)
{
    if (prefix)
        Byte(prefix);
    Rex(reg.EffectiveBitMode() == 64, 0, 0, reg.code,
        (byteRegister || reg.EffectiveBitMode() == 8) && ByteNeedsRex(reg.code));
    for (std::uint8_t b : opcode)
        Byte(b);
    ModRmRegister(digit, reg.code);
}

// ---- moves

void CodeWriter::Mov(RegisterOperand dst, RegisterOperand src)
{
    if (dst.IsXmm() != src.IsXmm())
        throw AssemblerError();
    if (!dst.IsXmm()) {
        // Nothing is emitted for a move onto itself, so a 32-bit one does not clear the upper half
        // of the register.
        if (dst.code == src.code)
            return;
        Rex(dst.EffectiveBitMode() == 64, src.code, 0, dst.code);
        Byte(0x89);
        ModRmRegister(src.code, dst.code);
        return;
    }
    const std::int32_t width = dst.bitMode != 0 ? dst.bitMode : src.EffectiveBitMode();
    if (width != 32 && width != 64)
        return;
    // F3 and F2 select movss and movsd, which between registers replace only the low scalar of dst
    // and keep its other bits.
    Byte(width == 32 ? 0xF3 : 0xF2);
    Rex(false, dst.code, 0, src.code);
    Byte(0x0F);
    Byte(0x10);
    ModRmRegister(dst.code, src.code);
}

void CodeWriter::Mov(RegisterOperand dst, MemoryOperand src)
{
    if (dst.IsXmm()) {
        if (src.bitMode != 32 && src.bitMode != 64)
            return;
        EncodeMemory(src.bitMode == 32 ? 0xF3 : 0xF2, {0x0F, 0x10}, src, dst.code, false);
        return;
    }
    // An 8- or 16-bit load leaves the rest of the register as it was, while a 32-bit load clears
    // the upper half.
    const std::int32_t width = dst.bitMode != 0 ? dst.bitMode : src.bitMode;
    if (width == 8)
        EncodeMemory(0, {0x8A}, src, dst.code, true, true);
    else if (width == 16)
        EncodeMemory(0x66, {0x8B}, src, dst.code);
    else
        EncodeMemory(0, {0x8B}, src, dst.code);
}

void CodeWriter::Mov(MemoryOperand dst, RegisterOperand src)
{
    if (src.IsXmm()) {
        if (dst.bitMode != 32 && dst.bitMode != 64)
            throw AssemblerError("Unsupported bitmode for xmm register");
        EncodeMemory(dst.bitMode == 32 ? 0xF3 : 0xF2, {0x0F, 0x11}, dst, src.code, false);
        return;
    }
    if (dst.bitMode == 8)
        EncodeMemory(0, {0x88}, dst, src.code, true, true);
    else if (dst.bitMode == 16)
        EncodeMemory(0x66, {0x89}, dst, src.code);
    else
        EncodeMemory(0, {0x89}, dst, src.code);
}

// Returns the run address of the immediate so that it can be rewritten later, or null with nothing
// emitted for an unknown width. For r9 at 64 bits the code is 49 B9 plus eight bytes, and the
// result is cursor - 8.
std::uint8_t* CodeWriter::MovPatchable(RegisterOperand dst, std::uint64_t value)
{
    const std::int32_t width = dst.EffectiveBitMode();
    const std::uint8_t low = dst.code & 7;
    switch (width) {
    case 8:
        Rex(false, 0, 0, dst.code, ByteNeedsRex(dst.code));
        Byte(0xB0 + low);
        Bytes(value, 1);
        return cursor - 1;
    case 16:
        Byte(0x66);
        Rex(false, 0, 0, dst.code);
        Byte(0xB8 + low);
        Bytes(value, 2);
        return cursor - 2;
    case 32:
        Rex(false, 0, 0, dst.code);
        Byte(0xB8 + low);
        Bytes(value, 4);
        return cursor - 4;
    case 64:
        Rex(true, 0, 0, dst.code);
        Byte(0xB8 + low);
        Bytes(value, 8);
        return cursor - 8;
    default:
        return nullptr;
    }
}

void CodeWriter::MovImmediate(RegisterOperand dst, std::uint64_t value)
{
    MovPatchable(dst, value);
}

// Null takes the shorter 32-bit form, which is enough because a 32-bit write clears the upper
// half. dst is a reference, so the caller's operand keeps the width chosen here.
void CodeWriter::MovPointer(RegisterOperand& dst, const void* pointer)
{
    if (pointer == nullptr) {
        dst.bitMode = 32;
        MovPatchable(dst, 0);
        return;
    }
    dst.bitMode = 64;
    MovPatchable(dst, reinterpret_cast<std::uint64_t>(pointer));
}

void CodeWriter::MovImmediate(MemoryOperand dst, std::uint64_t value)
{
    if (dst.bitMode == 8) {
        EncodeMemory(0, {0xC6}, dst, 0);
        Bytes(value, 1);
    } else if (dst.bitMode == 16) {
        EncodeMemory(0x66, {0xC7}, dst, 0);
        Bytes(value, 2);
    } else {
        // The immediate has four bytes even for a 64-bit destination, where the processor
        // sign-extends it. Higher bits of value are dropped, so full 64-bit constants go through
        // MovQword.
        EncodeMemory(0, {0xC7}, dst, 0);
        Bytes(value, 4);
    }
}

void CodeWriter::MovQword(MemoryOperand dst, std::uint64_t value)
{
    dst.bitMode = 64;
    // Such a value has bit 31 clear, so the sign extension of the short form reproduces it
    // exactly.
    if (value < kNearAbsoluteLimit) {
        MovImmediate(dst, value);
        return;
    }
    // A far address occupies r11 itself, which leaves no room for the constant there, so two
    // 32-bit stores are used. 0x1122334455667788 is written as 0x55667788 and then 0x11223344 four
    // bytes higher. The address itself is advanced because absolute operands ignore the
    // displacement.
    if (dst.absoluteAddress > kNearAbsoluteLimit) {
        dst.bitMode = 32;
        MovImmediate(dst, value & 0xFFFFFFFFu);
        dst.absoluteAddress += 4;
        MovImmediate(dst, value >> 32);
        return;
    }
    // Loads the constant into r11, so dst must not use r11 as base or index.
    Byte(0x49);
    Byte(0xBB);
    Bytes(value, 8);
    EncodeMemory(0, {0x89}, dst, r11);
}

void CodeWriter::MovSignExtend(RegisterOperand dst, MemoryOperand src)
{
    // The selector is the width that is read, while a src.bitMode of 64 makes the result 64 bits
    // wide. A 32-bit dst with a 64-bit src operand therefore reads four bytes and extends them to
    // eight.
    const std::int32_t selector = dst.bitMode != 0 ? dst.bitMode : src.bitMode;
    switch (selector) {
    case 8:
        EncodeMemory(0, {0x0F, 0xBE}, src, dst.code);
        break;
    case 16:
        EncodeMemory(0, {0x0F, 0xBF}, src, dst.code);
        break;
    case 32:
        EncodeMemory(0, {0x63}, src, dst.code);
        break;
    case 64:
        Mov(dst, src);
        break;
    default:
        break;
    }
}

void CodeWriter::MovZeroExtendByte(RegisterOperand dst, RegisterOperand src)
{
    const std::int32_t width = dst.EffectiveBitMode();
    if (width == 8 || width == 16)
        throw AssemblerError();
    if (width != 32 && width != 64)
        return;
    Rex(src.EffectiveBitMode() == 64, dst.code, 0, src.code, ByteNeedsRex(src.code));
    Byte(0x0F);
    Byte(0xB6);
    ModRmRegister(dst.code, src.code);
}

void CodeWriter::Lea(RegisterOperand dst, MemoryOperand src)
{
    // The operand's width would otherwise set the width of the result, and a 32-bit lea would cut
    // the address.
    src.bitMode = 64;
    EncodeMemory(0, {0x8D}, src, dst.code);
}

void CodeWriter::Xchg(RegisterOperand a, RegisterOperand b)
{
    if (a.code == b.code)
        return;
    const bool w = b.EffectiveBitMode() == 64;
    // Exchanges with rax have a one-byte opcode, 0x90 plus the other register: rax with rcx at 64
    // bits is 48 91. Equal registers have already returned.
    if (a.code == rax || b.code == rax) {
        const std::uint8_t other = a.code == rax ? b.code : a.code;
        Rex(w, 0, 0, other);
        Byte(0x90 + (other & 7));
        return;
    }
    Rex(w, a.code, 0, b.code);
    Byte(0x87);
    ModRmRegister(a.code, b.code);
}

// The processor locks an exchange with memory implicitly, so it is atomic and costs more than a
// plain move.
void CodeWriter::Xchg(MemoryOperand a, RegisterOperand b)
{
    const std::int32_t width = b.bitMode != 0 ? b.bitMode : a.bitMode;
    if (width == 8)
        EncodeMemory(0, {0x86}, a, b.code, true, true);
    else if (width == 16)
        EncodeMemory(0x66, {0x87}, a, b.code);
    else
        EncodeMemory(0, {0x87}, a, b.code);
}

void CodeWriter::CopyThrough(MemoryOperand dst, MemoryOperand src, RegisterOperand via)
{
    if (dst.bitMode != src.bitMode)
        throw AssemblerError();
    switch (src.bitMode) {
    case 8:
    case 16:
    case 32: {
        // Narrow copies load 32 bits into via, and the store then writes only the width of dst.
        // The old content of via is lost.
        MemoryOperand load = src;
        load.bitMode = 32;
        Mov(RegisterOperand(this, via.code, 32), load);
        Mov(dst, RegisterOperand(this, via.code, 32));
        break;
    }
    case 64:
        Mov(RegisterOperand(this, via.code, 64), src);
        Mov(dst, RegisterOperand(this, via.code, 64));
        break;
    default:
        break;
    }
}

void CodeWriter::Push(RegisterOperand reg)
{
    // Pushes are 64 bits wide without REX.W, so a prefix is needed only to reach r8 to r15.
    // Neither Push nor Pop updates stackDepth.
    if (reg.code > 7)
        Byte(0x41);
    Byte(0x50 + (reg.code & 7));
}

void CodeWriter::Pop(RegisterOperand reg)
{
    if (reg.code > 7)
        Byte(0x41);
    Byte(0x58 + (reg.code & 7));
}

void CodeWriter::Push(MemoryOperand mem)
{
    EncodeMemory(0, {0xFF}, mem, 6);
}

// ---- arithmetic

void CodeWriter::ImmediateArith(RegisterOperand reg, std::uint32_t value, std::uint8_t raxOpcode,
                                std::uint8_t digit)
{
    // With zero no instruction is emitted and the flags keep their old state, so do not branch on
    // the flags of an Add or Sub whose value may be zero.
    if (value == 0)
        return;
    Rex(reg.EffectiveBitMode() == 64, 0, 0, reg.code);
    if (reg.code == rax) {
        Byte(raxOpcode);
        Bytes(value, 4);
    } else if (value <= 127) {
        // The one-byte immediate is sign-extended, which is why it ends at 127. Subtracting 32
        // from rsp at 64 bits gives 48 83 EC 20.
        Byte(0x83);
        ModRmRegister(digit, reg.code);
        Byte(static_cast<std::uint8_t>(value));
    } else {
        Byte(0x81);
        ModRmRegister(digit, reg.code);
        Bytes(value, 4);
    }
}

void CodeWriter::Add(RegisterOperand reg, std::uint32_t value)
{
    ImmediateArith(reg, value, 0x05, 0);
}
void CodeWriter::Sub(RegisterOperand reg, std::uint32_t value)
{
    ImmediateArith(reg, value, 0x2D, 5);
}
void CodeWriter::Add(RegisterOperand reg, MemoryOperand mem)
{
    EncodeMemory(0, {0x03}, mem, reg.code);
}
void CodeWriter::Sub(RegisterOperand reg, MemoryOperand mem)
{
    EncodeMemory(0, {0x2B}, mem, reg.code);
}
void CodeWriter::And(RegisterOperand reg, MemoryOperand mem)
{
    EncodeMemory(0, {0x23}, mem, reg.code);
}
void CodeWriter::Or(RegisterOperand reg, MemoryOperand mem)
{
    EncodeMemory(0, {0x0B}, mem, reg.code);
}
void CodeWriter::Xor(RegisterOperand reg, MemoryOperand mem)
{
    EncodeMemory(0, {0x33}, mem, reg.code);
}
void CodeWriter::IMul(RegisterOperand reg, MemoryOperand mem)
{
    EncodeMemory(0, {0x0F, 0xAF}, mem, reg.code);
}

void CodeWriter::And(RegisterOperand reg, std::uint32_t value)
{
    switch (reg.EffectiveBitMode()) {
    case 8:
        EncodeSingle(0, {0x80}, reg, 4);
        Bytes(value, 1);
        break;
    case 16:
        EncodeSingle(0x66, {0x81}, reg, 4);
        Bytes(value, 2);
        break;
    case 32:
    case 64:
        if (reg.code == rax) {
            Rex(reg.EffectiveBitMode() == 64, 0, 0, 0);
            Byte(0x25);
        } else {
            EncodeSingle(0, {0x81}, reg, 4);
        }
        // At 64 bits the mask is sign-extended: 0xFFFFFFF0 keeps the upper half and clears the low
        // four bits, whereas 0x7FFFFFFF clears the upper half too.
        Bytes(value, 4);
        break;
    default:
        break;
    }
}

void CodeWriter::And(RegisterOperand a, RegisterOperand b)
{
    const std::int32_t width = a.EffectiveBitMode();
    if (width != 8 && width != 16 && width != 32 && width != 64)
        return;
    if (width == 16)
        Byte(0x66);
    // Either register may be the one that needs the empty REX byte, so both are checked.
    Rex(width == 64, b.code, 0, a.code, width == 8 && (ByteNeedsRex(a.code) || ByteNeedsRex(b.code)));
    Byte(width == 8 ? 0x20 : 0x21);
    ModRmRegister(b.code, a.code);
}

void CodeWriter::And(MemoryOperand mem, std::uint32_t value)
{
    // The immediate is always four bytes; a 64-bit operand gets it sign-extended, and any other
    // width is handled as 32 bits.
    EncodeMemory(0, {0x81}, mem, 4);
    Bytes(value, 4);
}

void CodeWriter::CompareByte(MemoryOperand mem, std::uint8_t value)
{
    EncodeMemory(0, {0x80}, mem, 7, false);
    Byte(value);
}

void CodeWriter::Xor(RegisterOperand a, RegisterOperand b)
{
    if (a.IsXmm() || b.IsXmm())
        throw AssemblerError();
    Rex(a.EffectiveBitMode() == 64, b.code, 0, a.code);
    Byte(0x31);
    ModRmRegister(b.code, a.code);
}

void CodeWriter::Cmp(RegisterOperand reg, std::uint32_t value)
{
    switch (reg.EffectiveBitMode()) {
    case 8:
        EncodeSingle(0, {0x80}, reg, 7);
        Bytes(value, 1);
        break;
    case 16:
        EncodeSingle(0x66, {0x81}, reg, 7);
        Bytes(value, 2);
        break;
    case 32:
    case 64:
        EncodeSingle(0, {0x81}, reg, 7);
        // Sign-extended for a 64-bit register, so 0xFFFFFFFF compares against -1 there.
        Bytes(value, 4);
        break;
    default:
        break;
    }
}

void CodeWriter::Cmp(RegisterOperand reg, MemoryOperand mem)
{
    const std::int32_t width = reg.bitMode != 0 ? reg.bitMode : mem.bitMode;
    if (width == 8)
        EncodeMemory(0, {0x3A}, mem, reg.code, true, true);
    else if (width == 16)
        EncodeMemory(0x66, {0x3B}, mem, reg.code);
    else
        EncodeMemory(0, {0x3B}, mem, reg.code);
}

void CodeWriter::IMul(RegisterOperand reg, MemoryOperand mem, std::int32_t value)
{
    const std::int32_t width = defaultBitMode;
    if (width != 16 && width != 32 && width != 64)
        return;
    const std::uint8_t prefix = width == 16 ? 0x66 : 0;
    // Small factors use the form with a one-byte immediate: 100 takes one byte, 1000 takes four,
    // or two at a default width of 16.
    if (FitsInt8(value)) {
        EncodeMemory(prefix, {0x6B}, mem, reg.code);
        Bytes(static_cast<std::uint32_t>(value), 1);
    } else {
        EncodeMemory(prefix, {0x69}, mem, reg.code);
        Bytes(static_cast<std::uint32_t>(value), width == 16 ? 2 : 4);
    }
}

// Divides the pair edx:eax (rdx:rax at 64 bits), leaving the quotient in eax and the remainder in
// edx. The upper half must be zeroed first for an unsigned division. A zero divisor or a quotient
// that does not fit raises a processor fault.
void CodeWriter::Div(RegisterOperand reg)
{
    EncodeSingle(0, {0xF7}, reg, 6);
}
// Uses the same register pair as Div, but the upper half must hold the sign, so
// SignExtendAccumulator goes before it. The smallest integer divided by -1 faults as well.
void CodeWriter::IDiv(RegisterOperand reg)
{
    EncodeSingle(0, {0xF7}, reg, 7);
}
void CodeWriter::Neg(RegisterOperand reg)
{
    EncodeSingle(0, {0xF7}, reg, 3);
}
void CodeWriter::Not(RegisterOperand reg)
{
    EncodeSingle(0, {static_cast<std::uint8_t>(reg.EffectiveBitMode() == 8 ? 0xF6 : 0xF7)}, reg, 2);
}

namespace {
struct WidthOpcodes
{
    std::uint8_t prefix;
    std::uint8_t opcode;
};
// Widths 16, 32 and 64 share one opcode; 0x66 marks 16 bits, and EncodeMemory adds REX.W for 64.
WidthOpcodes ByWidth(std::int32_t width, std::uint8_t byteOpcode, std::uint8_t wordOpcode)
{
    if (width == 8)
        return {0, byteOpcode};
    if (width == 16)
        return {0x66, wordOpcode};
    return {0, wordOpcode};
}
} // namespace

void CodeWriter::Neg(MemoryOperand mem)
{
    const auto op = ByWidth(mem.bitMode, 0xF6, 0xF7);
    EncodeMemory(op.prefix, {op.opcode}, mem, 3);
}

void CodeWriter::Not(MemoryOperand mem)
{
    const auto op = ByWidth(mem.bitMode, 0xF6, 0xF7);
    EncodeMemory(op.prefix, {op.opcode}, mem, 2);
}

void CodeWriter::Inc(MemoryOperand mem)
{
    const auto op = ByWidth(mem.bitMode, 0xFE, 0xFF);
    EncodeMemory(op.prefix, {op.opcode}, mem, 0);
}

void CodeWriter::Dec(MemoryOperand mem)
{
    const auto op = ByWidth(mem.bitMode, 0xFE, 0xFF);
    EncodeMemory(op.prefix, {op.opcode}, mem, 1);
}

void CodeWriter::Shift(RegisterOperand reg, RegisterOperand count, std::uint8_t digit)
{
    // The instruction takes its count from cl and names no count register, so another one would be
    // ignored silently. The processor uses only the low five bits of the count, or six for 64-bit
    // operands.
    if (count.code != rcx)
        throw AssemblerError("Can only rotate by ECX");
    EncodeSingle(0, {0xD3}, reg, digit);
}

void CodeWriter::ShiftLeft(RegisterOperand reg, RegisterOperand count)
{
    Shift(reg, count, 4);
}
void CodeWriter::ShiftRightLogical(RegisterOperand reg, RegisterOperand count)
{
    Shift(reg, count, 5);
}
void CodeWriter::ShiftRightArithmetic(RegisterOperand reg, RegisterOperand count)
{
    Shift(reg, count, 7);
}

void CodeWriter::Add(RegisterOperand dst, RegisterOperand src)
{
    // This opcode keeps its destination in the rm field, so src goes into reg; the same holds for
    // Sub, Cmp and Or below.
    Rex(dst.EffectiveBitMode() == 64, src.code, 0, dst.code);
    Byte(0x01);
    ModRmRegister(src.code, dst.code);
}
void CodeWriter::Sub(RegisterOperand dst, RegisterOperand src)
{
    Rex(dst.EffectiveBitMode() == 64, src.code, 0, dst.code);
    Byte(0x29);
    ModRmRegister(src.code, dst.code);
}
void CodeWriter::Cmp(RegisterOperand a, RegisterOperand b)
{
    Rex(a.EffectiveBitMode() == 64, b.code, 0, a.code);
    Byte(0x39);
    ModRmRegister(b.code, a.code);
}
void CodeWriter::Or(RegisterOperand dst, RegisterOperand src)
{
    Rex(dst.EffectiveBitMode() == 64, src.code, 0, dst.code);
    Byte(0x09);
    ModRmRegister(src.code, dst.code);
}
void CodeWriter::IMul(RegisterOperand dst, RegisterOperand src)
{
    // Here the destination sits in the reg field, the reverse of Add, so the arguments to Rex and
    // ModRmRegister swap places.
    Rex(dst.EffectiveBitMode() == 64, dst.code, 0, src.code);
    Byte(0x0F);
    Byte(0xAF);
    ModRmRegister(dst.code, src.code);
}
void CodeWriter::CMov(JumpType type, RegisterOperand dst, RegisterOperand src)
{
    // Always is 16 and no processor condition; adding it to 0x40 would produce 0x50, a different
    // instruction. With 32-bit operands the upper half of dst is cleared even when the condition
    // fails.
    if (type < 0 || type > 15)
        throw AssemblerError();
    Rex(dst.EffectiveBitMode() == 64, dst.code, 0, src.code);
    Byte(0x0F);
    Byte(static_cast<std::uint8_t>(0x40 + type));
    ModRmRegister(dst.code, src.code);
}
void CodeWriter::SignExtendAccumulator(std::int32_t bits)
{
    if (bits == 64)
        Byte(0x48);
    Byte(0x99);
}
void CodeWriter::Sse(std::uint8_t prefix, std::uint8_t opcode, RegisterOperand reg, MemoryOperand mem,
                     bool wide)
{
    // The opcode fixes how much memory is read, so the operand's bit mode is replaced and serves
    // only to carry REX.W.
    mem.bitMode = wide ? 64 : 32;
    EncodeMemory(prefix, {0x0F, opcode}, mem, reg.code, wide);
}
void CodeWriter::Sse(std::uint8_t prefix, std::uint8_t opcode, RegisterOperand reg, RegisterOperand rm,
                     bool wide)
{
    if (prefix)
        Byte(prefix);
    Rex(wide, reg.code, 0, rm.code);
    Byte(0x0F);
    Byte(opcode);
    ModRmRegister(reg.code, rm.code);
}

void CodeWriter::SetCondition(RegisterOperand reg, JumpType type)
{
    if (type < 0 || type > 15)
        throw AssemblerError();
    // Writes only the low byte of the register; follow with MovZeroExtendByte when the whole
    // register is to be used. IfEqual is 4, giving opcode 0F 94.
    EncodeSingle(0, {0x0F, static_cast<std::uint8_t>(0x90 + type)}, reg, 0, true);
}

void CodeWriter::SetDirection(bool clear)
{
    // A set flag makes string copies run downwards. The usual x86-64 calling conventions expect it
    // clear at calls and returns.
    Byte(clear ? 0xFC : 0xFD);
}

// Copies one element from [rsi] to [rdi] and moves both registers by step, in the direction set by
// SetDirection. No repeat prefix is emitted, so larger blocks need several calls.
void CodeWriter::StringCopy(int step)
{
    switch (step) {
    case 1:
        Byte(0xA4);
        break;
    case 2:
        Byte(0x66);
        Byte(0xA5);
        break;
    case 4:
        Byte(0xA5);
        break;
    case 8:
        Byte(0x48);
        Byte(0xA5);
        break;
    default:
        throw AssemblerError("Invalid string copy step size.");
    }
}

// ---- x87

void CodeWriter::FpuMemory(std::uint8_t op32, std::uint8_t op64, MemoryOperand mem, std::uint8_t digit)
{
    // The two precisions differ only in the opcode; the digit that selects the operation is the
    // same for both.
    EncodeMemory(0, {mem.bitMode == 64 ? op64 : op32}, mem, digit);
}

void CodeWriter::FpuLoad(MemoryOperand mem)
{
    FpuMemory(0xD9, 0xDD, mem, 0);
}
void CodeWriter::FpuLoadInt32(MemoryOperand mem)
{
    EncodeMemory(0, {0xDB}, mem, 0);
}
void CodeWriter::FpuStore(MemoryOperand mem, bool pop)
{
    // Digit 3 also pops the register stack, digit 2 leaves the value on it.
    FpuMemory(0xD9, 0xDD, mem, pop ? 3 : 2);
}
void CodeWriter::FpuAdd(MemoryOperand mem)
{
    FpuMemory(0xD8, 0xDC, mem, 0);
}
void CodeWriter::FpuSub(MemoryOperand mem, bool reverse)
{
    // Normally the memory value is subtracted from the stack top; reverse subtracts the top from
    // memory. The result replaces the top either way.
    FpuMemory(0xD8, 0xDC, mem, reverse ? 5 : 4);
}
void CodeWriter::FpuMul(MemoryOperand mem)
{
    FpuMemory(0xD8, 0xDC, mem, 1);
}
void CodeWriter::FpuDiv(MemoryOperand mem, bool reverse)
{
    // The same convention as FpuSub: normally top divided by memory, with reverse memory divided
    // by top.
    FpuMemory(0xD8, 0xDC, mem, reverse ? 7 : 6);
}
void CodeWriter::FpuLoadOne()
{
    Byte(0xD9);
    Byte(0xE8);
}
void CodeWriter::FpuNegate()
{
    Byte(0xD9);
    Byte(0xE0);
}
void CodeWriter::FpuPop()
{
    // Stores the top onto itself and pops, which discards the value without touching memory.
    Byte(0xDD);
    Byte(0xD8);
}
void CodeWriter::FpuInit()
{
    // Empties the x87 stack and resets the control word to its defaults, including rounding and
    // precision.
    Byte(0xDB);
    Byte(0xE3);
}
void CodeWriter::FpuCompare(int stackIndex, bool pop)
{
    // Sets the flags as an unsigned comparison does, so test the result with IfBelow or IfAbove
    // rather than IfLess or IfGreater. A NaN sets the parity flag.
    Byte(pop ? 0xDF : 0xDB);
    Byte(static_cast<std::uint8_t>(0xE8 + (stackIndex & 7)));
}

// ---- control transfer

void CodeWriter::Call(RegisterOperand reg)
{
    EncodeSingle(0, {0xFF}, reg, 2);
}
void CodeWriter::Jump(RegisterOperand reg)
{
    EncodeSingle(0, {0xFF}, reg, 4);
}
void CodeWriter::Ret()
{
    Byte(0xC3);
}

void CodeWriter::Call(const void* target)
{
    const auto to = reinterpret_cast<std::uint64_t>(target);
    // The distance counts from the end of the five-byte call and uses run addresses. With cursor
    // 0x1000 and target 0x2000 it is 0x2000 - 0x1005 = 0xFFB, emitted as E8 FB 0F 00 00.
    const std::int64_t d = static_cast<std::int64_t>(to - reinterpret_cast<std::uint64_t>(cursor + 5));
    if (FitsInt32(d)) {
        Byte(0xE8);
        Bytes(static_cast<std::uint32_t>(d), 4);
        return;
    }
    // Out of reach, so the target goes through r11. A 32-bit load clears the upper half and saves
    // four bytes for low addresses.
    if (to <= 0xFFFFFFFFu) {
        Byte(0x41);
        Byte(0xBB);
        Bytes(to, 4);
    } else {
        Byte(0x49);
        Byte(0xBB);
        Bytes(to, 8);
    }
    // 49 FF D3 is call r11. The whole sequence takes 5, 9 or 13 bytes depending on the target, so
    // its length must not be assumed.
    Byte(0x49);
    Byte(0xFF);
    Byte(0xD3);
}

} // namespace Orlo::ScriptJit::assembler
