// The global shortcut keys: the hot keys asked of the desktop, what a key event does, and the
// keys end to end, from the hot-key channel's key-down call to the frames the server gets.
#include "app/platform/hot_key_channel.h"
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/client/desktop_tools/global_shortcuts.h"
#include "app/services/client/settings/settings_module.h"
#include "tests/client_voice/voice_fixture.h"
#include "toolkit/channel/binary_messenger.h"

namespace quatrima {
namespace {

using platform::HotKey;

// The hot key's identifier is "quatrima-linux-" plus the text unchanged, while the key and its
// modifiers are translated for the desktop: "SUPER+PGDN" keeps its text in the identifier but asks
// for "Page_Down" with "LOGO". Presses come back by identifier, so the text in it has to stay as
// the settings spell it.
TEST(GlobalShortcutRules, StoredTextsBecomeTheDesktopsHotKeys) {
  struct Case {
    std::string text;
    // nullopt means the text gives no hot key to register.
    std::optional<HotKey> hotKey;
  };
  // The rows fix the less obvious translations: letters go to lower case, PLUS is asked for as the
  // "equal" key, and WIN and META together give a single "LOGO". A text of modifiers alone, a
  // mouse button, the wheel, F36 and the empty text give no hot key.
  const std::vector<Case> cases = {
      {"F2", HotKey{"quatrima-linux-F2", "F2", {}}},
      {"CTRL+SHIFT+TAB", HotKey{"quatrima-linux-CTRL+SHIFT+TAB", "Tab", {"CTRL", "SHIFT"}}},
      {"CTRL+ALT+ESC", HotKey{"quatrima-linux-CTRL+ALT+ESC", "Escape", {"CTRL", "ALT"}}},
      {"ALT+Q", HotKey{"quatrima-linux-ALT+Q", "q", {"ALT"}}},
      {"SUPER+PGDN", HotKey{"quatrima-linux-SUPER+PGDN", "Page_Down", {"LOGO"}}},
      {"WIN+META+7", HotKey{"quatrima-linux-WIN+META+7", "7", {"LOGO"}}},
      {"SHIFT+PLUS", HotKey{"quatrima-linux-SHIFT+PLUS", "equal", {"SHIFT"}}},
      {"CTRL+CONTROL+A", std::nullopt},  // "CONTROL" is no modifier word here
      {"MOUSE4", std::nullopt},
      {"CTRL+SHIFT", std::nullopt},
      {"F36", std::nullopt},
      {"CTRL+SCROLLWHEEL", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hotKeyOf(c.text), c.hotKey);
  }

  // " f2 " and "F2" become the same text once trimmed and upper-cased, so the push-to-talk and
  // mute keys share one entry at the first place. Without this the same hot key would be asked for
  // twice.
  const QuatrimaStatePtr state = QuatrimaState::initial()->copyWith(
      {.pttKey = " f2 ", .muteKey = "F2", .deafenKey = "ctrl + alt + esc", .windowToggleKey = "CTRL+SHIFT+TAB"});
  EXPECT_EQ(boundShortcutTexts(*state), (std::vector<std::string>{"F2", "CTRL+ALT+ESC", "CTRL+SHIFT+TAB"}))
      << "normalised, each text once at its first place";
}

// The decision depends on the event and the context alone, so no client is needed here. Each
// context below is the base one with one or two fields changed, which ties a differing result to
// those fields.
TEST(GlobalShortcutRules, AKeyEventRunsTheFirstActionItsSignatureMatches) {
  // Capture and remote control keep their defaults, which count as off.
  const ShortcutContext voice{.inVoiceChannel = true, .voiceMode = "continuous", .pttKey = "F2", .muteKey = "F8",
                              .deafenKey = "F10", .windowToggleKey = "CTRL+SHIFT+TAB"};
  // Changes a copy, so the base context stays the same for the next variant.
  const auto with = [&](auto change) {
    ShortcutContext context = voice;
    change(context);
    return context;
  };
  const auto ptt = with([](ShortcutContext& c) { c.voiceMode = "ptt"; });
  const auto outside = with([](ShortcutContext& c) { c.inVoiceChannel = false; });
  const auto capturing = with([](ShortcutContext& c) { c.capture = true; });
  const auto controlled = with([](ShortcutContext& c) { c.remotelyControlled = true; });
  // With push-to-talk and mute on one key the voice mode decides: in continuous mode the
  // push-to-talk rule does not apply and F2 mutes, while in ptt mode push-to-talk is matched
  // first.
  const auto pttIsMute = with([](ShortcutContext& c) { c.muteKey = "F2"; });
  const auto pttIsMuteInPtt = with([](ShortcutContext& c) {
    c.muteKey = "F2";
    c.voiceMode = "ptt";
  });
  // The values are key, signature, pressed, repeat and device. A repeat arrives with pressed
  // false, so holding a key down does not act again.
  const GlobalInputEvent press{"F2", "F2", true, false, "keyboard"};
  const GlobalInputEvent release{"F2", "F2", false, false, "keyboard"};
  const GlobalInputEvent repeat{"F2", "F2", false, true, "keyboard"};
  // The key is a fixed "K" that no shortcut uses, so a match in the table can only come from the
  // signature.
  const auto pressOf = [](const std::string& signature) { return GlobalInputEvent{"K", signature, true, false, "portal"}; };
  struct Case {
    const char* name;
    GlobalInputEvent event;
    ShortcutContext context;
    ShortcutAction action;
  };
  // Mute needs voice and continuous mode, deafen needs voice in either mode, and the window key
  // works outside voice too. Signatures are compared as they stand, so "f8" misses "F8": the texts
  // must be normalised before they get here.
  const std::vector<Case> cases = {
      {"push-to-talk key pressed in ptt mode", press, ptt, ShortcutAction::pushToTalk},
      {"its release does nothing", release, ptt, ShortcutAction::none},
      {"nor does a repeat", repeat, ptt, ShortcutAction::none},
      {"push-to-talk key in continuous mode", press, voice, ShortcutAction::none},
      {"mute key in continuous mode in voice", pressOf("F8"), voice, ShortcutAction::toggleMute},
      {"mute key in ptt mode", pressOf("F8"), ptt, ShortcutAction::none},
      {"mute key outside voice", pressOf("F8"), outside, ShortcutAction::none},
      {"deafen key in voice", pressOf("F10"), ptt, ShortcutAction::toggleDeafen},
      {"deafen key outside voice", pressOf("F10"), outside, ShortcutAction::none},
      {"window key", pressOf("CTRL+SHIFT+TAB"), outside, ShortcutAction::toggleWindow},
      {"capture takes no action", pressOf("F10"), capturing, ShortcutAction::none},
      {"escape while controlled", pressOf("CTRL+ALT+ESC"), controlled, ShortcutAction::endRemoteControl},
      {"escape while not controlled", pressOf("CTRL+ALT+ESC"), voice, ShortcutAction::none},
      {"a key shared by ptt and mute mutes in continuous mode", press, pttIsMute, ShortcutAction::toggleMute},
      {"and talks in ptt mode", press, pttIsMuteInPtt, ShortcutAction::pushToTalk},
      {"texts compare exactly", pressOf("f8"), voice, ShortcutAction::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortcutActionFor(c.event, c.context), c.action);
  }
}

// The runner's side of the channel "hot_keys": takes every key but those in `refused`, and
// presses a key the way the plugin reports it.
class FakeHotKeyPlugin {
 public:
  explicit FakeHotKeyPlugin(qtk::BinaryMessenger& native) : channel_(native, "hot_keys") {
    // The handler reads `refused` at the time of each call, so a test can fill it after
    // construction, as long as that happens before the client registers its keys.
    channel_.setMethodCallHandler([this](const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) {
      const std::string identifier = *call.argumentAs<std::string>("identifier");
      // Logged before the refusal check, so refused attempts are recorded too.
      calls.push_back(call.method + " " + identifier);
      // Returns before the insert, so a refused key does not show up in `held`.
      if (call.method == "register" && refused.contains(identifier)) return result->error("refused", "held elsewhere");
      if (call.method == "register") held.insert(identifier);
      if (call.method == "unregister") held.erase(identifier);
      result->success();
    });
  }
  void press(const std::string& identifier) {
    // Does not look at `held`: the key-down goes out even for an identifier that was not
    // registered.
    channel_.invokeMethod("onKeyDown", qtk::EncodableMap{{"identifier", identifier}});
  }

  std::vector<std::string> calls;
  // A set, so registering a key again leaves one entry; sizes count distinct keys, not register
  // calls.
  std::set<std::string> held;
  std::set<std::string> refused;

 private:
  // Declared last and so destroyed first, while the sets its handler writes to still exist.
  qtk::MethodChannel channel_;
};

class GlobalShortcutKeysTest : public VoiceTest {
 protected:
  void SetUp() override {
    // Must be set before start(), which copies `hotKeys` into the client's configuration.
    hotKeys = std::make_shared<platform::HotKeyChannel>(pair.appSide());
    // Also before start(): the keys are registered as the client connects, and a refusal added
    // later would miss that.
    plugin.refused = {"quatrima-linux-CTRL+SHIFT+TAB"};
    ASSERT_TRUE(start("client-1"));
    settle();
  }
  // The client lets its keys go over the channel, so it goes before the channel's messenger.
  void TearDown() override {
    client.reset();
    // `hotKeys` belongs to the base class and would otherwise outlive `pair`, the messenger it was
    // built on.
    hotKeys.reset();
    settle();
  }
  // One press of a configured key, delivered by the runner.
  void press(const std::string& text) {
    // Cleared first, so that lastFrame() sees what this press caused and not an earlier one.
    server->clearFrames();
    plugin.press("quatrima-linux-" + text);
    settle();
  }
  // The last frame of `type` sent since the last press, without the envelope's capabilities.
  std::optional<json> lastFrame(const std::string& type) {
    // A copy, so erasing the capabilities leaves the server's record whole. Without them the tests
    // can compare a frame's entire JSON.
    auto frames = server->framesOfType(type);
    if (frames.empty()) return std::nullopt;
    frames.back().erase("capabilities");
    return frames.back();
  }

  qtk::MessengerPair pair;
  // Built from `pair`, so it must be declared after it.
  FakeHotKeyPlugin plugin{pair.nativeSide()};
};

TEST_F(GlobalShortcutKeysTest, TheConnectionRegistersTheKeysAndEachPressActsOnTheVoice) {
  EXPECT_EQ(plugin.held, (std::set<std::string>{"quatrima-linux-F2", "quatrima-linux-F8", "quatrima-linux-F10",
                                                 "quatrima-linux-CTRL+ALT+ESC"}))
      << "the refused window key is left out, the others still work";
  // One refused key does not make the global input unavailable.
  EXPECT_TRUE(client->desktopTools().globalInputAvailable());
  std::vector<GlobalInputEvent> events;
  qtk::Subscription listening = client->globalInputEvents().listen([&](const GlobalInputEvent& e) { events.push_back(e); });

  Access::update(*client, {.voiceMode = "ptt"});
  press("F2");
  EXPECT_FALSE(lastFrame("setMicState")) << "outside voice the key opens nothing";
  join();
  // Sent by the join itself, since the frames were last cleared by the press before it. In ptt
  // mode the microphone starts closed, and pttIdle tells waiting for the key apart from a chosen
  // mute.
  ASSERT_EQ(lastFrame("setMicState"), (json{{"type", "setMicState"}, {"muted", true}, {"pttIdle", true}}));
  // The plugin reports key-down alone, so push-to-talk works as a switch: one press opens the
  // microphone and the next closes it.
  press("F2");
  EXPECT_EQ(lastFrame("setMicState"), (json{{"type", "setMicState"}, {"muted", false}, {"pttIdle", false}}))
      << "the first press opens the microphone";
  EXPECT_TRUE(engine->microphones.at(0)->enabled());
  EXPECT_EQ(client->state().voiceStatus(), VoiceStatus::speaking);
  press("F2");
  EXPECT_EQ(lastFrame("setMicState"), (json{{"type", "setMicState"}, {"muted", true}, {"pttIdle", true}}))
      << "the next press closes it";
  EXPECT_FALSE(engine->microphones.at(0)->enabled());
  press("F8");
  EXPECT_FALSE(lastFrame("setMicState")) << "the mute key does nothing in push-to-talk mode";

  Access::update(*client, {.voiceMode = "continuous"});
  press("F8");
  // The closed push-to-talk had also been sent as muted, yet this toggle yields muted true and not
  // false: waiting for the key had not counted as the member's own mute.
  EXPECT_EQ(lastFrame("setMicState"), (json{{"type", "setMicState"}, {"muted", true}, {"pttIdle", false}}));
  EXPECT_TRUE(client->state().muted());
  press("F10");
  EXPECT_EQ(lastFrame("setDeafenedState"), (json{{"type", "setDeafenedState"}, {"deafened", true}}));
  EXPECT_TRUE(client->state().deafened());

  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().signature, "F10");
  EXPECT_EQ(events.back().key, "F10");
  EXPECT_TRUE(events.back().pressed);
  EXPECT_EQ(events.back().device, "keyboard");
  const auto recorded = log.recentEvents();
  // The default passed to value() keeps an event without a signature from throwing.
  EXPECT_TRUE(std::any_of(recorded.begin(), recorded.end(), [](const DiagnosticEvent& event) {
    return event.category == "global-input" && event.message == "Global giriş olayı alındı." &&
           event.details.value("signature", "") == "F10";
  }));
}

TEST_F(GlobalShortcutKeysTest, CaptureReleasesPushToTalkAndTheKeysOnlyReportTillItEnds) {
  Access::update(*client, {.voiceMode = "ptt"});
  join();
  press("F2");
  ASSERT_TRUE(engine->microphones.at(0)->enabled());

  // Drops the frames of the opening press, so the next check sees what starting the capture sent.
  server->clearFrames();
  client->desktopTools().setGlobalInputCapture(true);
  settle();
  EXPECT_EQ(lastFrame("setMicState"), (json{{"type", "setMicState"}, {"muted", true}, {"pttIdle", true}}))
      << "recording a key closes the open microphone";
  // The same four as at the start; the window key is refused again.
  EXPECT_EQ(plugin.held.size(), 4u) << "the keys are registered again";
  std::vector<std::string> seen;
  qtk::Subscription listening = client->globalInputEvents().listen([&](const GlobalInputEvent& e) { seen.push_back(e.signature); });
  press("F10");
  press("F2");
  EXPECT_EQ(seen, (std::vector<std::string>{"F10", "F2"}));
  EXPECT_FALSE(lastFrame("setDeafenedState"));
  EXPECT_FALSE(lastFrame("setMicState"));

  client->desktopTools().setGlobalInputCapture(false);
  settle();
  press("F2");
  // Muted false shows that the capture had reset the push-to-talk switch as well as the track. Had
  // it still counted as pressed, this press would have closed the microphone.
  EXPECT_EQ(lastFrame("setMicState"), (json{{"type", "setMicState"}, {"muted", false}, {"pttIdle", false}}))
      << "after the capture the next press opens the microphone again";
}

TEST_F(GlobalShortcutKeysTest, SavedKeysReplaceTheRegisteredOnesAndDisposeLetsAllGo) {
  AudioSettings settings;
  settings.pttKey = "ALT+Q";
  // The same text as push-to-talk, so the two settings lead to one registered key.
  settings.muteKey = "ALT+Q";
  auto saving = client->settings().saveAudioSettings(settings);
  ASSERT_TRUE(pumpUntil([&] { return saving.isReady(); }));
  settle();
  // F2 and F8 were let go, F10 stays from the defaults, and CTRL+ALT+ESC is held although no
  // setting here names it.
  EXPECT_EQ(plugin.held, (std::set<std::string>{"quatrima-linux-ALT+Q", "quatrima-linux-F10", "quatrima-linux-CTRL+ALT+ESC"}));
  client->dispose();
  settle();
  EXPECT_TRUE(plugin.held.empty());
  EXPECT_FALSE(client->desktopTools().globalInputAvailable());
}

}  // namespace
}  // namespace quatrima
