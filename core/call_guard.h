#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Orlo::Core {

// Keeps an object whole while one of its own calls is on the stack (an action's run, a menu's
// delivery of a choice): what would take it apart meanwhile (a disconnect, a clear) is put off
// until the outermost call returns, and the object's deletion inside the call is seen, so that the
// call touches nothing of it afterwards. What the call itself runs (the action's command) the call
// keeps alive on its own, by shared ownership. A member of the object; one thread: the object's.
class CCallGuard
{
    struct SState
    {
        int depth = 0;
        bool alive = true;
        std::vector<std::function<void()>> putOff;
    };

public:
    CCallGuard() = default;
    CCallGuard(const CCallGuard&) = delete;
    CCallGuard& operator=(const CCallGuard&) = delete;
    // What was put off is dropped: the object's own destructor takes it apart.
    ~CCallGuard()
    {
        m_state->alive = false;
        m_state->putOff.clear();
    }

    // One call of the object on the stack, nested ones included.
    class CCall
    {
    public:
        explicit CCall(CCallGuard& guard) : m_state(guard.m_state) { ++m_state->depth; }
        CCall(const CCall&) = delete;
        CCall& operator=(const CCall&) = delete;
        // The outermost runs what was put off, in order, while the object lives.
        ~CCall()
        {
            if (--m_state->depth > 0)
                return;
            while (m_state->alive && !m_state->putOff.empty()) {
                std::vector<std::function<void()>> work;
                work.swap(m_state->putOff);
                for (std::function<void()>& step : work) {
                    if (!m_state->alive)
                        return;
                    step();
                }
            }
        }

        // False once the object was deleted during the call: touch nothing of it.
        bool IsAlive() const { return m_state->alive; }

    private:
        std::shared_ptr<SState> m_state;
    };

    bool IsInCall() const { return m_state->depth > 0; }
    // At once outside a call of the object; otherwise when the outermost call returns.
    void RunOrPutOff(std::function<void()> work)
    {
        if (m_state->depth == 0)
            work();
        else
            m_state->putOff.push_back(std::move(work));
    }

private:
    std::shared_ptr<SState> m_state = std::make_shared<SState>();
};

} // namespace Orlo::Core
