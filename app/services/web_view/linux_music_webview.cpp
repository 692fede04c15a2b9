/*
 * Controls web views that live in the native runner, through messages on a method channel. Each
 * handle has an id that goes with its calls: initialize() registers the handle and sends "create",
 * call() then carries the page commands, and dispose() unregisters it and ends the view. Messages
 * from the runner come in through onNativeCall, which finds the handle by id and adds the text to
 * its stream. useMessenger() has to come before initialize(), which throws without a messenger.
 */
#include "app/services/web_view/linux_music_webview.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "toolkit/channel/method_channel.h"

namespace quatrima {
namespace {

constexpr std::size_t kLongestMessage = 65'536;
constexpr double kLargestCoordinate = 32768;

// Shared by all handles and not owned; each method that sends tests it for null first.
qtk::BinaryMessenger* messenger = nullptr;
// Ids begin at 1 and are not reused, so a late message for a disposed view cannot reach a newer
// one.
std::int64_t lastId = 0;
// Handles from the start of their `initialize` to their `dispose` (or a refused create).
std::map<std::int64_t, std::weak_ptr<LinuxMusicWebview>>& instances() {
  // Weak pointers, so being registered does not keep a handle alive.
  static std::map<std::int64_t, std::weak_ptr<LinuxMusicWebview>> registered;
  return registered;
}

// For example, -12.5 becomes 0 and 40,000 becomes 32,768.
double clamped(double value) { return std::clamp(value, 0.0, kLargestCoordinate); }

// Runner-to-app calls: only "message" for a live handle, with a text of sensible length.
void onNativeCall(const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) {
  // Answered before any check, so the runner gets a success even for a call that is ignored below.
  result->success();
  if (call.method != "message" || !call.arguments.isMap()) return;
  const std::optional<std::int64_t> id = call.arguments.findInteger("id");
  const std::string* message = call.arguments.findAs<std::string>("message");
  if (!id || message == nullptr) return;
  const auto found = instances().find(*id);
  if (found == instances().end()) return;
  const std::shared_ptr<LinuxMusicWebview> handle = found->second.lock();
  // The limit counts characters, as the page wrote them, not bytes.
  const auto characters = static_cast<std::size_t>(g_utf8_strlen(message->c_str(), static_cast<gssize>(message->size())));
  // The locked pointer keeps the handle alive while the message is added. A text of exactly 65,536
  // characters still passes.
  if (handle && !handle->disposed() && characters <= kLongestMessage) handle->messages().add(*message);
}

}  // namespace

void LinuxMusicWebview::useMessenger(qtk::BinaryMessenger* app) { messenger = app; }

std::shared_ptr<LinuxMusicWebview> LinuxMusicWebview::make(std::string uri, bool filePreview) {
  return std::shared_ptr<LinuxMusicWebview>(new LinuxMusicWebview(std::move(uri), filePreview));
}

LinuxMusicWebview::LinuxMusicWebview(std::string uri, bool filePreview)
    : uri_(std::move(uri)), filePreview_(filePreview), id_(++lastId) {}

// Sends nothing to the runner: a created view is ended by dispose(), not by dropping the handle.
LinuxMusicWebview::~LinuxMusicWebview() { instances().erase(id_); }

qtk::Future<void> LinuxMusicWebview::initialize() {
  // A repeated call does nothing while "create" is pending or once it has succeeded. A refused
  // create clears `creating_`, so it can be tried again.
  if (disposed_ || created_ || creating_) co_return;
  if (messenger == nullptr) throw std::runtime_error("no native web views in this process");
  auto self = shared_from_this();
  creating_ = true;
  qtk::MethodChannel channel(*messenger, kWebViewChannel);
  channel.setMethodCallHandler(onNativeCall);
  // Registered before "create" is sent, so a message from the page finds its handle even while
  // that call is pending.
  instances()[id_] = weak_from_this();
  qtk::EncodableMap arguments{{"id", id_}, {"url", uri_}};
  if (filePreview_) arguments["filePreview"] = true;
  try {
    auto creating = channel.invoke("create", std::move(arguments));
    co_await creating;
  } catch (...) {
    creating_ = false;
    instances().erase(id_);
    throw;
  }
  creating_ = false;
  created_ = true;
  // Disposed while the runner was creating it: the view goes at once.
  if (disposed_) {
    auto disposing = sendDispose();
    co_await disposing;
  }
}

qtk::Future<void> LinuxMusicWebview::dispose() {
  if (disposed_) co_return;
  auto self = shared_from_this();
  // Set before the await, so bounds() and call() refuse new work while the runner is still
  // answering.
  disposed_ = true;
  instances().erase(id_);
  messages_.close();
  // With "create" still pending there is no view to end yet; initialize() sees `disposed_` after
  // its await and sends the message then.
  if (!created_) co_return;
  auto disposing = sendDispose();
  co_await disposing;
}

qtk::Future<void> LinuxMusicWebview::sendDispose() {
  if (messenger == nullptr) co_return;  // the app is shutting down; the runner's views go with it
  // Uses the channel directly, because call() refuses once `disposed_` is set.
  qtk::MethodChannel channel(*messenger, kWebViewChannel);
  auto disposing = channel.invoke("dispose", qtk::EncodableMap{{"id", id_}});
  co_await disposing;
}

qtk::Future<void> LinuxMusicWebview::bounds(WebViewRect rect, bool visible) {
  // A rectangle given before creation has finished is dropped, not stored, so it has to be given
  // again afterwards.
  if (disposed_ || !created_) co_return;
  if (lastRect_ == rect && lastVisible_ == visible) co_return;
  // Kept even when the runner refuses: the same rectangle is not sent again.
  lastRect_ = rect;
  lastVisible_ = visible;
  // The runner wants sizes, not edges: left 100 and right 900 give a width of 800, and a right
  // edge before the left one gives 0.
  auto placing = call("bounds", {{"x", clamped(rect.left)},
                                 {"y", clamped(rect.top)},
                                 {"width", clamped(rect.right - rect.left)},
                                 {"height", clamped(rect.bottom - rect.top)},
                                 {"visible", visible}});
  co_await placing;
}

qtk::Future<std::optional<std::string>> LinuxMusicWebview::evaluate(std::string script) {
  auto evaluating = call("evaluate", {{"script", std::move(script)}});
  const qtk::EncodableValue answer = co_await evaluating;
  // Any answer that is not a string becomes nullopt, as does the empty value call() gives when
  // there is no view.
  if (answer.isString()) co_return answer.asString();
  co_return std::nullopt;
}

qtk::Future<bool> LinuxMusicWebview::isLoading() {
  auto asking = call("status");
  const qtk::EncodableValue answer = co_await asking;
  const bool* loading = answer.findAs<bool>("loading");
  co_return loading != nullptr && *loading;
}

qtk::Future<void> LinuxMusicWebview::load() {
  // Sends the address the handle was made with, wherever the page has gone since; reload() names
  // no address.
  auto loading = call("load", {{"url", uri_}});
  co_await loading;
}

qtk::Future<void> LinuxMusicWebview::reload() {
  auto reloading = call("reload");
  co_await reloading;
}

qtk::Future<void> LinuxMusicWebview::forward() {
  auto going = call("forward");
  co_await going;
}

qtk::Future<void> LinuxMusicWebview::back() {
  auto going = call("back");
  co_await going;
}

qtk::Future<qtk::EncodableValue> LinuxMusicWebview::call(std::string method, qtk::EncodableMap arguments) {
  // Without a live view the command completes with an empty value instead of throwing, so
  // navigation before creation or after disposal has no effect.
  if (disposed_ || !created_ || messenger == nullptr) co_return qtk::EncodableValue();
  auto self = shared_from_this();
  // Added here for all commands, replacing any "id" the caller passed.
  arguments["id"] = id_;
  qtk::MethodChannel channel(*messenger, kWebViewChannel);
  auto calling = channel.invoke(std::move(method), std::move(arguments));
  co_return co_await calling;
}

}  // namespace quatrima
