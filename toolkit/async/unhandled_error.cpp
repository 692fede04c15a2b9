#include "toolkit/async/unhandled_error.h"
#include "toolkit/async/log.h"

#include <stdexcept>
#include <utility>

namespace qtk {
namespace {

std::function<void(std::exception_ptr)>& handlerSlot() {
  static std::function<void(std::exception_ptr)> handler;
  return handler;
}

void printToStderr(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    logWarning(std::string("unhandled asynchronous error: ") + e.what());
  } catch (...) {
    logWarning("unhandled asynchronous error of unknown type");
  }
}

}  // namespace

void setUnhandledErrorHandler(std::function<void(std::exception_ptr)> handler) {
  handlerSlot() = std::move(handler);
}

void reportUnhandledError(std::exception_ptr error) {
  if (!error) return;
  // Copy: the handler may replace itself while running.
  auto handler = handlerSlot();
  try {
    if (handler) {
      handler(error);
    } else {
      printToStderr(error);
    }
  } catch (...) {
    // A failing crash reporter must not take the loop down with it.
  }
}

}  // namespace qtk
