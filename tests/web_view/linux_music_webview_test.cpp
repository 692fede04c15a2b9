// The app's handle of a native web view against a runner side that records what arrives.
#include "app/services/web_view/linux_music_webview.h"

#include <gtest/gtest.h>

#include <vector>

#include "toolkit/async/scheduler.h"
#include "toolkit/channel/binary_messenger.h"
#include "toolkit/channel/method_channel.h"

namespace quatrima {
namespace {

// Drives web view handles against the native end of a messenger pair, which records each call and
// then accepts, refuses or holds it. The app end is installed for the handles through a static
// setter, so one fixture's pair serves whichever handles a test makes. Tests start their calls,
// run the virtual loop until idle and only then read the recorded list. In the other direction,
// message plays a page message from the native end back to a handle.
class WebViewHandleTest : public ::testing::Test {
 protected:
  WebViewHandleTest() {
    LinuxMusicWebview::useMessenger(&pair.appSide());
    runner.setMethodCallHandler([this](const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) {
      calls.push_back(call);
      if (call.method == "create" && holdCreate) {
        // Keeping the result leaves the app's create unanswered until the test answers it. This
        // branch comes first, so holdCreate wins if refuseCreate is set as well.
        heldCreate = std::move(result);
      } else if (call.method == "create" && refuseCreate) {
        result->error("music_webview", "Geçersiz müzik kaynağı.");
      } else {
        result->success();
      }
    });
  }
  // Runs before the members are destroyed, so the static pointer is cleared while the pair it
  // refers to still exists.
  ~WebViewHandleTest() override { LinuxMusicWebview::useMessenger(nullptr); }

  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.method);
    return names;
  }

  std::shared_ptr<LinuxMusicWebview> created(std::string uri = "https://a.example/chat-files/x/view?ticket=t") {
    auto handle = LinuxMusicWebview::make(std::move(uri), true);
    auto creating = handle->initialize();
    loop.runUntilIdle();
    // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a handle.
    EXPECT_TRUE(creating.isReady() && !creating.hasError()) << "the create was not answered";
    return handle;
  }

  void message(std::int64_t id, std::string text) {
    runner.invokeMethod("message", qtk::EncodableMap{{"id", id}, {"message", std::move(text)}});
    loop.runUntilIdle();
  }

  // Declared first, so it is built before the other members and outlives them. The runner below is
  // built from the pair, so that order matters too.
  qtk::ScopedVirtualScheduler loop;
  qtk::MessengerPair pair;
  qtk::MethodChannel runner{pair.nativeSide(), kWebViewChannel};
  std::vector<qtk::MethodCall> calls;
  bool holdCreate = false;
  bool refuseCreate = false;
  std::unique_ptr<qtk::MethodResult> heldCreate;
};

TEST_F(WebViewHandleTest, CreatesWithItsIdAndSendsNothingBeforeOrAfterTheView) {
  auto first = LinuxMusicWebview::make("https://a.example/x", true);
  auto second = LinuxMusicWebview::make("https://a.example/y");
  // Other tests in the same process may have made handles already, so only a lower bound and a
  // step of one are checked, not fixed ids.
  EXPECT_GE(first->id(), 1);
  EXPECT_EQ(second->id(), first->id() + 1);

  // Not created yet: nothing goes out, and "loading" reads false.
  auto loading = first->isLoading();
  auto evaluating = first->evaluate("1");
  auto placing = first->bounds({0, 0, 10, 10}, true);
  loop.runUntilIdle();
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(loading.isReady());
  EXPECT_FALSE(loading.get());

  auto creating = first->initialize();
  loop.runUntilIdle();
  // The script and bounds asked for earlier were dropped, not queued: creating the view does not
  // send them afterwards.
  ASSERT_EQ(methods(), std::vector<std::string>{"create"});
  EXPECT_EQ(calls[0].arguments.findInteger("id"), first->id());
  EXPECT_EQ(*calls[0].arguments.findAs<std::string>("url"), "https://a.example/x");
  EXPECT_EQ(*calls[0].arguments.findAs<bool>("filePreview"), true);
  auto musicCreating = second->initialize();
  loop.runUntilIdle();
  // Without the second argument of make, the key is left out altogether instead of being sent as
  // false.
  EXPECT_EQ(calls[1].arguments.findInMap("filePreview"), nullptr);

  auto disposing = first->dispose();
  // Neither a repeated dispose nor bounds after it may reach the runner, even though the loop has
  // not run since the first dispose.
  auto again = first->dispose();
  auto late = first->bounds({0, 0, 10, 10}, true);
  loop.runUntilIdle();
  EXPECT_EQ(methods(), (std::vector<std::string>{"create", "create", "dispose"}));
}

TEST_F(WebViewHandleTest, BoundsGoOutOnlyWhenChangedAndClampedToTheWindow) {
  auto handle = created();
  // Drops the recorded create so that the indices below count bounds calls only.
  calls.clear();
  // The four numbers are left, top, right and bottom: {10, 20, 110, 220} goes out as x 10, y 20,
  // width 100, height 200. The repeat is not sent, but a change of visibility alone is. In the
  // last call x rises from -5 to 0, and the width, 40,005 before clamping, becomes 32,768.
  auto a = handle->bounds({10, 20, 110, 220}, true);
  auto b = handle->bounds({10, 20, 110, 220}, true);
  auto c = handle->bounds({10, 20, 110, 220}, false);
  auto d = handle->bounds({-5, 0, 40000, 10}, true);
  loop.runUntilIdle();
  ASSERT_EQ(calls.size(), 3u);
  const auto& first = calls[0].arguments;
  EXPECT_EQ(*first.findAs<double>("x"), 10.0);
  EXPECT_EQ(*first.findAs<double>("y"), 20.0);
  EXPECT_EQ(*first.findAs<double>("width"), 100.0);
  EXPECT_EQ(*first.findAs<double>("height"), 200.0);
  EXPECT_EQ(*calls[1].arguments.findAs<bool>("visible"), false);
  const auto& clamped = calls[2].arguments;
  EXPECT_EQ(*clamped.findAs<double>("x"), 0.0);
  EXPECT_EQ(*clamped.findAs<double>("width"), 32768.0);
}

TEST_F(WebViewHandleTest, ADisposeDuringTheCreateFollowsItOnceAndOnlyWhenItSucceeded) {
  for (const bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds ? "create succeeds" : "create refused");
    calls.clear();
    holdCreate = true;
    auto handle = LinuxMusicWebview::make("https://a.example/x", true);
    auto creating = handle->initialize();
    loop.runUntilIdle();
    // The runner has not answered the create yet, so the dispose has to wait for the outcome.
    auto disposing = handle->dispose();
    loop.runUntilIdle();
    EXPECT_EQ(methods(), std::vector<std::string>{"create"});
    ASSERT_TRUE(heldCreate);
    if (succeeds) {
      heldCreate->success();
    } else {
      heldCreate->error("music_webview", "Geçersiz müzik kaynağı.");
    }
    // Clears the answered result, so the check in the next round can pass only on a newly held
    // one.
    heldCreate.reset();
    loop.runUntilIdle();
    // A refused create leaves no view behind, so there is nothing to dispose of.
    EXPECT_EQ(methods(), succeeds ? (std::vector<std::string>{"create", "dispose"}) : std::vector<std::string>{"create"});
    EXPECT_EQ(creating.hasError(), !succeeds);
  }
}

TEST_F(WebViewHandleTest, ARefusedCreateFailsAndLeavesTheHandleSilent) {
  refuseCreate = true;
  auto handle = LinuxMusicWebview::make("https://a.example/x", true);
  auto creating = handle->initialize();
  loop.runUntilIdle();
  ASSERT_TRUE(creating.hasError());
  try {
    creating.get();
    // Reached only if get returns normally; without it, a create that wrongly succeeded would skip
    // the check of the message.
    FAIL() << "the create was refused";
  } catch (const qtk::PlatformException& refused) {
    EXPECT_EQ(refused.message, "Geçersiz müzik kaynağı.");
  }
  auto placing = handle->bounds({0, 0, 5, 5}, true);
  auto disposing = handle->dispose();
  loop.runUntilIdle();
  EXPECT_EQ(methods(), std::vector<std::string>{"create"});
}

TEST_F(WebViewHandleTest, PageMessagesReachTheirLiveHandleWithinTheLimit) {
  auto handle = created();
  std::vector<std::string> received;
  bool ended = false;
  // Keeps the first 8 bytes so that a failure prints briefly: "merhaba" has 7 and stays whole,
  // while "ş" takes two bytes, so the long text shrinks to four of them. The callbacks write to
  // the locals above, which must outlive the subscription.
  auto listening = handle->messages().listen([&](const std::string& text) { received.push_back(text.substr(0, 8)); },
                                             [&] { ended = true; });
  message(handle->id(), "merhaba");
  // No handle has this id, so the message must not reach the one that is listening.
  message(handle->id() + 1000, "kimse");
  message(handle->id(), std::string(65'536, 'a'));
  message(handle->id(), std::string(65'537, 'b'));
  // The limit counts characters: 65,536 two-byte characters still pass.
  std::string wide;
  for (int i = 0; i < 65'536; ++i) wide += "ş";
  message(handle->id(), wide);
  EXPECT_EQ(received, (std::vector<std::string>{"merhaba", "aaaaaaaa", "şşşş"}));

  auto disposing = handle->dispose();
  loop.runUntilIdle();
  // The runner may still send after the dispose; the message is dropped, and the listener has
  // already been told that the stream ended.
  message(handle->id(), "geç");
  EXPECT_EQ(received.size(), 3u);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace quatrima
