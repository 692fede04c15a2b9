/*
 * Sends method calls across a messenger pair and checks what the caller hears back. A call is
 * encoded on the sending side, handed over when the virtual loop runs, decoded, and given to the
 * handler registered under the channel's name on the opposite side; the reply returns as encoded
 * bytes too. The fixture holds the loop, the pair, one calling and one serving channel, and the
 * counter and kept result that its handler shares with the tests. Nothing is delivered until the
 * loop turns, so a test sends first, then runs the loop, then looks at the outcome.
 */
#include "toolkit/channel/method_channel.h"

#include <gtest/gtest.h>

#include <optional>

#include "toolkit/async/scheduler.h"
#include "toolkit/async/unhandled_error.h"
#include "tests/support/address_space_limit.h"
#include "toolkit/codec/standard_codec.h"

namespace qtk {
namespace {

using namespace std::chrono_literals;

// Wraps a null in kMaxDepth + 1 lists, since the loop includes its upper bound: one level more
// than the codec accepts. Moving the value at each step avoids copying the whole nest again.
EncodableValue tooDeep() {
  EncodableValue value;
  for (size_t i = 0; i <= StandardCodec::kMaxDepth; ++i) value = EncodableList{std::move(value)};
  return value;
}

// The app side calls "quatrima/test", which the native side serves.
class MethodChannelTest : public ::testing::Test {
 protected:
  MethodChannelTest() {
    native.setMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
          // Counts calls that were decoded and reached the handler, so a test can prove that a
          // refused call never got this far.
          ++handled;
          if (call.method == "echo") {
            result->success(call.arguments);
          } else if (call.method == "fail") {
            result->error("invalid_arguments", "Geçersiz istek");
          } else if (call.method == "twice") {
            // Only the first answer counts; the caller must see 1 and neither the late error nor
            // the 2.
            result->success(int32_t{1});
            result->error("late", "ignored");
            result->success(int32_t{2});
          } else if (call.method == "drop") {
            // The result goes out of scope unanswered.
          } else if (call.method == "tooDeep") {
            // The handler reports success, but the value cannot be encoded, so the caller gets the
            // error reply_encoding_failed instead of silence.
            result->success(tooDeep());
          } else if (call.method == "later") {
            // Moves ownership into the fixture, which keeps the call open after the handler
            // returns.
            kept = std::move(result);
          } else {
            result->notImplemented();
          }
        });
  }

  // Invokes `method` from the app side and runs the loop; exactly one response must arrive.
  MethodResponse call(MethodChannel& channel, const std::string& method, EncodableValue args = {}) {
    std::vector<MethodResponse> responses;
    // The callback refers to a local vector, so the loop has to run before this function returns.
    channel.invokeMethod(method, std::move(args),
                         [&](const MethodResponse& response) { responses.push_back(response); });
    loop.runUntilIdle();
    EXPECT_EQ(responses.size(), 1u) << method;
    // The substitute response lets a failed count show up as a test failure instead of reading the
    // front of an empty vector.
    return responses.empty() ? MethodResponse::error("no_reply", "") : responses.front();
  }

  // Declared first and so destroyed last: the pair and the channels below are set up after the
  // loop and go away before it.
  ScopedVirtualScheduler loop;
  MessengerPair pair;
  MethodChannel app{pair.appSide(), "quatrima/test"};
  MethodChannel native{pair.nativeSide(), "quatrima/test"};
  int handled = 0;
  // Declared last and so destroyed first, while the pair and the loop that its reply would need
  // still exist.
  std::unique_ptr<MethodResult> kept;
};

TEST_F(MethodChannelTest, EveryCallGetsExactlyOneReplyOfTheRightKind) {
  using Kind = MethodResponse::Kind;
  struct Case {
    const char* method;
    EncodableValue args;
    Kind kind;
    EncodableValue value;
    const char* code;
    const char* message;
  };
  // Mixes a 64-bit integer, a double and a bool, so the echo also proves that the kinds survive
  // both directions.
  const EncodableValue args = EncodableMap{{"id", int64_t{3}}, {"x", 0.5}, {"on", true}};
  const Case cases[] = {
      {"echo", args, Kind::success, args, "", ""},
      {"echo", {}, Kind::success, {}, "", ""},
      {"fail", {}, Kind::error, {}, "invalid_arguments", "Geçersiz istek"},
      {"twice", {}, Kind::success, int32_t{1}, "", ""},
      {"drop", {}, Kind::notImplemented, {}, "", ""},
      {"unknownMethod", {}, Kind::notImplemented, {}, "", ""},
      {"tooDeep", {}, Kind::error, {}, "reply_encoding_failed", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    MethodResponse response = call(app, c.method, c.args);
    EXPECT_EQ(response.kind, c.kind);
    EXPECT_EQ(response.value, c.value);
    EXPECT_EQ(response.errorCode, c.code);
    // A null message means the text is not checked, only the code.
    if (c.message) {
      EXPECT_EQ(response.errorMessage, c.message);
    }
  }
  // Unknown methods and oversized replies reach the handler as well, so the count equals the
  // number of rows.
  EXPECT_EQ(handled, static_cast<int>(std::size(cases)));
}

TEST_F(MethodChannelTest, AwaitableFormFailsWithTheMatchingException) {
  Future<EncodableValue> ok = app.invoke("echo", "merhaba");
  Future<EncodableValue> failed = app.invoke("fail");
  Future<EncodableValue> missing = app.invoke("unknownMethod");
  // The channel object is a temporary that dies with this statement; the future must still be
  // completed once the loop runs.
  Future<EncodableValue> unserved = MethodChannel(pair.appSide(), "quatrima/nobody").invoke("x");
  loop.runUntilIdle();

  EXPECT_EQ(ok.get().asString(), "merhaba");
  // Caught by hand rather than with EXPECT_THROW, because the code and message have to be
  // inspected.
  try {
    failed.get();
    ADD_FAILURE() << "no exception";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "invalid_arguments");
    EXPECT_EQ(e.message, "Geçersiz istek");
  }
  EXPECT_THROW(missing.get(), MissingPluginException);
  EXPECT_THROW(unserved.get(), MissingPluginException);
}

// How app code uses it: await the call, treat a failure as "feature unavailable".
Future<std::string> describe(MethodChannel& channel, std::string method) {
  try {
    // The method name was taken by value and lives in the coroutine frame. The channel is only a
    // reference, so the caller must keep it alive until the future is ready.
    EncodableValue value = co_await channel.invoke(std::move(method), "v");
    co_return "ok:" + value.asString();
  } catch (const PlatformException& e) {
    co_return "error:" + e.code;
  } catch (const MissingPluginException&) {
    co_return "missing";
  }
}

TEST_F(MethodChannelTest, CoroutinesAwaitCallsAndCatchTheirFailures) {
  Future<std::string> ok = describe(app, "echo");
  Future<std::string> failed = describe(app, "fail");
  Future<std::string> missing = describe(app, "drop");
  // The coroutine has run as far as its co_await and is suspended there until the loop delivers
  // the reply.
  EXPECT_FALSE(ok.isReady());
  loop.runUntilIdle();
  EXPECT_EQ(ok.get(), "ok:v");
  EXPECT_EQ(failed.get(), "error:invalid_arguments");
  EXPECT_EQ(missing.get(), "missing");
}

TEST_F(MethodChannelTest, ArgumentsTheCodecCannotCarryFailWithoutReachingTheHandler) {
  // Encoding fails on the calling side, so the caller is told encoding_failed and the handler
  // count stays at zero.
  MethodResponse response = call(app, "echo", tooDeep());
  EXPECT_EQ(response.errorCode, "encoding_failed");
  EXPECT_EQ(handled, 0);
}

TEST_F(MethodChannelTest, UnservedChannelsAndOwnSideHandlersReplyNotImplemented) {
  MethodChannel nobody(pair.appSide(), "quatrima/desktop_overlay");
  EXPECT_TRUE(call(nobody, "show").isNotImplemented());

  // A handler on the app side never sees what the app side itself sends.
  MethodChannel appServed(pair.appSide(), "quatrima/app_only");
  bool reached = false;
  appServed.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    reached = true;
    result->success();
  });
  EXPECT_TRUE(call(appServed, "ping").isNotImplemented());
  EXPECT_FALSE(reached);

  // Removing the handler makes the channel unserved again.
  native.setMethodCallHandler(nullptr);
  // Same channel and method that the fixture's handler would have echoed; with the handler gone,
  // the count below stays at zero.
  EXPECT_TRUE(call(app, "echo").isNotImplemented());
  EXPECT_EQ(handled, 0);
}

TEST_F(MethodChannelTest, HandlersAndRepliesRunOnlyOnTheLoop) {
  bool handlerRan = false;
  bool replyArrived = false;
  // Starts as true so that the final check also fails if the handler never gets to set it.
  bool replyArrivedDuringHandler = true;
  MethodChannel sync(pair.nativeSide(), "quatrima/sync");
  sync.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    handlerRan = true;
    result->success(true);
    // Sampled right after answering. It must still be false, because the reply is queued for the
    // loop and not run inside success().
    replyArrivedDuringHandler = replyArrived;
  });
  MethodChannel(pair.appSide(), "quatrima/sync")
      .invokeMethod("go", {}, [&](const MethodResponse& response) {
        EXPECT_TRUE(response.isSuccess());
        replyArrived = true;
      });
  EXPECT_FALSE(handlerRan);
  EXPECT_FALSE(replyArrived);

  loop.runUntilIdle();
  EXPECT_TRUE(handlerRan);
  EXPECT_TRUE(replyArrived);
  EXPECT_FALSE(replyArrivedDuringHandler);
}

TEST_F(MethodChannelTest, AResultKeptByTheHandlerAnswersLater) {
  std::optional<MethodResponse> response;
  app.invokeMethod("later", {}, [&](const MethodResponse& r) { response = r; });
  loop.runUntilIdle();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(response);

  // Answers long after the handler returned. At 49 ms there is still no response; the last
  // millisecond runs the timer and also delivers the reply it queues.
  Scheduler::current().schedule(50ms, [this] { kept->success("done"); });
  loop.advance(49ms);
  EXPECT_FALSE(response);
  loop.advance(1ms);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->value, EncodableValue("done"));
}

TEST_F(MethodChannelTest, NativeSideFiresAndForgetsToAnAppHandler) {
  std::vector<MethodCall> received;
  MethodChannel appWebview(pair.appSide(), "quatrima/music_webview");
  appWebview.setMethodCallHandler(
      [&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        // Stores a copy, as the call is only lent to the handler by reference.
        received.push_back(call);
        if (received.size() == 1) result->success();  // the second call's result is simply dropped
      });

  MethodChannel runnerWebview(pair.nativeSide(), "quatrima/music_webview");
  // No reply callback is given, so both an answered and an unanswered call must pass without one.
  runnerWebview.invokeMethod("message", EncodableMap{{"id", int32_t{1}}, {"message", "{}"}});
  runnerWebview.invokeMethod("message", EncodableMap{{"id", int32_t{2}}, {"message", "{}"}});
  EXPECT_TRUE(received.empty());

  loop.runUntilIdle();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "message");
  EXPECT_EQ(received[0].arguments.findInteger("id"), 1);
  EXPECT_EQ(received[1].arguments.findInteger("id"), 2);
}

TEST_F(MethodChannelTest, MalformedBytesAreAnsweredWithErrorsNotCrashes) {
  // Call bytes that do not decode never reach the handler.
  const std::vector<std::vector<uint8_t>> badCalls = {
      {}, {0x03, 0x01}, {0x07, 0x02, 'a', 'b'}, {0x07, 0x01, 'a', 0x00, 0x00}};
  // In turn: no bytes, an int32 cut short, the name "ab" without arguments, and a complete call
  // followed by a stray byte.
  for (const auto& bytes : badCalls) {
    std::optional<MethodResponse> response;
    // Goes straight to the messenger, since a MethodChannel would only send well-formed calls. The
    // reply envelope is therefore decoded by hand.
    pair.appSide().send("quatrima/test", bytes, [&](std::vector<uint8_t> reply) {
      response = StandardCodec::decodeEnvelope(reply);
    });
    loop.runUntilIdle();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->errorCode, "malformed_call");
  }
  EXPECT_EQ(handled, 0);

  // A reply that does not decode reaches the caller as an error.
  pair.nativeSide().setMessageHandler("quatrima/garbage",
                                      [](std::vector<uint8_t>, BinaryReply reply) {
                                        reply({0x02, 0x00});
                                      });
  // The reply starts with 0x02, while success envelopes start with 0x00 and error envelopes with
  // 0x01.
  MethodChannel garbage(pair.appSide(), "quatrima/garbage");
  EXPECT_EQ(call(garbage, "x").errorCode, "malformed_reply");
}

// Valid bytes that decode into far more memory than is left: a million nulls take one byte each
// on the wire and a whole value each in memory. Running out while decoding is a failed decode
// like any other, on both sides, and never a missing or "not implemented" answer.
TEST_F(MethodChannelTest, RunningOutOfMemoryWhileDecodingIsAnsweredAsAnError) {
  // Both messages hold 1,048,576 nulls and are encoded before the memory limit applies, so that
  // only decoding can run short.
  const auto hugeCall = StandardCodec::encodeMethodCall({"echo", EncodableList(size_t{1} << 20)});
  const auto hugeReply = StandardCodec::encodeSuccessEnvelope(EncodableList(size_t{1} << 20));
  pair.nativeSide().setMessageHandler(
      "quatrima/huge", [&hugeReply](std::vector<uint8_t>, BinaryReply reply) { reply(hugeReply); });
  MethodChannel huge(pair.appSide(), "quatrima/huge");
  // The limit is set in a child process and cannot affect other tests. The child reports through
  // its exit code: 0 only if the call and the reply were both refused and the handler never ran.
  EXPECT_EXIT(
      {
        quatrima::test::limitAddressSpaceGrowth(size_t{16} << 20);
        std::optional<MethodResponse> response;
        pair.appSide().send("quatrima/test", hugeCall, [&](std::vector<uint8_t> reply) {
          response = StandardCodec::decodeEnvelope(reply);
        });
        loop.runUntilIdle();
        const bool callRefused = response && response->errorCode == "malformed_call";
        const bool replyRefused = call(huge, "x").errorCode == "malformed_reply";
        std::_Exit(callRefused && replyRefused && handled == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

void countingHandler(const MethodCall& call, std::unique_ptr<MethodResult> result, void* userData) {
  int& count = *static_cast<int*>(userData);
  // Leaves the counter alone for other methods; returning a void expression is allowed in a void
  // function.
  if (call.method != "count") return result->notImplemented();
  result->success(int32_t{++count});
}

TEST_F(MethodChannelTest, CStyleHandlerReceivesItsUserData) {
  int count = 0;
  // The channel object is a temporary, yet the handler stays registered for that name, as the
  // calls below show. The counter's address is handed over raw, so it must outlive the handler.
  MethodChannel(pair.nativeSide(), "quatrima/window")
      .setMethodCallHandler(&countingHandler, &count);
  MethodChannel window(pair.appSide(), "quatrima/window");
  EXPECT_EQ(call(window, "count").value, EncodableValue(int32_t{1}));
  EXPECT_EQ(call(window, "count").value, EncodableValue(int32_t{2}));
  EXPECT_TRUE(call(window, "restoreFrame").isNotImplemented());

  // A different channel object with the same name and side removes the handler.
  MethodChannel(pair.nativeSide(), "quatrima/window").setMethodCallHandler(nullptr, nullptr);
  EXPECT_TRUE(call(window, "count").isNotImplemented());
  // Neither the unknown method nor the call after removal touched the counter.
  EXPECT_EQ(count, 2);
}

TEST_F(MethodChannelTest, AThrowingHandlerIsReportedAndTheCallerStillHearsBack) {
  std::vector<std::exception_ptr> reported;
  setUnhandledErrorHandler([&](std::exception_ptr error) { reported.push_back(error); });
  MethodChannel(pair.nativeSide(), "quatrima/broken")
      .setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {
        // Unwinding destroys the unanswered result, which replies "not implemented" just as the
        // "drop" method does, while the exception itself goes to the unhandled-error handler.
        throw std::runtime_error("boom");
      });
  MethodChannel broken(pair.appSide(), "quatrima/broken");
  EXPECT_TRUE(call(broken, "x").isNotImplemented());
  // Reset before the ASSERT, which may leave the test early while the handler still refers to the
  // local vector.
  setUnhandledErrorHandler({});
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_THROW(std::rethrow_exception(reported[0]), std::runtime_error);
}

TEST(MessengerPair, WorkUnderWayWhenThePairGoesIsDropped) {
  ScopedVirtualScheduler loop;
  bool handled = false, replied = false;
  {
    MessengerPair pair;
    pair.nativeSide().setMessageHandler("c", [&](std::vector<uint8_t>, BinaryReply reply) {
      handled = true;
      reply({});
    });
    // Queued but not yet delivered when the pair is destroyed. The loop outlives the pair, so
    // running it afterwards shows that the leftover work touches neither callback.
    pair.appSide().send("c", {1}, [&](std::vector<uint8_t>) { replied = true; });
  }
  loop.runUntilIdle();
  EXPECT_FALSE(handled);
  EXPECT_FALSE(replied);
}

}  // namespace
}  // namespace qtk
