// Replacing a file so that readers, and a crash at any moment, see either the old or the new
// contents, never a mix or a truncated file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quatrima::platform {

// A file could not be written; the previous file, if any, is unchanged.
struct FileWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes `contents` to a new private (0600) temporary file beside `target`, flushes it to disk,
// renames it over `target` and flushes the folder. `beforeRename` runs once the temporary file
// is complete; throwing from it stands for a crash before the replace. Throws FileWriteError.
void writeFileAtomically(const std::filesystem::path& target, std::string_view contents,
                         const std::function<void(const std::filesystem::path& tempFile)>&
                             beforeRename = {});

// Deletes the temporary files of writeFileAtomically beside `target` that were last changed at
// least `minimumAge` ago: leftovers of a writer that crashed. A younger one may belong to a live
// writer in another process and is left alone.
void removeAtomicWriteLeftovers(const std::filesystem::path& target,
                                std::chrono::seconds minimumAge);

// The prefix of the temporary files writeFileAtomically creates for `target`.
std::string atomicWriteTempPrefix(const std::filesystem::path& target);

}  // namespace quatrima::platform
