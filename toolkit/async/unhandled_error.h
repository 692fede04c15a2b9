// Where asynchronous failures that nobody handles end up: a failed coroutine whose future was
// never observed, and exceptions escaping loop callbacks. The app installs a handler that writes
// a crash record; until then they are printed to stderr.
#pragma once

#include <exception>
#include <functional>

namespace qtk {

// An empty function restores the default (print to stderr). Set it from the loop thread.
void setUnhandledErrorHandler(std::function<void(std::exception_ptr)> handler);

// Hands `error` to the installed handler right away. A throwing handler is ignored.
void reportUnhandledError(std::exception_ptr error);

}  // namespace qtk
