#pragma once

#include <string>

namespace Orlo::Tools {

// While one is armed, SIGINT, SIGTERM and SIGHUP remove the file it names, print a line, and
// then end the program as the signal would have (a shell sees 128 + its number). One at a time;
// the handlers in place before come back when it goes.
class CRemoveOnSignal final
{
public:
    // message: what the line says (as "interrupted: <message>").
    CRemoveOnSignal(const std::string& path, const std::string& message);
    CRemoveOnSignal(const CRemoveOnSignal&) = delete;
    CRemoveOnSignal& operator=(const CRemoveOnSignal&) = delete;
    ~CRemoveOnSignal();
    // The file is no longer to be removed (it took the target's place).
    void Disarm();
};

} // namespace Orlo::Tools
