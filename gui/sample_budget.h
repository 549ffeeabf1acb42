#pragma once

#include <cstdint>

// What the views of one paint may evaluate of the functions they plot: each sample costs the steps
// one evaluation of its function takes (Math::IBaseFunction::CountEvaluationSteps), so a curve of
// 131,072 nodes costs that much per sample where a plain one costs 1 (four graphs of such a curve
// held each paint for 30 s while their pixels were within every budget). Opened around a paint;
// a view that would pass an open budget samples less or draws nothing. None open: no limit.
// Budgets nest, each counting what runs inside it. Painting thread only.
namespace Orlo::GUI {

class CSampleBudget
{
public:
    explicit CSampleBudget(uint64_t steps);
    ~CSampleBudget();
    CSampleBudget(const CSampleBudget&) = delete;
    CSampleBudget& operator=(const CSampleBudget&) = delete;

    // Whether a view was refused samples it wanted while it was open.
    bool IsSpent() const { return m_spent; }
    uint64_t GetLimit() const { return m_limit; }

    // Takes samples * stepsPerSample from every open budget; false, taking nothing, when one has
    // not that much left.
    static bool Take(uint64_t samples, uint64_t stepsPerSample);
    // As many of wanted samples as every open budget has room for (wanted when none is open),
    // taken; fewer than wanted marks the budgets spent.
    static uint64_t TakeUpTo(uint64_t wanted, uint64_t stepsPerSample);

private:
    CSampleBudget* m_outer;
    uint64_t m_limit;
    uint64_t m_left;
    bool m_spent = false;
};

} // namespace Orlo::GUI
