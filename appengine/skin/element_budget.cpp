/*
 * Counts elements and text bytes per pass against fixed limits, using atomics instead of a lock.
 * Take and TakeText add their amount first and subtract it again on refusal. Amounts in use and
 * amounts retired sit in separate counters: Retire moves an amount from one to the other, while
 * the spent counters only grow. CSkinElementAccount remembers what one holder took, so that the
 * same amount leaves the right counter when the holder releases, closes or is destroyed.
 */
#include "appengine/skin/element_budget.h"

#include <algorithm>
#include <utility>

namespace Orlo::AppEngine {

namespace {

std::atomic<int64_t> g_defaultElementLimit{CSkinElementBudget::kDefaultLimit};
std::atomic<int64_t> g_defaultTextLimit{CSkinElementBudget::kDefaultTextLimit};
std::atomic<int64_t> g_defaultWalkLimit{CSkinElementBudget::kDefaultWalkLimit};

} // namespace

void CSkinElementBudget::SetDefaultLimit(int64_t limit)
{
    // A negative limit becomes 0, with which a budget refuses every positive count.
    g_defaultElementLimit.store(limit < 0 ? 0 : limit);
}

int64_t CSkinElementBudget::GetDefaultLimit()
{
    return g_defaultElementLimit.load();
}

void CSkinElementBudget::SetDefaultTextLimit(int64_t bytes)
{
    g_defaultTextLimit.store(bytes < 0 ? 0 : bytes);
}

int64_t CSkinElementBudget::GetDefaultTextLimit()
{
    return g_defaultTextLimit.load();
}

void CSkinElementBudget::SetDefaultWalkLimit(int64_t entries)
{
    g_defaultWalkLimit.store(entries < 0 ? 0 : entries);
}

int64_t CSkinElementBudget::GetDefaultWalkLimit()
{
    return g_defaultWalkLimit.load();
}

int64_t CSkinElementBudget::GetWalkRoom() const
{
    // Walk entries are added without a check against the limit, so the difference can be negative
    // and is raised to 0.
    const int64_t room = m_walkLimit - m_walkUsed.load();
    return room > 0 ? room : 0;
}

std::string CSkinElementBudget::WalkRefusalText(const char* element) const
{
    return std::string(element ? element : "") + ": the skin's file menus would read more than " +
           std::to_string(m_walkLimit) + " folder entries in all; they list those read first";
}

bool CSkinElementBudget::TakeText(EPass pass, int64_t bytes)
{
    // fetch_add returns the old total, hence the second addition. Reserving before testing keeps
    // two threads from both taking the last room.
    const int64_t text = m_text[pass].fetch_add(bytes) + bytes;
    // Within the limit, and within twice it with what removed items hold (written so as not to overflow).
    if (text <= m_textLimit && text - m_textLimit <= m_textLimit - m_retiredText[pass].load()) {
        m_textSpent[pass].fetch_add(bytes);
        return true;
    }
    m_text[pass].fetch_sub(bytes);
    RefuseText();
    return false;
}

void CSkinElementBudget::GiveBackText(EPass pass, int64_t bytes)
{
    m_text[pass].fetch_sub(bytes);
}

int64_t CSkinElementBudget::GetTextRoom(EPass pass) const
{
    const int64_t room = m_textLimit - m_text[pass].load();
    return room > 0 ? room : 0;
}

bool CSkinElementBudget::Take(EPass pass, int64_t count)
{
    const int64_t used = m_used[pass].fetch_add(count) + count;
    // The second test means used + retired <= 2 * limit. With a limit of 10000 and 12000 retired,
    // 8000 used passes (-2000 <= -2000) and 8001 is refused.
    if (used <= m_limit && used - m_limit <= m_limit - m_retired[pass].load()) {
        m_spent[pass].fetch_add(count);
        return true;
    }
    m_used[pass].fetch_sub(count);
    // Stays set for the life of the budget, even if room is given back later.
    m_refused.store(true);
    return false;
}

int64_t CSkinElementBudget::GetSpent() const
{
    // The larger pass, not the sum, since each pass is held to the limit on its own.
    return std::max(m_spent[kFirstPass].load(), m_spent[kSecondPass].load());
}

int64_t CSkinElementBudget::GetTextSpent() const
{
    return std::max(m_textSpent[kFirstPass].load(), m_textSpent[kSecondPass].load());
}

void CSkinElementBudget::GiveBack(EPass pass, int64_t count)
{
    m_used[pass].fetch_sub(count);
}

void CSkinElementBudget::Retire(EPass pass, int64_t count, int64_t textBytes)
{
    // Added to the retired counters before leaving the used ones, so a Take on another thread may
    // briefly see the amount twice but does not miss it.
    m_retired[pass].fetch_add(count);
    m_retiredText[pass].fetch_add(textBytes);
    m_used[pass].fetch_sub(count);
    m_text[pass].fetch_sub(textBytes);
}

void CSkinElementBudget::GiveBackRetired(EPass pass, int64_t count, int64_t textBytes)
{
    m_retired[pass].fetch_sub(count);
    m_retiredText[pass].fetch_sub(textBytes);
}

std::string CSkinElementBudget::RefusalText(const char* element) const
{
    // Once text was refused this message is used, even if elements were refused too. The shift
    // gives whole MiB: 67108864 bytes print as 64.
    if (m_textRefused.load())
        return std::string(element ? element : "") + ": the skin makes more than " +
               std::to_string(m_textLimit >> 20) +
               " MiB of text (with what its variables, templates, repeats, includes and nested skins copy); "
               "not loaded";
    return std::string(element ? element : "") + ": the skin has more than " + std::to_string(m_limit) +
           " elements (with what its includes, repeats, templates and nested skins make); not loaded";
}

void CSkinElementAccount::Open(std::shared_ptr<CSkinElementBudget> budget)
{
    // Settles with the old budget first and clears the retired state, so a retired account can
    // take again.
    Close();
    m_budget = std::move(budget);
}

void CSkinElementAccount::Release()
{
    Release(CSkinElementBudget::kFirstPass);
    Release(CSkinElementBudget::kSecondPass);
}

void CSkinElementAccount::Release(CSkinElementBudget::EPass pass)
{
    // After Retire the amounts are in the retired counters; lowering the used ones here would
    // subtract them a second time.
    if (m_budget && m_retired) {
        m_budget->GiveBackRetired(pass, m_held[pass], m_heldText[pass]);
    } else if (m_budget) {
        m_budget->GiveBack(pass, m_held[pass]);
        m_budget->GiveBackText(pass, m_heldText[pass]);
    }
    // Zeroed so that a repeated release, such as Close after Release, gives back nothing more.
    m_held[pass] = 0;
    m_heldText[pass] = 0;
}

void CSkinElementAccount::Close()
{
    // Needs both the budget and the retired flag, so it runs before they are reset.
    Release();
    m_budget.reset();
    m_retired = false;
}

void CSkinElementAccount::Retire()
{
    // The exchange sets the flag and makes a second call do nothing. Without a budget the flag
    // stays as it was.
    if (!m_budget || std::exchange(m_retired, true))
        return;
    for (const auto pass : {CSkinElementBudget::kFirstPass, CSkinElementBudget::kSecondPass})
        m_budget->Retire(pass, m_held[pass], m_heldText[pass]);
}

bool CSkinElementAccount::Take(CSkinElementBudget::EPass pass, int64_t count)
{
    // Nothing is recorded without a budget, so there is nothing to give back later.
    if (!m_budget)
        return true;
    if (m_retired)
        return false;
    if (!m_budget->Take(pass, count))
        return false;
    // Recorded only after the budget agreed, which keeps this figure equal to what the budget
    // counted for this holder.
    m_held[pass] += count;
    return true;
}

bool CSkinElementAccount::TakeText(CSkinElementBudget::EPass pass, int64_t bytes)
{
    if (!m_budget)
        return true;
    if (m_retired)
        return false;
    if (!m_budget->TakeText(pass, bytes))
        return false;
    m_heldText[pass] += bytes;
    return true;
}

} // namespace Orlo::AppEngine
