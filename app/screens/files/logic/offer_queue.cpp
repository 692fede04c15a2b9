/*
 * Chains tasks: add hands the stored tail to runAfter and keeps the returned future as the new
 * tail. A failed task goes to its onError and does not stop the next.
 */
#include "app/screens/files/logic/offer_queue.h"

namespace quatrima::files_ui {

void IncomingFileOfferQueue::add(Task task, OnError onError) {
  tail_ = runAfter(std::move(tail_), std::move(task), std::move(onError));
}

qtk::Future<void> IncomingFileOfferQueue::runAfter(qtk::Future<void> previous, Task task, OnError onError) {
  try {
    co_await previous;
  } catch (...) {
    // The task before reported its own failure.
  }
  try {
    auto running = task();
    co_await running;
  } catch (...) {
    if (onError) onError(std::current_exception());
  }
}

}  // namespace quatrima::files_ui
