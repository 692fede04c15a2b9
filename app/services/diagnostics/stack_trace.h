// Stack traces for crash records. Capturing is cheap (return addresses only); turning the
// addresses into text reads debug information and belongs on a worker thread.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace quatrima {

class StackTrace {
 public:
  StackTrace() = default;

  // The calling thread's stack from the caller of current() outwards; `skipFrames` leaves out
  // that many more of the innermost frames.
  static StackTrace current(int skipFrames = 0);

  bool empty() const { return addresses_.empty(); }
  size_t size() const { return addresses_.size(); }

  // One line per frame, "\n" between them (see diagnostics::formatFrame). Frames of the app
  // module's own sources carry the form remote reports keep; `ownSourceRoot` defaults to the
  // app module's source folder of this build.
  std::string toString() const;
  std::string toString(const std::filesystem::path& ownSourceRoot) const;

 private:
  std::vector<std::uintptr_t> addresses_;
};

// The type name (demangled) and text of an error, for crash records.
struct ErrorDescription {
  std::string typeName;  // "UnknownError" when nothing was thrown
  std::string text;      // what() for standard exceptions
};
ErrorDescription describeError(std::exception_ptr error);

namespace diagnostics {

// What is known about one frame; empty texts and zero numbers for what the debug information
// does not say.
struct FrameInfo {
  std::string function;   // demangled
  std::string sourceFile; // absolute path at build time
  int line = 0;
  int column = 0;
  std::string module;     // file name of the shared object or program
  std::uintptr_t moduleOffset = 0;
};

// "#<index> <function> (<location>)". Frames from sources under `ownSourceRoot` read
// "#3 quatrima.DiagnosticsService.record (quatrima_app/services/diagnostics/x.cpp:120:7)";
// others keep their real path, or the module and offset when no source is known.
std::string formatFrame(int index, const FrameInfo& frame, const std::filesystem::path& ownSourceRoot);

// A demangled C++ name in the characters a report frame allows (letters, digits, _ . $ < > and
// space): "::" becomes ".", parameter lists and clone suffixes go, lambdas read "$lambda1",
// anything else becomes "_". Long names lose their template arguments.
std::string reportableFunctionName(const std::string& demangled);

std::string demangle(const char* mangled);

}  // namespace diagnostics
}  // namespace quatrima
