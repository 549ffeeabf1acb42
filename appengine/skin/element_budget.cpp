#include "appengine/skin/element_budget.h"

namespace Orlo::AppEngine {

namespace {

std::atomic<int64_t> g_defaultElementLimit{CSkinElementBudget::kDefaultLimit};

} // namespace

void CSkinElementBudget::SetDefaultLimit(int64_t limit)
{
    g_defaultElementLimit.store(limit < 0 ? 0 : limit);
}

int64_t CSkinElementBudget::GetDefaultLimit()
{
    return g_defaultElementLimit.load();
}

bool CSkinElementBudget::Take(EPass pass, int64_t count)
{
    if (m_used[pass].fetch_add(count) + count <= m_limit)
        return true;
    m_used[pass].fetch_sub(count);
    m_refused.store(true);
    return false;
}

void CSkinElementBudget::GiveBack(EPass pass, int64_t count)
{
    m_used[pass].fetch_sub(count);
}

std::string CSkinElementBudget::RefusalText(const char* element) const
{
    return std::string(element ? element : "") + ": the skin has more than " + std::to_string(m_limit) +
           " elements (with what its includes, repeats, templates and nested skins make); not loaded";
}

void CSkinElementAccount::Open(std::shared_ptr<CSkinElementBudget> budget)
{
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
    if (m_budget)
        m_budget->GiveBack(pass, m_held[pass]);
    m_held[pass] = 0;
}

void CSkinElementAccount::Close()
{
    Release();
    m_budget.reset();
}

bool CSkinElementAccount::Take(CSkinElementBudget::EPass pass, int64_t count)
{
    if (!m_budget)
        return true;
    if (!m_budget->Take(pass, count))
        return false;
    m_held[pass] += count;
    return true;
}

} // namespace Orlo::AppEngine
