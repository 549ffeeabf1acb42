/*
 * Translates between X key symbols, virtual keys and characters. VirtualKeyOf names the key of a
 * symbol, and RememberKeySymbol keeps the symbol a key last gave. ToUnicode starts from that
 * symbol or from the US table, sets its case and hands it to KeyCharacters, which holds a dead
 * accent back until the next character. The remembered symbols and the waiting accent belong to
 * the calling thread, so a key must be remembered and translated on the same one.
 */
#include "win32/window.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "win32/platform/key_symbols.h"
#include "win32/window_internal.h"

// Key symbols come from the display already laid out (the X server's keymap); virtual keys are
// placed as on a US keyboard, which is what Windows programs expect of VK_OEM_* keys.
namespace Orlo::Win32::Detail {

namespace {

constexpr uint32_t kFirstDeadKey = 0xFE50, kLastDeadKey = 0xFE5F;
// Added to a code point: 0x010020AC stands for U+20AC.
constexpr uint32_t kUnicodeKeySymbol = 0x01000000;

// One key with its two characters. Letters are not in the table; the functions here work them out
// from their codes.
struct CKeyPlace
{
    int virtualKey;
    char plain;
    char shifted;
};

// The printable keys of a US keyboard.
constexpr CKeyPlace kUsKeys[] = {
    {'0', '0', ')'}, {'1', '1', '!'}, {'2', '2', '@'}, {'3', '3', '#'}, {'4', '4', '$'}, {'5', '5', '%'},
    {'6', '6', '^'}, {'7', '7', '&'}, {'8', '8', '*'}, {'9', '9', '('}, {VK_SPACE, ' ', ' '},
    {VK_OEM_1, ';', ':'}, {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
    {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'}, {VK_OEM_3, '`', '~'}, {VK_OEM_4, '[', '{'},
    {VK_OEM_5, '\\', '|'}, {VK_OEM_6, ']', '}'}, {VK_OEM_7, '\'', '"'}};

// Writes shifted only on a match: '!' gives the key of '1' and true. Space has the same character
// twice and counts as unshifted.
const CKeyPlace* PlaceOfCharacter(char c, bool& shifted)
{
    for (const auto& place : kUsKeys) {
        if (place.plain == c || place.shifted == c) {
            shifted = place.plain != c;
            return &place;
        }
    }
    return nullptr;
}

const CKeyPlace* PlaceOfKey(int virtualKey)
{
    for (const auto& place : kUsKeys)
        if (place.virtualKey == virtualKey)
            return &place;
    return nullptr;
}

bool IsDead(uint32_t sym)
{
    return sym >= kFirstDeadKey && sym <= kLastDeadKey;
}

// The accent standing alone, shown when it combines with nothing: 0xFE52 gives '^'. 0 for a symbol
// without an entry.
char16_t SpacingFormOf(uint32_t dead)
{
    switch (dead) {
    case 0xFE50: return u'`';
    case 0xFE51: return 0xB4;
    case 0xFE52: return u'^';
    case 0xFE53: return u'~';
    case 0xFE54: return 0xAF;
    case 0xFE55: return 0x2D8;
    case 0xFE56: return 0x2D9;
    case 0xFE57: return 0xA8;
    case 0xFE58: return 0x2DA;
    case 0xFE59: return 0x2DD;
    case 0xFE5A: return 0x2C7;
    case 0xFE5B: return 0xB8;
    case 0xFE5C: return 0x2DB;
    default: return 0;
    }
}

// The locale's compose sequences, else a small table of the common accents.
char32_t Compose(uint32_t dead, uint32_t baseSymbol, char16_t base)
{
    if (const char32_t composed = ComposeDeadKey(dead, baseSymbol))
        return composed;
    // bases and results run in parallel and must have the same length: 0xFE51 with 'e' matches at
    // index 1 and gives U+00E9.
    static const struct
    {
        uint32_t dead;
        const char16_t* bases;
        const char16_t* results;
    } table[] = {
        {0xFE51, u"aeiouyAEIOUY", u"\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD"},
        {0xFE50, u"aeiouAEIOU", u"\u00E0\u00E8\u00EC\u00F2\u00F9\u00C0\u00C8\u00CC\u00D2\u00D9"},
        {0xFE57, u"aeiouyAEIOU", u"\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF\u00C4\u00CB\u00CF\u00D6\u00DC"},
        {0xFE52, u"aeiouAEIOU", u"\u00E2\u00EA\u00EE\u00F4\u00FB\u00C2\u00CA\u00CE\u00D4\u00DB"},
        {0xFE53, u"anoANO", u"\u00E3\u00F1\u00F5\u00C3\u00D1\u00D5"},
    };
    for (const auto& entry : table) {
        if (entry.dead != dead)
            continue;
        for (int i = 0; entry.bases[i]; ++i)
            if (entry.bases[i] == base)
                return entry.results[i];
    }
    return 0;
}

char32_t CharacterOf(uint32_t sym, bool control)
{
    // Tested before the Latin-1 range, which would return the plain letter. The low five bits are
    // the control code: 'c' (0x63) and 'C' (0x43) both give 3.
    if (control && ((sym >= 'a' && sym <= 'z') || (sym >= 'A' && sym <= 'Z')))
        return char32_t(sym & 0x1F);
    // Symbols in this range equal their Latin-1 code points.
    if (sym >= 0x20 && sym <= 0xFF && sym != 0x7F)
        return char32_t(sym);
    if ((sym & 0xFF000000) == kUnicodeKeySymbol && (sym & 0xFFFFFF) <= 0x10FFFF)
        return char32_t(sym & 0xFFFFFF);
    switch (sym) {
    case 0xFF0D:
    case 0xFF8D: return 13;
    case 0xFF09: return 9;
    case 0xFF08: return 8;
    case 0xFF1B: return 27;
    case 0xFFFF: return 0; // Delete is a key, not a character
    default: return KeySymbolToUnicode(sym); // other scripts' symbols, the keypad
    }
}

// A character as UTF-16 units appended to out; the count written.
int PutUnits(char32_t c, char16_t* out)
{
    if (c < 0x10000) {
        out[0] = char16_t(c);
        return 1;
    }
    // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
    c -= 0x10000;
    out[0] = char16_t(0xD800 + (c >> 10));
    out[1] = char16_t(0xDC00 + (c & 0x3FF));
    return 2;
}

// Zero means that a key has given no symbol yet, or that no accent is waiting.
struct CPerThreadKeys
{
    uint32_t symbolOfKey[256]{};
    uint32_t pendingDead = 0;
};

CPerThreadKeys& ThreadKeys()
{
    thread_local CPerThreadKeys keys;
    return keys;
}

// The key symbol a virtual key gives in a keyboard state, for keys that were never pressed.
uint32_t SymbolOfKey(int virtualKey, bool shift)
{
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return uint32_t(shift ? virtualKey : virtualKey - 'A' + 'a');
    if (const CKeyPlace* place = PlaceOfKey(virtualKey))
        return uint32_t(uint8_t(shift ? place->shifted : place->plain));
    switch (virtualKey) {
    case VK_RETURN: return 0xFF0D;
    case VK_TAB: return 0xFF09;
    case VK_BACK: return 0xFF08;
    case VK_ESCAPE: return 0xFF1B;
    default: return 0;
    }
}

// Letters follow Shift and Caps Lock whatever the symbol last seen on the key.
uint32_t WithCase(uint32_t sym, bool upper)
{
    if (sym >= 'a' && sym <= 'z')
        return upper ? sym - 32 : sym;
    if (sym >= 'A' && sym <= 'Z')
        return upper ? sym : sym + 32;
    // Latin-1 capitals lie 32 below their small letters: 0xE9 becomes 0xC9. The signs 0xF7 and
    // 0xD7 sit among the letters and have no case; 0xDF and 0xFF have no partner 32 away and stay
    // as they are.
    if (sym >= 0xE0 && sym <= 0xFE && sym != 0xF7)
        return upper ? sym - 32 : sym;
    if (sym >= 0xC0 && sym <= 0xDE && sym != 0xD7)
        return upper ? sym : sym + 32;
    return sym;
}

} // namespace

int VirtualKeyOf(uint32_t sym)
{
    if (sym >= 'a' && sym <= 'z')
        return int(sym - 'a' + 'A');
    if (sym >= 'A' && sym <= 'Z')
        return int(sym);
    // Both characters of a key lead to it: '1' and '!' give the key '1'.
    if (sym > 0x20 && sym < 0x7F) {
        bool shifted = false;
        if (const CKeyPlace* place = PlaceOfCharacter(char(sym), shifted))
            return place->virtualKey;
    }
    if (sym == ' ')
        return VK_SPACE;
    // Twenty-four consecutive symbols: 0xFFC1 is 3 past the first and gives VK_F4.
    if (sym >= 0xFFBE && sym <= 0xFFD5)
        return VK_F1 + int(sym - 0xFFBE);
    if (IsDead(sym))
        return VK_OEM_7; // dead accents sit on the quote key of international layouts
    switch (sym) {
    case 0xFF0D:
    case 0xFF8D: return VK_RETURN;
    case 0xFF09:
    // X gives Shift+Tab a symbol of its own; it is still the Tab key.
    case 0xFE20: return VK_TAB;
    case 0xFF08: return VK_BACK;
    case 0xFF1B: return VK_ESCAPE;
    case 0xFFFF: return VK_DELETE;
    case 0xFF63: return VK_INSERT;
    case 0xFF50: return VK_HOME;
    case 0xFF51: return VK_LEFT;
    case 0xFF52: return VK_UP;
    case 0xFF53: return VK_RIGHT;
    case 0xFF54: return VK_DOWN;
    case 0xFF55: return VK_PRIOR;
    case 0xFF56: return VK_NEXT;
    case 0xFF57: return VK_END;
    case 0xFFE5: return VK_CAPITAL;
    case 0xFFE1: return VK_LSHIFT;
    case 0xFFE2: return VK_RSHIFT;
    case 0xFFE3: return VK_LCONTROL;
    case 0xFFE4: return VK_RCONTROL;
    case 0xFFE9: return VK_LMENU;
    case 0xFFEA: return VK_RMENU;
    case 0xFFEB: return VK_LWIN;
    case 0xFFEC: return VK_RWIN;
    default: return VK_OEM_8; // characters a US keyboard does not have share one OEM key
    }
}

int GenericKey(int vk)
{
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return vk;
    }
}

void RememberKeySymbol(int virtualKey, uint32_t keySymbol)
{
    // The mask keeps the index inside the 256 entries.
    ThreadKeys().symbolOfKey[virtualKey & 0xFF] = keySymbol;
}

uint32_t RememberedKeySymbol(int virtualKey)
{
    return ThreadKeys().symbolOfKey[virtualKey & 0xFF];
}

// Returns -1 for a dead accent, with its spacing form in out[0], 0 for no character, else the
// units written. These are three at most: an accent that did not combine and a surrogate pair.
int KeyCharacters(uint32_t sym, bool control, char16_t out[kMaxKeyUnits])
{
    auto& keys = ThreadKeys();
    // A second dead accent replaces the one waiting.
    if (IsDead(sym)) {
        keys.pendingDead = sym;
        out[0] = SpacingFormOf(sym);
        return -1;
    }
    const char32_t c = CharacterOf(sym, control);
    // A key without a character leaves the accent waiting, so pressing Shift between the accent
    // and its letter does not lose it.
    if (!c)
        return 0;
    if (!keys.pendingDead)
        return PutUnits(c, out);
    // Cleared before composing, so an accent applies to one character, whether or not the two
    // combine.
    const uint32_t dead = std::exchange(keys.pendingDead, 0);
    if (const char32_t composed = c < 0x10000 ? Compose(dead, sym, char16_t(c)) : 0)
        return PutUnits(composed, out);
    // Nothing combined: the accent comes out on its own, then the character.
    out[0] = SpacingFormOf(dead);
    return 1 + PutUnits(c, out + 1);
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

// Each call may set or use up the thread's waiting accent through KeyCharacters, so asking twice
// for the same key can give different results.
int ToUnicode(UINT virtualKey, UINT, const BYTE* state, char16_t* buffer, int size, UINT)
{
    if (!state || !buffer || size <= 0 || virtualKey > 0xFF)
        return 0;
    const bool shift = (state[VK_SHIFT] & 0x80) != 0;
    const bool capsLock = (state[VK_CAPITAL] & 0x01) != 0;
    // AltGr shows as Ctrl and Alt together and must give a character, not a control code.
    const bool control = (state[VK_CONTROL] & 0x80) != 0 && !(state[VK_MENU] & 0x80);
    // The symbol the key last gave on the display's layout (a dead accent, a national letter),
    // unless it is one of the key's US characters, which Shift chooses between.
    uint32_t sym = RememberedKeySymbol(int(virtualKey));
    const CKeyPlace* place = PlaceOfKey(int(virtualKey));
    // A remembered '1' becomes '!' when Shift is down now; a remembered 0xFE51 is kept.
    if (!sym || (place && (sym == uint8_t(place->plain) || sym == uint8_t(place->shifted))))
        sym = SymbolOfKey(int(virtualKey), shift);
    // Shift and Caps Lock together cancel out and give a small letter.
    sym = WithCase(sym, shift != capsLock);
    char16_t characters[kMaxKeyUnits];
    const int count = KeyCharacters(sym, control, characters);
    // A dead accent counts as -1 but still has one unit to copy.
    const int copied = std::min(count < 0 ? 1 : count, size);
    std::memcpy(buffer, characters, size_t(std::max(copied, 0)) * sizeof(char16_t));
    return count < 0 ? -1 : copied;
}

// The low byte is the key, the high byte its modifiers, 1 for Shift and 2 for Ctrl: 'a' gives
// 0x41, 'A' 0x141, '!' 0x131.
short VkKeyScanA(char character)
{
    const unsigned char c = static_cast<unsigned char>(character);
    if (c >= 'a' && c <= 'z')
        return short(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return short(0x100 | c);
    bool shifted = false;
    if (const CKeyPlace* place = PlaceOfCharacter(char(c), shifted))
        return short((shifted ? 0x100 : 0) | place->virtualKey);
    // Tested before the control codes, where '\r' (13) would come out as Ctrl+M.
    switch (c) {
    case '\r': return VK_RETURN;
    case '\t': return VK_TAB;
    case '\b': return VK_BACK;
    case 27: return VK_ESCAPE;
    default: break;
    }
    // Code 3 gives 0x243, Ctrl+C.
    if (c >= 1 && c <= 26)
        return short(0x200 | (c - 1 + 'A')); // Ctrl+letter control codes
    return -1;
}

} // namespace Orlo::Win32
