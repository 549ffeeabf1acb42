#pragma once

#include <string>

namespace Orlo::Tools {

// While one is armed, every signal that ends a program by default (INT, TERM, HUP, QUIT, PIPE,
// ALRM, USR1, USR2, the timers', XCPU, XFSZ, POLL, ABRT, SYS, the real-time ones; not the faults
// SEGV, BUS, FPE, ILL and TRAP, nor one the program was started to ignore) removes the file it
// names, prints a line, and then ends the program as the signal would have (a shell sees 128 +
// its number). One at a time; the handlers in place before come back when it goes.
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
