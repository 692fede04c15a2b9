// Runs the incoming-offer dialogs one after another: a task starts when the one before it has
// completed or failed, so two offers never ask at once.
#pragma once

#include <exception>
#include <functional>

#include "toolkit/async/future.h"

namespace quatrima::files_ui {

class IncomingFileOfferQueue {
 public:
  using Task = std::function<qtk::Future<void>()>;
  using OnError = std::function<void(std::exception_ptr)>;

  void add(Task task, OnError onError);

 private:
  static qtk::Future<void> runAfter(qtk::Future<void> previous, Task task, OnError onError);

  qtk::Future<void> tail_ = qtk::Future<void>::ready();
};

}  // namespace quatrima::files_ui
