#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "audio/plugin/plugin_description.h"

namespace Orlo::Audio::Plugin {

// The input parameters' values as the current undo step holds them, and which of them the next
// step takes at their present value (those the user's gestures edited since, or all after a
// preset or state was loaded or saved). The rest keep the value of the step before: what the host
// set meanwhile is no part of any step. Steps are written and read on the main thread; a state
// may be loaded on another, hence the lock.
class CUndoParamRecord final : public IUndoParamRecord
{
public:
    // params: the instance's input parameters when asked (null: none yet).
    explicit CUndoParamRecord(std::function<IParamObjects*()> params) : m_params(std::move(params)) {}

    // A step is written: the value it holds of parameter index, present the parameter's value now.
    double StepValue(int index, double present);
    // A step was read (an undo or redo): parameter index now holds value.
    void NoteStepValue(int index, double value);

    // IUndoParamRecord
    void NoteEditStart(int index, double value) override;
    void NoteParamEdited(int index) override;
    void RebaseEditStarts(const std::function<void()>& rewrite) override;
    void TakePresentValues() override;
    bool DiffersFromStep() const override;

private:
    struct CEntry
    {
        // The value the current step holds; NaN: the next step takes the present value.
        double step;
        // The user's gesture edited it since: the next step takes the present value.
        bool edited;
        // The value a gesture's edit began from since the last step; NaN: none.
        double start;
    };
    CEntry& At(int index);

    std::function<IParamObjects*()> m_params;
    mutable std::mutex m_lock;
    std::vector<CEntry> m_entries;
};

} // namespace Orlo::Audio::Plugin
