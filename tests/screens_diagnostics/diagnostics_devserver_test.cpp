// The self-test against the development server: its health address is found beside the
// WebSocket endpoint the client uses, whatever path that endpoint has.
#include <gtest/gtest.h>

#include "app/screens/diagnostics/diagnostics_screen.h"
#include "app/screens/diagnostics/views/diagnostics_view.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/dialog_host_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

class SelfTestAgainstDevServer : public DevServerClientTest {};

// Runs the self-test through the real dialog: sign in, open the screen, press the button, wait for
// the results, then close.
TEST_F(SelfTestAgainstDevServer, TheHealthCheckReachesTheServerTheClientUses) {
  if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
  Device& laptop = signIn("mert");
  // The endpoint must carry a path here, or the test would not show that the health address is
  // found when the client's URL has one.
  ASSERT_NE(laptop.client->serverUrl().find("/ws"), std::string::npos) << laptop.client->serverUrl();
  auto ui = std::make_unique<test::DialogWindow>(1280, 820);
  DiagnosticsScreenPorts ports;
  ports.diagnostics = &log;
  auto closed = openDiagnosticsScreen(*ui->host, *laptop.client, ports);
  auto* view = ui->await<diagnostics_screen::DiagnosticsView>("diagnostics-screen");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(ui->click("diagnostics-self-test"));
  // The two texts below are read by index, so the test stops here unless all six results have
  // arrived.
  ASSERT_TRUE(pumpUntil([&] { return view->resultTexts().size() == 6; }, 15s)) << "the self-test never finished";
  EXPECT_EQ(view->resultTexts()[0], "Sunucu sağlık kontrolü: Sunucu yanıt veriyor.");
  EXPECT_EQ(view->resultTexts()[1], "Canlı bağlantı: WebSocket ve oturum açık.");
  ASSERT_TRUE(ui->click("diagnostics-close"));
  // The future returned on opening must become ready once the close button is pressed.
  ASSERT_TRUE(pumpUntil([&] { return closed.isReady(); }));
}

}  // namespace
}  // namespace quatrima
