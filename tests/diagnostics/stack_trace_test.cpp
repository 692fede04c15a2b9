/*
 * Checks how a stack frame becomes one line of report text. A demangled name is first cut down to
 * a dotted form, then formatFrame adds the frame number and a location, and filterReportFrames
 * decides from the finished line whether it may be reported. The hand-built frames pin the exact
 * text, and a real capture then goes through the same steps. Naming thrown errors is checked
 * separately at the end.
 */
#include <gtest/gtest.h>

#include "app/services/diagnostics/report_format.h"
#include "app/services/diagnostics/stack_trace.h"

namespace quatrima {
namespace {

using diagnostics::FrameInfo;
using diagnostics::formatFrame;
using diagnostics::reportableFunctionName;

// Each row pins one rewriting: "::" turns into ".", the parameter list and a trailing const go,
// "(anonymous namespace)" becomes $anon, and {lambda(int)#2} becomes $lambda2. A comma between
// template arguments is dropped and "~" becomes "_". An empty name still gives a visible
// <unknown>.
TEST(ReportableFunctionName, KeepsTheNameInAllowedCharacters) {
  struct Case {
    const char* demangled;
    const char* expected;
  };
  const Case cases[] = {
      {"quatrima::DiagnosticsService::record(std::string, std::string)", "quatrima.DiagnosticsService.record"},
      {"quatrima::QuatrimaClient::connect() const", "quatrima.QuatrimaClient.connect"},
      {"quatrima::(anonymous namespace)::appendLine(std::filesystem::path, std::string)",
       "quatrima.$anon.appendLine"},
      {"quatrima::Outbox::pump()::{lambda(int)#2}::operator()(int) const", "quatrima.Outbox.pump.$lambda2.operator$call"},
      {"quatrima::f(quatrima::f()::_Z1fv.Frame*) [clone .actor]", "quatrima.f"},
      {"std::vector<int, std::allocator<int> >::push_back(int const&)", "std.vector<int std.allocator<int> >.push_back"},
      {"quatrima::Widget::~Widget()", "quatrima.Widget._Widget"},
      {"", "<unknown>"},
  };
  for (const auto& c : cases) EXPECT_EQ(reportableFunctionName(c.demangled), c.expected) << c.demangled;
}

TEST(ReportableFunctionName, VeryLongNamesLoseTemplateArguments) {
  // This name has 228 characters. The short std::vector name in the table above keeps its template
  // arguments, so it is the length that makes them go here.
  const std::string longName =
      "quatrima::Holder<" + std::string(200, 'T') + ">::run(int)";
  EXPECT_EQ(reportableFunctionName(longName), "quatrima.Holder.run");
}

TEST(FormatFrame, OwnOtherAndUnknownFrames) {
  const std::filesystem::path root = "/src/quatrima/app";
  // The root is cut off the path and quatrima_app takes its place. The module name and the offset
  // 0x1234 stay out of the line because a source file is known.
  FrameInfo own{"quatrima::Client::send(std::string)", "/src/quatrima/app/services/quatrima_client.cpp", 120, 7,
                "libquatrima_app.so", 0x1234};
  EXPECT_EQ(formatFrame(3, own, root), "#3 quatrima.Client.send (quatrima_app/services/quatrima_client.cpp:120:7)");

  // A path outside the root is printed whole, and an unknown column is still written, as 0.
  FrameInfo library{"g_main_context_dispatch", "/build/glib/gmain.c", 3460, 0, "libglib-2.0.so.0", 0x55};
  EXPECT_EQ(formatFrame(4, library, root), "#4 g_main_context_dispatch (/build/glib/gmain.c:3460:0)");

  // Without a source file, the module and the hexadecimal offset are the location.
  FrameInfo bare{"", "", 0, 0, "libc.so.6", 0x2a1ca};
  EXPECT_EQ(formatFrame(5, bare, root), "#5 <unknown> (libc.so.6+0x2a1ca)");

  // A sibling folder whose name merely starts like the root is not own code.
  FrameInfo sibling{"f", "/src/quatrima/application/x.cpp", 1, 1, "m", 0};
  EXPECT_EQ(formatFrame(0, sibling, root), "#0 f (/src/quatrima/application/x.cpp:1:1)");
}

TEST(FormatFrame, OwnFramesAlwaysPassTheReportFilter) {
  const std::filesystem::path root = "/src/quatrima/app";
  const char* names[] = {
      "quatrima::Outbox::pump()::{lambda(int)#2}::operator()(int) const",
      "qtk::Future<std::optional<quatrima::Room> > quatrima::RoomStore::load<quatrima::Room>(std::map<std::string, int> const&)",
      "quatrima::operator<<(std::ostream&, quatrima::Room const&)",
      "quatrima::Widget::~Widget()",
      "quatrima::f(quatrima::f()::_Z1fv.Frame*) [clone .actor]",
  };
  for (const char* name : names) {
    const FrameInfo frame{name, "/src/quatrima/app/services/parts/quatrima_client_outbox.h", 88, 12, "m", 0};
    const std::string line = formatFrame(17, frame, root);
    // The filter takes a JSON array of lines, so one line goes in and a size of 1 means that it
    // was kept. A rewritten name with a character the filter refuses would lose the frame from
    // reports.
    EXPECT_EQ(diagnostics::filterReportFrames(nlohmann::json::array({line})).size(), 1u) << line;
  }
}

// Without noinline the function could merge into its caller, and frame #0 would then carry another
// name.
__attribute__((noinline)) StackTrace captureHere() {
  StackTrace trace = StackTrace::current();
  asm volatile("" ::: "memory");  // keeps this frame from becoming a tail call
  return trace;
}

TEST(StackTraceCapture, FramesCarryFunctionFileLineAndColumn) {
  const StackTrace trace = captureHere();
  ASSERT_FALSE(trace.empty());
  // Treat the tests folder as "own code" to see the own-frame form on a real capture.
  const std::string text = trace.toString(std::filesystem::path(QUATRIMA_SOURCE_DIR) / "tests");
  const std::string firstLine = text.substr(0, text.find('\n'));
  // rfind with position 0 tests for a prefix. The prefix stops before the line number, so edits to
  // this file do not break the check.
  EXPECT_EQ(firstLine.rfind("#0 quatrima.$anon.captureHere (quatrima_app/diagnostics/stack_trace_test.cpp:", 0), 0u)
      << text;
  EXPECT_EQ(diagnostics::filterReportFrames(nlohmann::json::array({firstLine})).size(), 1u) << firstLine;
  // With the app folder as root, test frames keep their real path and are not reported.
  const std::string appText = trace.toString();
  EXPECT_NE(appText.find("/tests/diagnostics/stack_trace_test.cpp:"), std::string::npos) << appText;
}

struct StrangeFailure : std::logic_error {
  using std::logic_error::logic_error;
};

TEST(DescribeError, TypeNameAndText) {
  const auto standard = describeError(std::make_exception_ptr(std::runtime_error("bağlantı yok")));
  EXPECT_EQ(standard.typeName, "std::runtime_error");
  EXPECT_EQ(standard.text, "bağlantı yok");
  // The type name keeps its plain C++ spelling here; the $anon form belongs to stack frames.
  EXPECT_EQ(describeError(std::make_exception_ptr(StrangeFailure("x"))).typeName,
            "quatrima::(anonymous namespace)::StrangeFailure");
  // A thrown value need not derive from std::exception; its type is still named.
  const auto number = describeError(std::make_exception_ptr(7));
  EXPECT_EQ(number.typeName, "int");
  // A null exception_ptr must not be rethrown, so it needs an answer of its own.
  EXPECT_EQ(describeError(nullptr).typeName, "UnknownError");
}

}  // namespace
}  // namespace quatrima
