// Acting on several picked or dropped files in turn (usually uploads) and the one notice that
// reports the batch.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/async/future.h"

namespace quatrima {

struct FileBatchResult {
  int count = 0;                      // files whose action completed
  std::vector<std::string> failures;  // "name: reason", in file order

  // "2 dosya için işlem başlatıldı." and, after failures, "Gönderilemeyenler: " and one line each.
  std::string summary() const;
};

// Runs `action` on each path in order, one at a time; a failure is listed and the batch goes on.
qtk::Future<FileBatchResult> processTransferFiles(std::vector<std::string> paths,
                                                  std::function<qtk::Future<void>(const std::string& path)> action);

// The text of a failure as the user sees it: the message alone, without the kind of the error.
std::string failureText(const std::exception_ptr& failure);

}  // namespace quatrima
