// A sequence of server frames, one per line, fed to a client as its socket would hand them
// over: hostile frames (deep nesting, numbers out of range, wrong kinds) are dropped or end
// their own frame, never the client, and the client still takes a good frame afterwards.
#include <memory>
#include <string>

#include "app/services/app_sounds/audio_player.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/diagnostics/remote_reports.h"
#include "app/services/quatrima_client.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/client_test_access.h"
#include "tests/support/loop_pump.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/temp_folder.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/unhandled_error.h"

using namespace quatrima;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::check;
  qtk::ScopedVirtualScheduler time;
  // A frame whose handler rejects a value ends there; that is expected, not a finding.
  qtk::setUnhandledErrorHandler([](std::exception_ptr) {});
  // The log's writes run on this input's scheduler, so it lives and ends inside it.
  test::TempFolder folder;
  DiagnosticsService log{folder.path() / "diagnostics"};
  RemoteReports reports{log};
  const qtk::Future<void> logReady = log.initialize();
  test::pumpUntil([&] { return logReady.isReady(); }, &time);

  QuatrimaClientConfig config;
  config.serverUrl = "ws://127.0.0.1:9/ws";  // never opened: frames arrive without a socket
  config.preferences = std::make_shared<platform::InMemoryPreferenceStore>();
  config.secureStore = std::make_shared<platform::InMemorySecureStore>();
  config.launcher = std::make_shared<platform::FakeProcessLauncher>();
  config.makeAudioPlayer = [] { return std::unique_ptr<AudioPlayer>(); };
  config.diagnostics = &log;
  config.remoteReports = &reports;
  {
    QuatrimaClient client(config);
    std::string_view rest = fuzz::asText(data, size);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      QuatrimaClientTestAccess::receiveText(client, rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    time.advance(std::chrono::seconds(30));
    QuatrimaClientTestAccess::receiveText(client, R"({"type":"welcome","clientId":"after"})");
    check(client.state().connected() && client.state().clientId() == "after", "a good frame still lands");
    client.dispose();
  }
  time.advance(std::chrono::seconds(30));
  // The log writes on worker threads that report back to this input's scheduler.
  const qtk::Future<void> idle = log.writesIdle();
  test::pumpUntil([&] { return idle.isReady(); }, &time);
  qtk::setUnhandledErrorHandler({});
  return 0;
}
