#include "formats/vst3/string128.h"

#include <algorithm>
#include <cstring>

#include "core/text_shortening.h"
#include "core/utf_conversion.h"

namespace Orlo::VST3 {

namespace {

constexpr int kString128Units = 128;

// Units of text's UTF-16 form including the NUL; 0 when it cannot be converted.
int UnitsWithNul(const char* text)
{
    return System::ConvertUTF8ToUTF16(text, -1, nullptr, 0);
}

} // namespace

bool CopyToString128(const char* utf8, String128 target)
{
    std::memset(target, 0, sizeof(String128));
    if (!utf8 || !*utf8)
        return true;
    const int units = UnitsWithNul(utf8);
    if (units <= 0 || units > kString128Units)
        return false;
    return System::ConvertUTF8ToUTF16(utf8, -1, target, kString128Units) > 0;
}

void CopyTitle(const char* utf8, String128 target)
{
    if (CopyToString128(utf8, target))
        return;
    // Shortening works on bytes; a text of at most 127 bytes always fits in 127 units, longer
    // byte limits are tried first so that texts of multi-byte characters keep more of themselves.
    const Core::CCharString text(utf8);
    const int bytes = static_cast<int>(std::strlen(utf8));
    for (int limit : {3 * (kString128Units - 1), 2 * (kString128Units - 1), kString128Units - 1}) {
        if (limit >= bytes)
            continue;
        const Core::CCharString shortened = CoreUtilities::ShortenText(text, limit, false);
        if (shortened.GetLength() > 0 && CopyToString128(shortened.GetString(), target))
            return;
    }
}

std::string ToUTF8(const TChar* text, int maxUnits)
{
    if (!text || maxUnits <= 0)
        return {};
    int length = 0;
    while (length < maxUnits && text[length] != 0)
        ++length;
    const std::u16string bounded(text, static_cast<size_t>(length));
    return System::ToUTF8String(bounded);
}

std::string FieldText(const char8* field, size_t size)
{
    return field ? std::string(field, strnlen(field, size)) : std::string();
}

void CopyAscii(char8* target, int size, const char* text)
{
    if (!target || size <= 0)
        return;
    std::memset(target, 0, static_cast<size_t>(size));
    if (!text)
        return;
    int length = static_cast<int>(std::min<size_t>(std::strlen(text), static_cast<size_t>(size - 1)));
    // Step back over continuation bytes so that a cut never splits a UTF-8 character.
    if (length < static_cast<int>(std::strlen(text)))
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(target, text, static_cast<size_t>(length));
}

} // namespace Orlo::VST3
