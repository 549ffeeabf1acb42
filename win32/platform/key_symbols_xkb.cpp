#include "win32/platform/key_symbols.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/output_budget.h"

namespace Orlo::Win32::Detail {

namespace {

const char* ComposeLocale()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return std::strcmp(value, "C") == 0 || std::strcmp(value, "POSIX") == 0 ? nullptr : value;
    }
    return nullptr;
}

// What the library finds wrong in the compose files: through the process's output budget, not
// straight to stderr (its default).
__attribute__((format(printf, 3, 0))) void SayOfXkb(xkb_context*, xkb_log_level, const char* format, va_list arguments)
{
    char line[CoreUtilities::COutputBudget::kMaxLineBytes];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::string text = std::string("xkbcommon: ") + line;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    CoreUtilities::WarnOutput(nullptr, text);
}

// The compose table, read once: the user's locale, else a UTF-8 locale whose table holds the
// usual dead-key sequences. It is never changed afterwards, so any thread may use it.
xkb_compose_table* ComposeTable()
{
    static xkb_compose_table* table = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        xkb_context* context = xkb_context_new(xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
        if (!context)
            return;
        xkb_context_set_log_fn(context, &SayOfXkb);
        if (const char* locale = ComposeLocale())
            table = xkb_compose_table_new_from_locale(context, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (!table)
            table = xkb_compose_table_new_from_locale(context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
        xkb_context_unref(context);
    });
    return table;
}

} // namespace

char32_t KeySymbolToUnicode(uint32_t keySymbol)
{
    return char32_t(xkb_keysym_to_utf32(keySymbol));
}

char32_t ComposeDeadKey(uint32_t deadKeySymbol, uint32_t keySymbol)
{
    xkb_compose_table* table = ComposeTable();
    if (!table)
        return 0;
    xkb_compose_state* state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    if (!state)
        return 0;
    xkb_compose_state_feed(state, deadKeySymbol);
    xkb_compose_state_feed(state, keySymbol);
    char32_t result = 0;
    if (xkb_compose_state_get_status(state) == XKB_COMPOSE_COMPOSED)
        result = KeySymbolToUnicode(xkb_compose_state_get_one_sym(state)); // sequences giving one character
    xkb_compose_state_unref(state);
    return result;
}

} // namespace Orlo::Win32::Detail
