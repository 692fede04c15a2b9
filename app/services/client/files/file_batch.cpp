/*
 * Runs one asynchronous action over a list of paths, one after the other, collecting a success
 * count and failure lines that become a Turkish notice.
 */
#include "app/services/client/files/file_batch.h"

#include <exception>

namespace quatrima {

std::string FileBatchResult::summary() const {
  std::string text = std::to_string(count) + " dosya için işlem başlatıldı.";
  if (failures.empty()) return text;
  text += "\nGönderilemeyenler: ";
  for (const std::string& failure : failures) text += "\n" + failure;
  return text;
}

std::string failureText(const std::exception_ptr& failure) {
  try {
    // `failure` must hold an exception; rethrowing a null pointer is undefined.
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Bilinmeyen hata.";
  }
}

qtk::Future<FileBatchResult> processTransferFiles(std::vector<std::string> paths,
                                                  std::function<qtk::Future<void>(const std::string& path)> action) {
  FileBatchResult result;
  for (const std::string& path : paths) {
    std::exception_ptr failed;
    try {
      // A throw from the call itself and a failed future both end in the catch below.
      auto acting = action(path);
      co_await acting;
      ++result.count;
    } catch (...) {
      failed = std::current_exception();
    }
    if (failed) {
      // "/tmp/a.png" is listed as "a.png: " and the reason.
      const std::size_t slash = path.rfind('/');
      result.failures.push_back((slash == std::string::npos ? path : path.substr(slash + 1)) + ": " + failureText(failed));
    }
  }
  co_return result;
}

}  // namespace quatrima
