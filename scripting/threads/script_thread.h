#pragma once

#include "scripting/libraries/script_library.h"

#include <cstddef>

// Script threads: the type Thread, the funcdef ThreadFunction and the namespace Thread (Send,
// Receive, ReceiveForever, CreateThread). Messages are copied when sent; they hold numbers,
// strings, and arrays and dictionaries of those.
namespace Orlo::AngelScriptEngine {

// Most messages one direction of a thread holds; sending to a full queue raises a script
// exception.
inline constexpr size_t kMaxQueuedMessages = 10000;
// How long StopScriptThreads waits for the engine's threads in all.
inline constexpr int kThreadStopBoundMilliseconds = 2000;

void RegisterThreadLibrary(asIScriptEngine* engine);

// How many threads of one engine may run at once (kDefaultMaxScriptThreads unless changed).
// Process-wide.
inline constexpr int kDefaultMaxScriptThreads = 8;
void SetMaxScriptThreads(int count);
int GetMaxScriptThreads();

// Refuses new runs, closes every queue, aborts every thread's context and joins the threads,
// waiting at most kThreadStopBoundMilliseconds. False when some thread is stuck in a native
// call: it keeps its engine reference and is joined by JoinDetachedScriptThreads.
bool StopScriptThreads(asIScriptEngine* engine);
// Refuses new runs, closes every queue and aborts every thread's context, without waiting (the
// engine's scripts are stopped for good; StopScriptThreads joins them later). Any thread, a
// script thread of the engine too.
void AbortScriptThreads(asIScriptEngine* engine);
// Joins the threads left running by StopScriptThreads (the module is unloading).
void JoinDetachedScriptThreads();
// True on a script thread. Only such a thread (or an engine's owner) may ask AngelScript for its
// active context: on any other thread the asking makes thread data that nothing frees.
bool IsScriptThread();

} // namespace Orlo::AngelScriptEngine
