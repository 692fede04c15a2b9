/*
 * Runs a headless Chromium and controls one page in it over the DevTools websocket. Starting goes
 * through a fixed chain: spawn the process, read its port from the profile folder, connect, then
 * create a page and attach to it. From then on each command is a JSON text with its own id; the
 * message handler files answers by id, and the caller pumps the loop until its answer is there.
 * Everything therefore happens on one loop, and waiting for an answer also lets other work on that
 * loop proceed.
 */
#include "tests/support/chromium_page.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <fstream>
#include <vector>

#include "tests/support/loop_pump.h"

namespace quatrima::test {

// Returns the first of the two names found on PATH, or an empty string if there is neither. GLib
// allocates the path it returns, so it is copied and then freed.
std::string ChromiumPage::program() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    gchar* found = g_find_program_in_path(name);
    if (found != nullptr) {
      std::string path(found);
      g_free(found);
      return path;
    }
  }
  return {};
}

ChromiumPage::ChromiumPage() = default;

// Each part is released only if it was created, so this also cleans up after a start() that failed
// halfway.
ChromiumPage::~ChromiumPage() {
  if (socket_ != nullptr) {
    // Comes first, because closing the socket could otherwise still deliver a message to an object
    // being destroyed.
    g_signal_handlers_disconnect_by_data(socket_, this);
    if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(socket_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    }
    g_object_unref(socket_);
  }
  if (session_ != nullptr) g_object_unref(session_);
  if (process_ != nullptr) {
    g_subprocess_force_exit(process_);
    // Waits until the killed process is really gone, before the members, among them the profile
    // folder it was using, are destroyed.
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
}

// Has to be called before start(), which reads the name for the environment, the extra flag and
// the choice of page. An empty name leaves sound as it is.
void ChromiumPage::useSoundDevices(std::string sink) { soundSink_ = std::move(sink); }

// The limit applies to each wait separately, so a slow start can take several times as long in
// total. On failure false is returned with the reason in error, and whatever was already created
// stays for the destructor.
bool ChromiumPage::start(qtk::VirtualScheduler* loop, std::string& error, std::chrono::milliseconds limit) {
  const std::string chromium = program();
  if (chromium.empty()) {
    error = "chromium is not installed";
    return false;
  }
  // This string and the program's path must live until the spawn, since the argument list only
  // points into them. The list ends with a null pointer, which marks its end for GLib.
  const std::string profile = "--user-data-dir=" + profile_.path().string();
  std::vector<const char*> argv = {chromium.c_str(),
                                   "--headless=new",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   profile.c_str(),
                                   "--remote-debugging-port=0",
                                   // WebRTC ignores the loopback interface without it.
                                   "--allow-loopback-in-peer-connection",
                                   // Plain host candidates instead of mDNS names that libnice cannot resolve.
                                   "--disable-features=WebRtcHideLocalIpsWithMdns",
                                   "--autoplay-policy=no-user-gesture-required",
                                   "about:blank",
                                   nullptr};
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  if (!soundSink_.empty()) {
    // The sound server's client library reads its default output from it.
    g_subprocess_launcher_setenv(launcher, "PULSE_SINK", soundSink_.c_str(), TRUE);
    // The last two elements are the page address and the closing null, so inserting two before the
    // end puts the flag in front of the address.
    argv.insert(argv.end() - 2, "--use-fake-ui-for-media-stream");
  }
  GError* failure = nullptr;
  process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &failure);
  g_object_unref(launcher);
  if (process_ == nullptr) {
    error = failure != nullptr ? failure->message : "chromium did not start";
    if (failure != nullptr) g_error_free(failure);
    return false;
  }
  // Chromium writes the port and the browser's path once DevTools listens.
  const auto portFile = profile_.path() / "DevToolsActivePort";
  std::string port;
  std::string path;
  // The file is opened anew on each try and counts only when both lines are filled, so a missing
  // or half-written one is simply read again. The path must bring its own leading slash, as
  // nothing is put between it and the port.
  const bool listening = pumpUntil(
      [&] {
        std::ifstream in(portFile);
        return std::getline(in, port) && std::getline(in, path) && !port.empty() && !path.empty();
      },
      loop, limit);
  if (!listening) {
    error = "chromium's DevTools did not start listening";
    return false;
  }
  session_ = soup_session_new();
  const std::string url = "ws://127.0.0.1:" + port + path;
  SoupMessage* message = soup_message_new("GET", url.c_str());
  struct Connecting {
    SoupWebsocketConnection* socket = nullptr;
    std::string error;
    bool done = false;
  } connecting;
  // The callback writes into the local state while the wait below pumps the loop. Setting done
  // last, on success and on failure alike, ends that wait.
  soup_session_websocket_connect_async(
      session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* state = static_cast<Connecting*>(data);
        GError* connectError = nullptr;
        state->socket = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &connectError);
        if (connectError != nullptr) {
          state->error = connectError->message;
          g_error_free(connectError);
        }
        state->done = true;
      },
      &connecting);
  g_object_unref(message);
  if (!pumpUntil([&] { return connecting.done; }, loop, limit) || connecting.socket == nullptr) {
    error = "no DevTools connection: " + connecting.error;
    return false;
  }
  socket_ = connecting.socket;
  // Large results arrive as one message, and libsoup closes the connection when a message exceeds
  // this limit, here 16777216 bytes. The property is 64 bits wide and passed through a variadic
  // call, so the value needs exactly that type.
  g_object_set(socket_, "max-incoming-payload-size", guint64{16 * 1024 * 1024}, nullptr);
  g_signal_connect(socket_, "message", G_CALLBACK(&ChromiumPage::onMessage), this);

  // Pages capture only in a secure context, which about:blank is not and a local file is.
  std::string page = "about:blank";
  if (!soundSink_.empty()) {
    const auto blank = profile_.path() / "blank.html";
    std::ofstream(blank) << "<!doctype html><title></title>";
    page = "file://" + blank.string();
  }
  // This call and the next go to the browser itself, as no session id is set yet. The target id
  // from the first answer is needed to attach.
  const auto target = call("Target.createTarget", {{"url", page}}, loop, error, limit);
  if (!target) return false;
  const auto attached = call("Target.attachToTarget",
                             {{"targetId", (*target)["result"]["targetId"]}, {"flatten", true}}, loop, error, limit);
  if (!attached) return false;
  // From here on call() adds this id to each request, which directs it to the page instead of the
  // browser.
  sessionId_ = (*attached)["result"]["sessionId"].get<std::string>();
  // The target answers before its page has loaded; scripts must run in the page asked for.
  const bool loaded = pumpUntil(
      [&] {
        std::string ignored;
        // Both conditions are needed: a new page may report a complete blank document before it
        // has moved to the requested address. Dumping the address as JSON gives a correctly quoted
        // JavaScript string. An error during loading only means another try.
        const auto ready = evaluate("location.href === " + nlohmann::json(page).dump() + " && document.readyState === 'complete'",
                                    loop, ignored, limit);
        return ready && *ready == true;
      },
      loop, limit);
  if (!loaded) error = "the page " + page + " did not load";
  return loaded;
}

void ChromiumPage::onMessage(SoupWebsocketConnection*, int, void* message, void* data) {
  auto* self = static_cast<ChromiumPage*>(data);
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(message), &size));
  // Parsing without exceptions gives a discarded value for malformed text, which is not an object
  // and is dropped. DevTools events carry no id and are dropped as well.
  const nlohmann::json frame = nlohmann::json::parse(std::string(bytes, size), nullptr, false);
  if (frame.is_object() && frame.contains("id") && frame["id"].is_number_integer()) {
    self->answers_[frame["id"].get<int>()] = frame;
  }
}

std::optional<nlohmann::json> ChromiumPage::call(const std::string& method, nlohmann::json params,
                                                 qtk::VirtualScheduler* loop, std::string& error,
                                                 std::chrono::milliseconds limit) {
  // Ids are not reused, so an answer that arrives after its caller gave up cannot be taken for the
  // answer to a later request.
  const int id = ++nextId_;
  nlohmann::json request = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId_.empty()) request["sessionId"] = sessionId_;
  soup_websocket_connection_send_text(socket_, request.dump().c_str());
  if (!pumpUntil([&] { return answers_.count(id) != 0; }, loop, limit)) {
    error = "no answer to " + method;
    return std::nullopt;
  }
  // The answer is moved out and its entry erased, so each one is handed over once. A reply with an
  // error member counts as a failure even though it arrived in time.
  nlohmann::json answer = std::move(answers_[id]);
  answers_.erase(id);
  if (answer.contains("error")) {
    error = method + " failed: " + answer["error"].dump();
    return std::nullopt;
  }
  return answer;
}

// A promise is awaited inside the page and its value comes back as JSON, not as a reference to a
// page object. An exception in the page gives nullopt with its details in error.
std::optional<nlohmann::json> ChromiumPage::evaluate(const std::string& expression, qtk::VirtualScheduler* loop,
                                                     std::string& error, std::chrono::milliseconds limit) {
  const auto answer = call("Runtime.evaluate",
                           {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, loop, error,
                           limit);
  if (!answer) return std::nullopt;
  const nlohmann::json& result = (*answer)["result"];
  if (result.contains("exceptionDetails")) {
    error = "the page threw: " + result["exceptionDetails"].dump();
    return std::nullopt;
  }
  // An expression that yields undefined has no value member and comes back as JSON null, which
  // stays distinct from the nullopt of a failure.
  return result["result"].value("value", nlohmann::json());
}

}  // namespace quatrima::test
