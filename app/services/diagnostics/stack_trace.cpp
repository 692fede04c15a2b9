/*
 * Captures call stacks as raw addresses and turns them into text on request, and names the type
 * and message of an exception. StackTrace::current only collects addresses; toString builds one
 * Symbolizer for the whole trace, looks up each address and passes the result to formatFrame.
 * Function names are reduced there to a small character set, because the filter for server reports
 * accepts only frames written in that form. When libdwfl has no answer, the dynamic linker's
 * symbols fill the gaps.
 */
#include "app/services/diagnostics/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <elfutils/libdwfl.h>

#include <cstdlib>
#include <cstdio>
#include <memory>
#include <typeinfo>

#ifndef QUATRIMA_APP_SOURCE_DIR
#define QUATRIMA_APP_SOURCE_DIR ""
#endif

namespace quatrima {
namespace diagnostics {
namespace {

// Deeper stacks lose their outermost frames, since backtrace starts with the innermost.
constexpr int kMaxFrames = 128;
constexpr size_t kMaxFunctionLength = 120;
constexpr const char* kOwnPackage = "quatrima_app";

// The same set as the function part of the own-code pattern in report_format.cpp. A character
// allowed only here would make that filter drop the frame.
bool allowedInFunction(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '$' || c == '<' || c == '>' || c == ' ';
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // Goes on after the inserted text, so a replacement that contains the searched text is not
  // replaced again. The searched text must not be empty, or the loop would never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Removes every balanced open...close group, nested ones included; stray closers stay.
std::string withoutGroups(const std::string& text, char open, char close) {
  std::string result;
  int depth = 0;
  for (char c : text) {
    // An opener that is never closed keeps the depth above zero and so drops the rest of the text.
    if (c == open) {
      ++depth;
    } else if (c == close && depth > 0) {
      --depth;
    } else if (depth == 0) {
      result += c;
    }
  }
  return result;
}

// "{lambda#2}" -> "$lambda2"; other "{...}" groups are left for the character mapping.
std::string renameLambdas(std::string text) {
  constexpr std::string_view kLambda = "{lambda#";
  for (size_t at = text.find(kLambda); at != std::string::npos; at = text.find(kLambda, at)) {
    const size_t end = text.find('}', at);
    if (end == std::string::npos) break;
    const std::string number = text.substr(at + kLambda.size(), end - at - kLambda.size());
    text.replace(at, end - at + 1, "$lambda" + number);
  }
  return text;
}

std::string trimmedSpaces(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == ' ' && (result.empty() || result.back() == ' ')) continue;
    result += c;
  }
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

void stripTrailingQualifiers(std::string& text) {
  // Repeats until a full round removes nothing, because qualifiers can be stacked: "f const &"
  // loses " &" first and " const" in the next round.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view suffix : {" const", " volatile", " noexcept", " &&", " &"}) {
      if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        text.erase(text.size() - suffix.size());
        changed = true;
      }
    }
  }
}

std::filesystem::path absoluteSource(const char* file, const char* compilationFolder) {
  std::filesystem::path path(file);
  // Debug information may name sources relative to the folder they were built in. The path is then
  // normalised as text, without touching the disk: "/b/app" and "../src/a.cpp" give
  // "/b/src/a.cpp".
  if (path.is_relative() && compilationFolder != nullptr) path = std::filesystem::path(compilationFolder) / path;
  return path.lexically_normal();
}

// The path of `file` below `root`, or empty when it is not below it.
std::string relativeBelow(const std::filesystem::path& file, const std::filesystem::path& root) {
  if (root.empty() || file.empty()) return {};
  const std::string rootText = root.lexically_normal().string();
  // The closing slash keeps a root "/src/app" from matching "/src/application/x.cpp". The
  // comparison is purely textual, so the file's path must be normalised already, as absoluteSource
  // does.
  const std::string prefix = rootText.ends_with('/') ? rootText : rootText + "/";
  const std::string fileText = file.string();
  if (!fileText.starts_with(prefix)) return {};
  return fileText.substr(prefix.size());
}

// Separate debug files are not looked for: the app's own libraries carry their debug
// information, and a crash record must never wait for a download.
int noSeparateDebugInfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word,
                        char**) {
  return -1;
}

struct DwflDeleter {
  void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};

// Looks up addresses of the running process. Its module list is taken once, in the constructor, so
// a library loaded later is not known to libdwfl here.
class Symbolizer {
 public:
  Symbolizer() {
    // Static because libdwfl keeps the pointer for as long as the session lives.
    static const Dwfl_Callbacks callbacks = {
        .find_elf = dwfl_linux_proc_find_elf,
        .find_debuginfo = noSeparateDebugInfo,
        .section_address = nullptr,
        .debuginfo_path = nullptr,
    };
    dwfl_.reset(dwfl_begin(&callbacks));
    if (!dwfl_) return;
    dwfl_report_begin(dwfl_.get());
    const int reported = dwfl_linux_proc_report(dwfl_.get(), ::getpid());
    // The report is closed even when listing the modules failed. On either failure the session is
    // dropped, and lookUp then relies on the dynamic symbols alone.
    if (dwfl_report_end(dwfl_.get(), nullptr, nullptr) != 0 || reported != 0) dwfl_.reset();
  }

  FrameInfo lookUp(std::uintptr_t returnAddress) const {
    // A return address points after the call; the call itself is one byte earlier.
    const std::uintptr_t pc = returnAddress > 0 ? returnAddress - 1 : 0;
    FrameInfo frame;
    Dwfl_Module* module = dwfl_ ? dwfl_addrmodule(dwfl_.get(), pc) : nullptr;
    if (module != nullptr) {
      Dwarf_Addr start = 0;
      const char* name = dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (name != nullptr) frame.module = std::filesystem::path(name).filename().string();
      // Relative to the module's start, so the number stays comparable between runs that load the
      // module at different addresses.
      frame.moduleOffset = pc - start;
      if (const char* symbol = dwfl_module_addrname(module, pc)) frame.function = demangle(symbol);
      if (Dwfl_Line* line = dwfl_module_getsrc(module, pc)) {
        int lineNumber = 0;
        int column = 0;
        const char* source = dwfl_lineinfo(line, nullptr, &lineNumber, &column, nullptr, nullptr);
        if (source != nullptr) {
          frame.sourceFile = absoluteSource(source, dwfl_line_comp_dir(line)).string();
          frame.line = lineNumber;
          frame.column = column;
        }
      }
    }
    // Fills only what is still empty; a name found through libdwfl is kept.
    if (frame.function.empty() || frame.module.empty()) fillFromDynamicSymbols(pc, frame);
    return frame;
  }

 private:
  static void fillFromDynamicSymbols(std::uintptr_t pc, FrameInfo& frame) {
    // dladdr knows only dynamic symbols, so a function with internal linkage gets no name of its
    // own from it.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(pc), &info) == 0) return;
    if (frame.function.empty() && info.dli_sname != nullptr) frame.function = demangle(info.dli_sname);
    if (frame.module.empty() && info.dli_fname != nullptr) {
      frame.module = std::filesystem::path(info.dli_fname).filename().string();
      frame.moduleOffset = pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
  }

  std::unique_ptr<Dwfl, DwflDeleter> dwfl_;
};

}  // namespace

std::string demangle(const char* mangled) {
  if (mangled == nullptr) return {};
  int status = 0;
  // The demangler allocates its result with malloc, hence free as the deleter. Names it rejects,
  // such as the plain C name "main", come back unchanged.
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                    &std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(mangled);
}

std::string reportableFunctionName(const std::string& demangled) {
  if (demangled.empty()) return "<unknown>";
  std::string name = withoutGroups(demangled, '[', ']');  // " [clone .actor]", "[abi:cxx11]"
  // These two replacements must come before the parentheses are removed, which would otherwise
  // erase "(anonymous namespace)" and shorten "operator()" to "operator".
  replaceAll(name, "(anonymous namespace)", "$anon");
  replaceAll(name, "operator()", "operator$call");
  name = withoutGroups(name, '(', ')');
  // Works only after the parameter lists are gone: "{lambda(int)#2}" has to become "{lambda#2}"
  // first. In all, "a::run(int)::{lambda(int)#2}::operator()(int) const" ends as
  // "a.run.$lambda2.operator$call".
  name = renameLambdas(name);
  replaceAll(name, "::", ".");
  stripTrailingQualifiers(name);
  std::string mapped;
  for (char c : name) {
    if (c == ',') continue;  // the demangler puts a space after every comma anyway
    mapped += allowedInFunction(c) ? c : '_';
  }
  name = trimmedSpaces(mapped);
  // An overlong name first loses its template arguments. If that is not enough, the last 120
  // characters are kept, because the function's own name stands at the end.
  if (name.size() > kMaxFunctionLength) name = trimmedSpaces(withoutGroups(name, '<', '>'));
  if (name.size() > kMaxFunctionLength) name = name.substr(name.size() - kMaxFunctionLength);
  return name.empty() ? "<unknown>" : name;
}

std::string formatFrame(int index, const FrameInfo& frame, const std::filesystem::path& ownSourceRoot) {
  const std::string head = "#" + std::to_string(index) + " " + reportableFunctionName(frame.function) + " (";
  const std::string position = ":" + std::to_string(frame.line) + ":" + std::to_string(frame.column) + ")";
  const std::string own = relativeBelow(std::filesystem::path(frame.sourceFile), ownSourceRoot);
  // Three forms, from best to least known: a path below the own root with the package in front,
  // the full source path, or the module with a hexadecimal offset such as "(libc.so.6+0x29d8f)".
  // Only the first can pass the own-code filter of the reports.
  if (!own.empty()) return head + kOwnPackage + "/" + own + position;
  if (!frame.sourceFile.empty()) return head + frame.sourceFile + position;
  char offset[32];
  std::snprintf(offset, sizeof offset, "+0x%zx", static_cast<size_t>(frame.moduleOffset));
  return head + (frame.module.empty() ? std::string("??") : frame.module) + offset + ")";
}

}  // namespace diagnostics

// Must not be inlined: the loop below drops frame 0 as this function's own, and inlining would
// make that the caller's frame. A negative skipFrames counts as zero.
__attribute__((noinline)) StackTrace StackTrace::current(int skipFrames) {
  void* frames[diagnostics::kMaxFrames];
  const int count = ::backtrace(frames, diagnostics::kMaxFrames);
  StackTrace trace;
  // Frame 0 is this function.
  for (int i = 1 + std::max(skipFrames, 0); i < count; ++i) {
    trace.addresses_.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
  }
  return trace;
}

std::string StackTrace::toString() const { return toString(QUATRIMA_APP_SOURCE_DIR); }

std::string StackTrace::toString(const std::filesystem::path& ownSourceRoot) const {
  if (addresses_.empty()) return {};
  // Built once per trace because listing the process's modules is the costly part; an empty trace
  // returns before it.
  const diagnostics::Symbolizer symbolizer;
  std::string text;
  for (size_t i = 0; i < addresses_.size(); ++i) {
    if (i > 0) text += "\n";
    text += diagnostics::formatFrame(static_cast<int>(i), symbolizer.lookUp(addresses_[i]), ownSourceRoot);
  }
  return text;
}

ErrorDescription describeError(std::exception_ptr error) {
  if (!error) return {"UnknownError", ""};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    // Gives the type that was thrown, not the base it is caught as, so a std::runtime_error is
    // reported under its own name. It has to be asked inside the handler, while the exception is
    // current.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return {type ? diagnostics::demangle(type->name()) : std::string("std::exception"), exception.what()};
  } catch (...) {
    // Can be null for an exception that did not come from C++, which is then described as
    // "UnknownError".
    const std::type_info* type = abi::__cxa_current_exception_type();
    const std::string name = type ? diagnostics::demangle(type->name()) : std::string("UnknownError");
    // Not a standard exception: its type is all there is to say.
    return {name, name};
  }
}

}  // namespace quatrima
