/*
 * Converts between the bytes of a VST 3 preset file and a VST3Preset. The header holds the class
 * id and the offset of the chunk list, whose entries point back at the chunks. Reading checks the
 * header, then the list, then each entry before copying its data, and hands over the result only
 * when all of it held. Writing appends the parts in file order and fills in the list offset once
 * it is known. Integers are copied in the machine's own byte order.
 */
#include "formats/vst3/host/preset_file.h"

#include <cstdint>
#include <cstring>

#include "core/text_utilities.h"

namespace Orlo::Audio::VST3Host {

namespace {

// Header: "VST3", version (int32), class id (32 ASCII digits), chunk list offset (int64).
constexpr size_t kClassIdTextSize = 32;
// 48 bytes, with the list offset in the last eight, at 40.
constexpr size_t kHeaderSize = 4 + 4 + kClassIdTextSize + 8;
// Chunk id, offset and size: 20 bytes.
constexpr size_t kListEntrySize = 4 + 8 + 8;
constexpr int32_t kFormatVersion = 1;

template <class T> bool ReadAt(const std::vector<char>& bytes, size_t offset, T& value)
{
    // The first test keeps the subtraction from wrapping below zero.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    // Copied rather than read through a pointer, since values in the file need not be aligned.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

// Grows by resize and copies: g++ 12 sees false bounds errors in chains of small vector inserts.
void AppendBytes(std::vector<char>& bytes, const void* data, size_t size)
{
    const size_t at = bytes.size();
    bytes.resize(at + size);
    // An empty vector's data may be null, which memcpy must not be given even for zero bytes.
    if (size > 0)
        std::memcpy(bytes.data() + at, data, size);
}

// The type of the value sets its width in the file, so callers pass int32_t or int64_t explicitly.
template <class T> void Append(std::vector<char>& bytes, const T& value)
{
    AppendBytes(bytes, &value, sizeof(T));
}

bool HasId(const std::vector<char>& bytes, size_t offset, const char* id)
{
    return offset <= bytes.size() && bytes.size() - offset >= 4 && std::memcmp(bytes.data() + offset, id, 4) == 0;
}

} // namespace

std::string ClassIdToText(const VST3::Uid& classId)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (char byte : classId.bytes) {
        // Where char is signed, bytes from 128 up would give a negative index; as unsigned, 175
        // gives 10 and 15, "AF".
        const auto value = static_cast<unsigned char>(byte);
        text += kDigits[value >> 4];
        text += kDigits[value & 15];
    }
    return text;
}

// "3C" becomes 3 * 16 + 12 = 60. A bad digit can leave classId partly overwritten, so callers must
// use it only on true.
bool ClassIdFromText(const std::string& text, VST3::Uid& classId)
{
    if (text.size() != kClassIdTextSize)
        return false;
    for (size_t i = 0; i < 16; ++i) {
        const int high = CoreUtilities::HexDigitValue(text[2 * i]);
        const int low = CoreUtilities::HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        classId.bytes[i] = static_cast<char>(high * 16 + low);
    }
    return true;
}

bool IsVST3Preset(const std::vector<char>& bytes)
{
    return HasId(bytes, 0, "VST3");
}

bool ReadVST3Preset(const std::vector<char>& bytes, VST3Preset& preset, std::string& error)
{
    int64_t listOffset = 0;
    if (!IsVST3Preset(bytes) || bytes.size() < kHeaderSize || !ReadAt(bytes, 4 + 4 + kClassIdTextSize, listOffset)) {
        error = "not a VST 3 preset file";
        return false;
    }
    // Filled in place of preset, which therefore stays as it was on every failure.
    VST3Preset read;
    if (!ClassIdFromText(std::string(bytes.data() + 8, kClassIdTextSize), read.classId)) {
        error = "the preset file names no valid class";
        return false;
    }
    int32_t count = 0;
    // The order matters: the lower bound rejects negative offsets before the cast, and the next
    // two reads prove that eight bytes follow the offset, so the subtraction cannot wrap. Dividing
    // avoids overflow from a huge count: a list at 48 in a file of 100 bytes leaves 44, room for
    // two entries.
    if (listOffset < static_cast<int64_t>(kHeaderSize) || !HasId(bytes, static_cast<size_t>(listOffset), "List") ||
        !ReadAt(bytes, static_cast<size_t>(listOffset) + 4, count) || count < 0 ||
        static_cast<uint64_t>(count) > (bytes.size() - static_cast<size_t>(listOffset) - 8) / kListEntrySize) {
        error = "the preset file's chunk list is damaged";
        return false;
    }
    // A flag rather than a test for emptiness, because a component chunk of size zero is accepted.
    bool hasComponent = false;
    for (int32_t i = 0; i < count; ++i) {
        const size_t entry = static_cast<size_t>(listOffset) + 8 + static_cast<size_t>(i) * kListEntrySize;
        int64_t offset = 0;
        int64_t size = 0;
        // These reads cannot fail, as the count was checked against the bytes left in the file.
        ReadAt(bytes, entry + 4, offset);
        ReadAt(bytes, entry + 12, size);
        // The size is compared with what remains after the offset, since the sum of the two could
        // overflow.
        if (offset < 0 || size < 0 || static_cast<uint64_t>(offset) > bytes.size() ||
            static_cast<uint64_t>(size) > bytes.size() - static_cast<uint64_t>(offset)) {
            error = "a chunk of the preset file lies outside it";
            return false;
        }
        const auto begin = bytes.begin() + offset;
        // Other chunk ids are passed over, and of several chunks with the same id the last one
        // counts.
        if (HasId(bytes, entry, "Comp")) {
            read.componentState.assign(begin, begin + size);
            hasComponent = true;
        } else if (HasId(bytes, entry, "Cont")) {
            read.controllerState.assign(begin, begin + size);
        }
    }
    if (!hasComponent) {
        error = "the preset file holds no component state";
        return false;
    }
    preset = std::move(read);
    return true;
}

std::vector<char> WriteVST3Preset(const VST3Preset& preset)
{
    std::vector<char> bytes;
    AppendBytes(bytes, "VST3", 4);
    Append(bytes, kFormatVersion);
    const std::string classId = ClassIdToText(preset.classId);
    AppendBytes(bytes, classId.data(), classId.size());
    Append(bytes, int64_t{0}); // the list offset, filled in below

    struct Entry { const char* id; int64_t offset; int64_t size; };
    std::vector<Entry> entries;
    auto addChunk = [&](const char* id, const std::vector<char>& data) {
        entries.push_back({id, static_cast<int64_t>(bytes.size()), static_cast<int64_t>(data.size())});
        AppendBytes(bytes, data.data(), data.size());
    };
    // Written even when empty, because ReadVST3Preset refuses a file without this chunk.
    addChunk("Comp", preset.componentState);
    if (!preset.controllerState.empty())
        addChunk("Cont", preset.controllerState);

    // With 10 bytes of component and 5 of controller state the chunks start at 48 and 58 and the
    // list at 63.
    const int64_t listOffset = static_cast<int64_t>(bytes.size());
    std::memcpy(bytes.data() + 4 + 4 + kClassIdTextSize, &listOffset, sizeof(listOffset));
    AppendBytes(bytes, "List", 4);
    Append(bytes, static_cast<int32_t>(entries.size()));
    for (const Entry& entry : entries) {
        AppendBytes(bytes, entry.id, 4);
        Append(bytes, entry.offset);
        Append(bytes, entry.size);
    }
    return bytes;
}

} // namespace Orlo::Audio::VST3Host
