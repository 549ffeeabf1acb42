/*
 * Links a thread's open budgets from innermost to outermost through the objects themselves. Both
 * takers walk that list twice: first to find what every budget can afford, then to charge them all
 * alike.
 */
#include "gui/sample_budget.h"

#include <algorithm>

namespace Orlo::GUI {

namespace {

thread_local CSampleBudget* t_innermost = nullptr;

} // namespace

CSampleBudget::CSampleBudget(uint64_t steps) : m_outer(t_innermost), m_limit(steps), m_left(steps)
{
    t_innermost = this;
}

CSampleBudget::~CSampleBudget()
{
    // Budgets must close in reverse order of opening, on the thread that opened them.
    t_innermost = m_outer;
}

bool CSampleBudget::Take(uint64_t samples, uint64_t stepsPerSample)
{
    // At least 1, so the division below is defined.
    const uint64_t cost = std::max<uint64_t>(stepsPerSample, 1);
    bool room = true;
    // Dividing m_left avoids overflow in samples * cost.
    for (CSampleBudget* budget = t_innermost; budget; budget = budget->m_outer)
        room = room && samples <= budget->m_left / cost;
    for (CSampleBudget* budget = t_innermost; budget; budget = budget->m_outer) {
        if (room)
            budget->m_left -= samples * cost;
        else
            budget->m_spent = true;
    }
    return room;
}

uint64_t CSampleBudget::TakeUpTo(uint64_t wanted, uint64_t stepsPerSample)
{
    const uint64_t cost = std::max<uint64_t>(stepsPerSample, 1);
    uint64_t granted = wanted;
    // With 10 left, 5 wanted at 3 steps each: 3 granted, 1 step left, marked spent.
    for (CSampleBudget* budget = t_innermost; budget; budget = budget->m_outer)
        granted = std::min(granted, budget->m_left / cost);
    for (CSampleBudget* budget = t_innermost; budget; budget = budget->m_outer) {
        budget->m_left -= granted * cost;
        if (granted < wanted)
            budget->m_spent = true;
    }
    return granted;
}

} // namespace Orlo::GUI
