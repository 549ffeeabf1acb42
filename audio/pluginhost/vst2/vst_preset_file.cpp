/*
 * Reads and writes an effect's state as VST 2 preset data: one program or a whole bank, each as
 * plain parameter values or as a chunk the plug-in makes itself. The file calls wrap the memory
 * calls, which clear m_threw, do the work through guarded plug-in calls and report failure if it
 * was set meanwhile. Loading picks the form from the second magic, after the first magic, the
 * format version and the unique ID have passed. Saving picks chunk or parameters from the effect's
 * flags, and bank or program from the caller. Numbers are stored high byte first.
 */
#include "audio/pluginhost/vst2/vst_preset_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "audio/pluginhost/hosted_chunk_bound.h"
#include "audio/pluginhost/vst2/vst_audio_processor.h"
#include "audio/pluginhost/vst2/vst_plugin_call.h"
#include "core/bounded_file.h"
#include "core/replacing_file.h"
#include "system/paths.h"
#include "system/special_folders.h"

namespace Orlo::Audio::VSTHost {

namespace {

// A plain program header ends with the name field (28 + 28 = 56). The chunk forms add a four-byte
// chunk length at the end, hence 60 and 160.
constexpr size_t kProgramHeader = 56;
constexpr size_t kChunkProgramHeader = 60;
constexpr size_t kBankHeader = 156;
constexpr size_t kChunkBankHeader = 160;
constexpr size_t kNameBytes = 28;

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters: 00
// 00 01 02 gives 258. The casts come before the shifts so that a high first byte is not shifted
// into the sign of an int.
uint32_t ReadU32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A stored value with its top bit set comes out negative, FF FF FF FF as -1, which is why the
// count and size checks below test for less than zero.
int32_t ReadI32(const uint8_t* p)
{
    return int32_t(ReadU32(p));
}

// The bits are copied, not converted: 3F 80 00 00 becomes 1.0.
float ReadFloat(const uint8_t* p)
{
    const uint32_t bits = ReadU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Takes a magic in either byte order: a magic of 0x01020304 also matches the bytes 04 03 02 01.
// Only magics get this leniency; the other fields are read high byte first in both cases.
bool IsMagic(const uint8_t* p, int32_t magic)
{
    const uint32_t value = ReadU32(p);
    return value == uint32_t(magic) || __builtin_bswap32(value) == uint32_t(magic);
}

// Overwrites four bytes in place and does not grow the vector, so out must already hold at + 4
// bytes.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    out[at] = uint8_t(value >> 24);
    out[at + 1] = uint8_t(value >> 16);
    out[at + 2] = uint8_t(value >> 8);
    out[at + 3] = uint8_t(value);
}

void PutFloat(std::vector<uint8_t>& out, size_t at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(out, at, bits);
}

// The 28-byte name field as a terminated text.
void ReadName(const uint8_t* field, char (&name)[kNameBytes + 1])
{
    std::memcpy(name, field, kNameBytes);
    name[kNameBytes] = 0;
}

// The effect's current program name, at most 27 characters, the rest zero.
void PutProgramName(Vst2::AEffect* effect, std::vector<uint8_t>& out, size_t at, bool* threw)
{
    char name[96] = {};
    SafeDispatch(effect, Vst2::effGetProgramName, 0, 0, name, 0.0f, threw);
    // Ends the text inside the buffer even if the plug-in filled it without a terminator, so
    // strlen stops there.
    name[95] = 0;
    const size_t length = std::min(std::strlen(name), kNameBytes - 1);
    std::memcpy(out.data() + at, name, length);
}

// The effect's chunk: false when it answers no size, a negative one or no data, and for a chunk
// the instance's state could not carry (told), which is not copied.
bool GetChunk(Vst2::AEffect* effect, bool program, const uint8_t*& data, size_t& size, bool* threw)
{
    void* pointer = nullptr;
    const Vst2::VstIntPtr answer =
        SafeDispatch(effect, Vst2::effGetChunk, program ? 1 : 0, 0, &pointer, 0.0f, threw);
    // Tested before the general failure case so that an oversized chunk is reported to the user
    // and not just dropped.
    if (answer > 0 && uint64_t(answer) > uint64_t(PluginHost::GetMaxHostedChunkSize())) {
        PluginHost::WarnHostedChunkTooLarge(uint64_t(answer));
        return false;
    }
    if (answer <= 0 || !pointer)
        return false;
    // The memory stays the plug-in's: it is not freed here, and the caller copies it into its own
    // bytes.
    data = static_cast<const uint8_t*>(pointer);
    size = size_t(answer);
    return true;
}

// Fills the first 28 bytes, which all four forms share. The unique ID at 16 is what loading
// compares with the effect, and the count at 24 is parameters for a program, programs for a bank.
void PutHeader(std::vector<uint8_t>& out, int32_t fxMagic, Vst2::AEffect* effect, int32_t count)
{
    PutU32(out, 0, uint32_t(Vst2::kCcnKMagic));
    PutU32(out, 4, 0);
    PutU32(out, 8, uint32_t(fxMagic));
    PutU32(out, 12, 1);
    PutU32(out, 16, uint32_t(effect->uniqueID));
    PutU32(out, 20, uint32_t(effect->version));
    PutU32(out, 24, uint32_t(count));
}

} // namespace

// The effect is kept as a plain pointer and used without a null check, so it must be valid for as
// long as this object is used. The default folder is the user's documents folder, or its parent
// when that folder does not exist.
CVSTPresetFile::CVSTPresetFile(Vst2::AEffect* effect) : m_effect(effect)
{
    char* documents = nullptr;
    System::GetUserDocumentsFolder(&documents);
    m_defaultFolder = documents ? documents : "";
    delete[] documents;
    if (!m_defaultFolder.IsEmpty() && !System::FileExists(m_defaultFolder.GetString()))
        System::RemoveLastPathComponent(m_defaultFolder);
}

int32_t CVSTPresetFile::ParamsCount() const
{
    // The plug-in's own number is not relied on: -1 becomes 0, and a huge one is cut to the limit
    // that loading also accepts, which bounds the size of a written record.
    return std::clamp(m_effect->numParams, 0, VSTLimits::kMaxParamsOrPrograms);
}

bool CVSTPresetFile::LoadFile(const char* path)
{
    if (!path)
        return false;
    // Only a regular file within the bound is read: a FIFO or a device would block or never end.
    std::string bytes;
    try {
        if (!CoreUtilities::ReadBoundedFile(path, PluginHost::GetMaxHostedPresetFileSize(), bytes) ||
            bytes.empty())
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Checks one parameter record and applies it to the effect's current program. available may reach
// past the record, since in a bank it runs to the end of the data.
bool CVSTPresetFile::ReadProgram(const uint8_t* record, size_t available)
{
    if (available < kProgramHeader || !IsMagic(record, Vst2::kCcnKMagic) ||
        !IsMagic(record + 8, Vst2::kFxProgramMagic))
        return false;
    const int32_t count = ReadI32(record + 24);
    // Summed in 64 bits so that it cannot wrap. With a count of 2 the record needs 56 + 8 = 64
    // bytes.
    if (count < 0 || count > VSTLimits::kMaxParamsOrPrograms ||
        uint64_t(kProgramHeader) + 4 * uint64_t(count) > uint64_t(available))
        return false;
    char name[kNameBytes + 1];
    ReadName(record + 28, name);
    SafeDispatch(m_effect, Vst2::effSetProgramName, 0, 0, name, 0.0f, &m_threw);
    // A record may hold more or fewer parameters than the effect: the surplus is ignored, and
    // parameters the record lacks keep their values.
    const int32_t applied = std::min(count, ParamsCount());
    for (int32_t i = 0; i < applied && !m_threw; ++i)
        SafeSetParameter(m_effect, i, ReadFloat(record + kProgramHeader + 4 * size_t(i)), &m_threw);
    // True means the record was well formed. A throw on the way shows only in m_threw, which the
    // callers check.
    return true;
}

bool CVSTPresetFile::LoadFromMemory(const uint8_t* bytes, size_t size)
{
    // A plug-in that throws while taking the data has not taken it.
    m_threw = false;
    const bool read = ReadFromMemory(bytes, size);
    return read && !m_threw;
}

bool CVSTPresetFile::ReadFromMemory(const uint8_t* bytes, size_t size)
{
    // The size test comes first because the fields up to offset 55 are read without further
    // checks.
    if (!bytes || size < kProgramHeader || !IsMagic(bytes, Vst2::kCcnKMagic) || ReadI32(bytes + 12) > 1)
        return false;
    // Another effect's state could crash this one.
    if (ReadI32(bytes + 16) != m_effect->uniqueID)
        return false;
    const uint8_t* magic = bytes + 8;
    if (IsMagic(magic, Vst2::kFxProgramMagic))
        return ReadProgram(bytes, size);
    if (IsMagic(magic, Vst2::kChunkPresetMagic)) {
        if (size < kChunkProgramHeader)
            return false;
        const int32_t chunkSize = ReadI32(bytes + 56);
        // A chunk the instance's state could not carry is not handed over.
        if (chunkSize < 0 || uint64_t(kChunkProgramHeader) + uint64_t(chunkSize) > uint64_t(size) ||
            uint64_t(chunkSize) > uint64_t(PluginHost::GetMaxHostedChunkSize()))
            return false;
        // Index 1 hands over a single program and 0 a whole bank, matching what GetChunk asks for
        // when saving.
        SafeDispatch(m_effect, Vst2::effSetChunk, 1, chunkSize, const_cast<uint8_t*>(bytes + 60), 0.0f,
                     &m_threw);
        if (m_threw)
            return false;
        // The name is set after the chunk, so that restoring the chunk cannot replace it.
        char name[kNameBytes + 1];
        ReadName(bytes + 28, name);
        SafeDispatch(m_effect, Vst2::effSetProgramName, 0, 0, name, 0.0f, &m_threw);
        return true;
    }
    if (IsMagic(magic, Vst2::kChunkBankMagic)) {
        if (size < kChunkBankHeader)
            return false;
        const int32_t chunkSize = ReadI32(bytes + 156);
        // A chunk the instance's state could not carry is not handed over.
        if (chunkSize < 0 || uint64_t(kChunkBankHeader) + uint64_t(chunkSize) > uint64_t(size) ||
            uint64_t(chunkSize) > uint64_t(PluginHost::GetMaxHostedChunkSize()))
            return false;
        SafeDispatch(m_effect, Vst2::effSetChunk, 0, chunkSize, const_cast<uint8_t*>(bytes + 160), 0.0f,
                     &m_threw);
        return true;
    }
    if (IsMagic(magic, Vst2::kFxBankMagic)) {
        const int32_t programs = ReadI32(bytes + 24);
        if (size < kBankHeader || programs < 0 || programs > VSTLimits::kMaxParamsOrPrograms)
            return false;
        // An empty bank is valid and leaves the effect as it is.
        if (programs == 0)
            return true;
        // The first record's header must be present before its parameter count is read at offset
        // 180.
        if (size < kBankHeader + kProgramHeader)
            return false;
        const int32_t params = ReadI32(bytes + kBankHeader + 24);
        if (params < 0 || params > VSTLimits::kMaxParamsOrPrograms)
            return false;
        // The first record sets the size for all. Two programs of 3 parameters give records of 68
        // bytes, so 156 + 136 = 292 bytes are needed and the second record starts at 224.
        const uint64_t recordSize = kProgramHeader + 4 * uint64_t(params);
        // Every record must lie inside the data before any is applied.
        if (uint64_t(kBankHeader) + recordSize * uint64_t(programs) > uint64_t(size))
            return false;
        auto record = [&](int32_t i) { return bytes + kBankHeader + size_t(recordSize) * size_t(i); };
        auto rest = [&](int32_t i) { return size - (kBankHeader + size_t(recordSize) * size_t(i)); };
        // ... and be a program record of that size: a damaged bank changes no program.
        for (int32_t i = 0; i < programs; ++i)
            if (!IsMagic(record(i), Vst2::kCcnKMagic) || !IsMagic(record(i) + 8, Vst2::kFxProgramMagic) ||
                ReadI32(record(i) + 24) != params)
                return false;
        // A bank of 128 programs loaded into an effect with 16 fills those 16 and ignores the
        // rest.
        const int32_t applied =
            std::min(programs, std::clamp(m_effect->numPrograms, 0, VSTLimits::kMaxParamsOrPrograms));
        const Vst2::VstIntPtr current =
            SafeDispatch(m_effect, Vst2::effGetProgram, 0, 0, nullptr, 0.0f, &m_threw);
        bool read = true;
        for (int32_t i = 0; i < applied && read; ++i) {
            // Left for last: its record is applied once the effect is back on this program, so no
            // later switch follows the new values.
            if (i == current)
                continue;
            SafeDispatch(m_effect, Vst2::effSetProgram, 0, i, nullptr, 0.0f, &m_threw);
            read = !m_threw && ReadProgram(record(i), rest(i));
        }
        // The program that was current stays current, also after a failure.
        SafeDispatch(m_effect, Vst2::effSetProgram, 0, current, nullptr, 0.0f, &m_threw);
        if (!read || m_threw)
            return false;
        if (current >= 0 && current < applied)
            return ReadProgram(record(int32_t(current)), rest(int32_t(current)));
        return true;
    }
    return false;
}

// Appends the current program to out. The record is built on its own because PutHeader writes at
// fixed offsets from the start of a vector, then copied to where out ended.
void CVSTPresetFile::WriteProgram(std::vector<uint8_t>& out)
{
    const int32_t params = ParamsCount();
    const size_t at = out.size();
    out.resize(at + kProgramHeader + 4 * size_t(params), 0);
    std::vector<uint8_t> record(kProgramHeader + 4 * size_t(params), 0);
    PutHeader(record, Vst2::kFxProgramMagic, m_effect, params);
    PutProgramName(m_effect, record, 28, &m_threw);
    for (int32_t i = 0; i < params; ++i)
        PutFloat(record, kProgramHeader + 4 * size_t(i), SafeGetParameter(m_effect, i, &m_threw));
    std::copy(record.begin(), record.end(), out.begin() + ptrdiff_t(at));
}

bool CVSTPresetFile::SaveToMemory(std::vector<uint8_t>& bytes, bool bankForm)
{
    // What a plug-in that throws while giving its data answers is not saved.
    m_threw = false;
    const bool written = WriteToMemory(bytes, bankForm) && !m_threw;
    // A failed save leaves the vector empty, never half written.
    if (!written)
        bytes.clear();
    return written;
}

bool CVSTPresetFile::WriteToMemory(std::vector<uint8_t>& bytes, bool bankForm)
{
    bytes.clear();
    if (m_effect->flags & Vst2::effFlagsProgramChunks) {
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (!GetChunk(m_effect, !bankForm, data, size, &m_threw))
            return false;
        const size_t header = bankForm ? kChunkBankHeader : kChunkProgramHeader;
        bytes.assign(header, 0);
        if (bankForm) {
            PutHeader(bytes, Vst2::kChunkBankMagic, m_effect,
                      std::clamp(m_effect->numPrograms, 0, VSTLimits::kMaxParamsOrPrograms));
        } else {
            PutHeader(bytes, Vst2::kChunkPresetMagic, m_effect, ParamsCount());
            PutProgramName(m_effect, bytes, 28, &m_threw);
        }
        // The chunk length fills the last four bytes of the header: offset 56 for a program, 156
        // for a bank.
        PutU32(bytes, header - 4, uint32_t(size));
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    if (!bankForm) {
        WriteProgram(bytes);
        return true;
    }
    const int32_t programs = std::clamp(m_effect->numPrograms, 0, VSTLimits::kMaxParamsOrPrograms);
    bytes.assign(kBankHeader, 0);
    PutHeader(bytes, Vst2::kFxBankMagic, m_effect, programs);
    // The current program is captured before any switch, while its live values are still in place.
    std::vector<uint8_t> captured;
    WriteProgram(captured);
    const Vst2::VstIntPtr current =
        SafeDispatch(m_effect, Vst2::effGetProgram, 0, 0, nullptr, 0.0f, &m_threw);
    for (int32_t m = 0; m < programs; ++m) {
        if (m == current) {
            bytes.insert(bytes.end(), captured.begin(), captured.end());
            continue;
        }
        SafeDispatch(m_effect, Vst2::effSetProgram, 0, m, nullptr, 0.0f, &m_threw);
        WriteProgram(bytes);
    }
    // Going back may bring up the program's stored values, so the captured ones are applied again.
    // A negative answer names no program to return to.
    if (current >= 0) {
        SafeDispatch(m_effect, Vst2::effSetProgram, 0, current, nullptr, 0.0f, &m_threw);
        ReadProgram(captured.data(), captured.size());
    }
    return true;
}

bool CVSTPresetFile::SaveFile(const char* path)
{
    if (!path || !*path)
        return false;
    const char* dot = std::strrchr(path, '.');
    // Only a path ending in exactly ".fxb" is saved as a bank. Any other ending, upper case
    // included, or none gives a single program.
    const bool bank = dot && std::strcmp(dot, ".fxb") == 0;
    std::vector<uint8_t> bytes;
    // A file larger than LoadFile reads is not written.
    if (!SaveToMemory(bytes, bank) || bytes.size() > PluginHost::GetMaxHostedPresetFileSize())
        return false;
    // Written whole beside the target and renamed over it; a folder or anything else that is not
    // a file is never replaced.
    // The file the user picked in the dialog: written there, never through a link there to
    // somewhere else.
    return CoreUtilities::ReplaceFileContents(path, bytes.data(), bytes.size(),
                                              CoreUtilities::CWritePlaces().AddFile(path));
}

} // namespace Orlo::Audio::VSTHost
