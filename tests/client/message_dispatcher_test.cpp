// The dispatcher's notification rule for handlers that read a frame in place.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/models/json_read.h"
#include "app/services/client/core/message_dispatcher.h"
#include "toolkit/async/unhandled_error.h"

namespace quatrima {
namespace {

// Each handler writes a tagged line to seen, so one comparison shows both which kind of handler
// ran and what it read from the frame.
class MessageDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The number goes through textForm, so a case also pins how it is read in place: -0 becomes
    // "0" while 7.0 stays "7.0". The tree handler below records just the type name.
    dispatcher.onView("roster", [this](json_read::View frame) {
      seen.push_back("view:" + json_read::readText(frame, {"name"}) + ":" + json_read::textForm(frame["n"]));
    });
    // Registered with Notify::never: its frame is handled, yet the counter stays at 0.
    dispatcher.onView("speaking", [this](json_read::View) { seen.push_back("view:speaking"); },
                      MessageDispatcher::Notify::never);
    dispatcher.onView("broken", [](json_read::View) { throw std::runtime_error("bad frame"); });
    dispatcher.on("welcome", [this](const nlohmann::json& frame) {
      seen.push_back("tree:" + json_read::readText(frame, {"name"}) + ":" + std::string(frame["n"].type_name()));
    });
    dispatcher.onOrdered("rules", [this](const nlohmann::ordered_json& frame) { seen.push_back("ordered:" + frame.dump()); });
  }

  void dispatch(const std::string& raw) {
    // Both callbacks only record. A frame can raise the counter, add a refusal or do neither, as
    // malformed JSON does.
    dispatcher.dispatch(raw, [this] { ++notifications; }, [this](const std::string& reason) { refusals.push_back(reason); });
  }
  // A frame, what the handlers saw of it and how many notifications followed.
  struct Case {
    std::string raw;
    std::vector<std::string> seen;
    int notifications;
  };
  // Clears seen and notifications before each frame but keeps the dispatcher and refusals. A table
  // is therefore one sequence, where a frame can depend on those before it, and refusals are
  // checked once at its end.
  void expectEach(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // Cut to 80 characters because one frame carries more than a mebibyte of padding.
      SCOPED_TRACE(c.raw.substr(0, 80));
      seen.clear();
      notifications = 0;
      dispatch(c.raw);
      EXPECT_EQ(seen, c.seen);
      EXPECT_EQ(notifications, c.notifications);
    }
  }

  MessageDispatcher dispatcher;
  std::vector<std::string> seen;
  std::vector<std::string> refusals;
  int notifications = 0;
};

TEST_F(MessageDispatcherTest, EachKindOfHandlerGetsTheFrameAndOneNotification) {
  // With a repeated key the last value counts, so "A" then "B" reads as B. An object without a
  // known type still notifies once; an array, a bare string or broken JSON does not.
  expectEach({
      {R"({"type":"roster","name":"Ayla","n":-0})", {"view:Ayla:0"}, 1},
      {R"({"type":"roster","name":"A","name":"B","n":7.0})", {"view:B:7.0"}, 1},
      {R"({"type":"welcome","name":"Cem","n":-0})", {"tree:Cem:number"}, 1},
      {R"({"type":"rules","b":1,"a":2})", {R"(ordered:{"type":"rules","b":1,"a":2})"}, 1},
      {R"({"type":"speaking"})", {"view:speaking"}, 0},
      {R"({"type":"unknownType"})", {}, 1},
      {R"({"name":"no type"})", {}, 1},
      {R"(["roster"])", {}, 0},
      {R"("roster")", {}, 0},
      {"{not json", {}, 0},
      // Over a mebibyte the reference parser reads the frame; the view handler still gets it.
      {R"({"type":"roster","name":"Big","n":1,"pad":")" + std::string(1100 * 1024, 'x') + R"("})", {"view:Big:1"}, 1},
  });
  EXPECT_TRUE(refusals.empty());
}

TEST_F(MessageDispatcherTest, AFailingOrTooDeepFrameEndsWithoutANotification) {
  std::vector<std::exception_ptr> reported;
  // The handler holds the local vector by reference, so it is replaced right after the dispatch,
  // before that vector goes out of scope.
  qtk::setUnhandledErrorHandler([&](std::exception_ptr error) { reported.push_back(error); });
  dispatch(R"({"type":"broken"})");
  qtk::setUnhandledErrorHandler({});
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_EQ(notifications, 0);

  // These arrays use up the whole permitted depth, and the frame's own object adds one level more,
  // which puts it over the limit.
  const std::string deep = std::string(json_read::kMaxJsonDepth, '[') + std::string(json_read::kMaxJsonDepth, ']');
  dispatch(R"({"type":"roster","n":)" + deep + "}");
  EXPECT_EQ(notifications, 0);
  // One refusal after two frames: the handler that threw went to the unhandled-error handler, not
  // to the refusal callback.
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_TRUE(json_read::isTooDeep(refusals[0]));
  EXPECT_TRUE(seen.empty());

  // "welcome" already has a tree handler, and a type takes no second one, even of another kind.
  EXPECT_THROW(dispatcher.onView("welcome", [](json_read::View) {}), std::logic_error);
}

TEST_F(MessageDispatcherTest, AListHandlerGetsARepeatWhereTheFrameBeforeDiffersOnlyInsideItsList) {
  dispatcher.onList("members", "users", [this](json_read::ListFrame& frame) {
    std::string changed;
    // On a repeat, root() lists just the elements to read again, while whole() has the full list.
    // "repeat:1+B+1 of 3" means one kept in front, B read, one kept behind.
    frame.root()["users"].forEachElement([&](json_read::View item) { changed += json_read::readText(item, {"id"}); });
    const auto& repeat = frame.repeat();
    seen.push_back(repeat ? "repeat:" + std::to_string(repeat->keptBefore) + "+" + changed + "+" +
                                std::to_string(repeat->keptAfter) + " of " + std::to_string(frame.whole()["users"].size())
                          : "whole:" + changed);
  });
  const std::string deep = std::string(json_read::kMaxJsonDepth, '[') + std::string(json_read::kMaxJsonDepth, ']');
  // Order matters here. The welcome frame between two lists does not disturb the comparison, and
  // the two failed frames do not replace the last good list, so D is compared with a, B, c, d and
  // three are kept. Adding d hands over c again too, though c is unchanged. A change outside the
  // list, such as "n", gives the whole frame.
  expectEach({
      {R"({"type":"members","users":[{"id":"a"},{"id":"b"},{"id":"c"}]})", {"whole:abc"}, 1},
      {R"({"type":"welcome","name":"Cem","n":1})", {"tree:Cem:number"}, 1},
      {R"({"type":"members","users":[{"id":"a"},{"id":"B"},{"id":"c"}]})", {"repeat:1+B+1 of 3"}, 1},
      {R"({"type":"members","users":[{"id":"a"},{"id":"B"},{"id":"c"},{"id":"d"}]})", {"repeat:2+cd+0 of 4"}, 1},
      // A member too deep, or no JSON, in place of one: refused or dropped as whole frames are.
      {R"({"type":"members","users":[{"id":"a"},{"id":)" + deep + R"(},{"id":"c"},{"id":"d"}]})", {}, 0},
      {R"({"type":"members","users":[{"id":"a"},{"id":"B",},{"id":"c"},{"id":"d"}]})", {}, 0},
      {R"({"type":"members","users":[{"id":"a"},{"id":"B"},{"id":"c"},{"id":"D"}]})", {"repeat:3+D+0 of 4"}, 1},
      {R"({"type":"members","n":2,"users":[{"id":"a"},{"id":"B"},{"id":"c"},{"id":"D"}]})", {"whole:aBcD"}, 1},
  });
  // Only the too deep member is reported as a refusal; the stray comma drops its frame silently.
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_TRUE(json_read::isTooDeep(refusals[0]));
}

}  // namespace
}  // namespace quatrima
