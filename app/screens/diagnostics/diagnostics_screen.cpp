/*
 * Runs the diagnostics dialog from opening to closing. One binding object connects the client, the
 * diagnostics log, the key test and the view. Their events lead to refresh, which derives each
 * section from the current state and hands the view only the sections that changed. Event
 * callbacks hold the binding weakly, while the longer tasks hold it strongly, so a task may end
 * after the dialog has closed; a null view_ then tells it to leave the view alone.
 */
#include "app/screens/diagnostics/diagnostics_screen.h"

#include <gtkmm/window.h>

#include "app/build_config.h"
#include "app/components/quatrima_dialog.h"
#include "app/screens/diagnostics/logic/health_probe.h"
#include "app/screens/diagnostics/logic/key_test.h"
#include "app/screens/diagnostics/logic/package_rules.h"
#include "app/screens/diagnostics/logic/self_test_rules.h"
#include "app/screens/diagnostics/views/diagnostics_view.h"
#include "app/screens/diagnostics/views/package_save_dialog.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/screens/shell/views/snack_bar.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/client/notifications/notifications_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/client/settings/settings_module.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/diagnostics/stack_trace.h"
#include "app/services/quatrima_client.h"

namespace quatrima {
namespace {

using namespace diagnostics_screen;

constexpr const char* kCategory = "self-test";
constexpr std::chrono::seconds kMessageTime{4};

// Must be owned by a shared_ptr before run is called, because run and the tasks take weak and
// shared pointers to it.
class DiagnosticsBinding : public std::enable_shared_from_this<DiagnosticsBinding> {
 public:
  // log_ is bound by dereferencing ports_.diagnostics, so that pointer must not be null;
  // openDiagnosticsScreen fills it in beforehand.
  DiagnosticsBinding(Gtk::Overlay& host, QuatrimaClient& client, DiagnosticsScreenPorts ports)
      : host_(host), client_(client), ports_(std::move(ports)), log_(*ports_.diagnostics) {}

  qtk::Future<void> run() {
    // The callbacks below hold only this weak pointer, so a subscription does not keep the binding
    // alive.
    const std::weak_ptr<DiagnosticsBinding> weak = weak_from_this();
    const auto refreshing = [weak] {
      if (auto self = weak.lock()) self->refresh();
    };
    // Created before the subscriptions and the view, since the input listener and refresh use it
    // without a check. Its record hook may capture `this` because the key test is a member of the
    // binding.
    keyTest_.emplace(KeyTestHooks{
        .setCapture = ports_.setGlobalInputCapture,
        .record =
            [this](const std::string& message, const std::string& level, const std::string& signature,
                   const std::string& device) {
              nlohmann::json details = nlohmann::json::object();
              if (!signature.empty() || !device.empty()) details = {{"signature", signature}, {"device", device}};
              auto recording = log_.record(kCategory, message, level, details);
              (void)recording;
            },
        .changed = refreshing});
    // These may fire before the dialog is built; refresh does nothing while there is no view.
    clientSubscription_ = client_.listen(refreshing);
    levelSubscription_ = client_.levelTick().listen(refreshing);
    eventSubscription_ = log_.events().listen([refreshing](const DiagnosticEvent&) { refreshing(); });
    inputSubscription_ = client_.globalInputEvents().listen([weak](const GlobalInputEvent& event) {
      if (auto self = weak.lock()) self->keyTest_->onInput(event.pressed, event.repeat, event.signature, event.device);
    });
    auto devices = client_.settings().refreshAudioDevices();
    (void)devices;
    auto opened = log_.record(kCategory, "Gerçek kullanım test ekranı açıldı.");
    (void)opened;

    auto shown = ui::showQuatrimaDialog<bool>(
        host_,
        [this, weak](std::shared_ptr<ui::DialogRoute<bool>> route) {
          view_ = Gtk::make_managed<DiagnosticsView>(actions(weak, route));
          // The window may take the view down without closing the dialog: the screen ends then.
          view_->keep(std::shared_ptr<void>(nullptr, [weak](void*) {
            // The pointer is null, yet a shared_ptr still calls its deleter when the last copy is
            // dropped, so this runs once the view lets go of it.
            if (auto self = weak.lock()) self->close();
          }));
          view_->setWindowSize(host_.get_allocated_width(), host_.get_allocated_height());
          // Fills the new view with its first values before it is handed to the dialog.
          refresh();
          return view_;
        },
        ui::DialogOptions{.barrierColor = 0x00000000});
    hostSize_ = host_.signal_size_allocate().connect([weak](Gtk::Allocation& allocation) {
      if (auto self = weak.lock(); self && self->view_ != nullptr) {
        self->view_->setWindowSize(allocation.get_width(), allocation.get_height());
      }
    });
    auto closed = co_await shown;
    (void)closed;
    // Does nothing if the vanished view has already triggered it.
    close();
  }

 private:
  DiagnosticsActions actions(const std::weak_ptr<DiagnosticsBinding>& weak,
                             const std::shared_ptr<ui::DialogRoute<bool>>& route) {
    // Wraps an action so that it runs only while both the binding and its view exist. A click that
    // arrives after closing is ignored, and the work can rely on keyTest_, which is reset only
    // after view_ is cleared.
    const auto with = [weak](auto work) {
      return [weak, work] {
        if (auto self = weak.lock(); self && self->view_ != nullptr) work(*self);
      };
    };
    DiagnosticsActions actions;
    // Pops the dialog's route instead of calling close(): run is waiting for the dialog and does
    // the cleanup when it resumes.
    actions.close = [route] { route->pop(); };
    actions.runSelfTest = with([](DiagnosticsBinding& self) {
      auto running = self.runSelfTest();
      (void)running;
    });
    actions.createPackage = with([](DiagnosticsBinding& self) {
      auto packaging = self.createPackage();
      (void)packaging;
    });
    actions.toggleMicTest = with([](DiagnosticsBinding& self) {
      auto toggling = self.toggleMicTest();
      (void)toggling;
    });
    actions.startKeyTest = with([](DiagnosticsBinding& self) { self.keyTest_->start(); });
    actions.stopKeyTest = with([](DiagnosticsBinding& self) { self.keyTest_->cancel(); });
    actions.playSound = with([](DiagnosticsBinding& self) { self.client_.notifications().playDiagnosticSound(); });
    actions.answer = [weak](const std::string& key, const std::string& answer) {
      // Answers live as long as the screen and are not logged.
      if (auto self = weak.lock()) self->answers_[key] = answer;
    };
    return actions;
  }

  // Ends the screen's work exactly once, whichever of the two callers comes first.
  void close() {
    if (closed_) return;
    closed_ = true;
    // Cleared first because it is the sign of closing that refresh and the running tasks check;
    // GTK owns the view itself.
    view_ = nullptr;
    hostSize_.disconnect();
    clientSubscription_.cancel();
    levelSubscription_.cancel();
    eventSubscription_.cancel();
    // Cancelled before the key test is reset, because the input listener uses the key test without
    // checking it.
    inputSubscription_.cancel();
    keyTest_.reset();  // switches capture off when still capturing
    // A microphone test that was already running before is left alone, and a disposed client is
    // not called any more.
    if (ownMicTest_ && !client_.disposed()) {
      auto stopping = client_.settings().stopMicTest();
      (void)stopping;
    }
  }

  qtk::Future<std::optional<int>> probe(std::string url) {
    if (ports_.probeHealth) return ports_.probeHealth(std::move(url));
    // The server's HTTPS origin trusts the bundled root only; plain HTTP (a local server) needs
    // no root, and a missing root file must not make it unreachable.
    std::filesystem::path root;
    if (url.starts_with("https://")) root = bundledAssetPath("certificates/isrg-root-x1.pem");
    return probeHealth(std::move(url), std::move(root));
  }

  // Collects the results in a local list and shows them together at the end. The old results
  // disappear at the start, and a second press during a run is ignored.
  qtk::Future<void> runSelfTest() {
    if (selfTestRunning_) co_return;
    // The dialog may close while this waits, and run then gives up the binding; this pointer keeps
    // it alive until the task has ended.
    const std::shared_ptr<DiagnosticsBinding> keep = shared_from_this();
    selfTestRunning_ = true;
    results_.clear();
    refresh();
    std::vector<SelfTestResult> results;
    auto probing = probe(healthUrl(client_.httpOrigin()));
    const std::optional<int> status = co_await probing;
    results.push_back(healthResult(status));
    try {
      auto refreshing = client_.settings().refreshAudioDevices();
      co_await refreshing;
    } catch (const std::exception&) {
      // The client reported it on its status line; the lists stay as they stood.
    }
    // Read only after the device refresh has finished, so the microphone and output checks count
    // the updated lists.
    const QuatrimaState& state = client_.state();
    results.push_back(connectionResult(state.connected(), state.user().has_value()));
    std::vector<nlohmann::json> servers;
    for (const auto& server : state.iceServers()) servers.push_back(server);
    results.push_back(relayResult(servers));
    results.push_back(microphoneResult(state.audioInputs().size()));
    results.push_back(outputResult(state.audioOutputs().size()));
    results.push_back(mediaResult(state.screenSharing(), state.cameraEnabled()));
    const SelfTestSummary summary = summarize(results);
    // Logged before the view is checked, so the summary reaches the log even if the screen was
    // closed during the test.
    auto recording = log_.record(kCategory, "Otomatik tanılama tamamlandı.", summary.level, summary.details());
    co_await recording;
    if (view_ == nullptr) co_return;  // closed meanwhile: the results are dropped
    results_ = std::move(results);
    selfTestRunning_ = false;
    refresh();
  }

  // Follows the client's state and not ownMicTest_, so it also stops a test that was started
  // elsewhere.
  qtk::Future<void> toggleMicTest() {
    const std::shared_ptr<DiagnosticsBinding> keep = shared_from_this();
    if (client_.state().micTestActive()) {
      auto stopping = client_.settings().stopMicTest();
      co_await stopping;
      ownMicTest_ = false;
      auto recording = log_.record(kCategory, "Mikrofon testi durduruldu.");
      (void)recording;
      co_return;
    }
    // Set before waiting for the start, so that closing the screen in the meantime still stops the
    // test.
    ownMicTest_ = true;
    auto starting = client_.settings().startMicTest(false);
    co_await starting;
    // Read after the start has finished, so the entry describes the state with the test running.
    const nlohmann::json details = {{"inputCount", client_.state().audioInputs().size()},
                                    {"noiseEngine", client_.state().noiseEngine()}};
    auto recording = log_.record(kCategory, "Mikrofon testi başlatıldı.", "info", details);
    (void)recording;
  }

  // Asks for a path, writes the package there and reports the outcome in a snack bar. Success,
  // failure and a cancelled choice all reach the end, where the button is released again.
  qtk::Future<void> createPackage() {
    if (packaging_) co_return;
    const std::shared_ptr<DiagnosticsBinding> keep = shared_from_this();
    // Set before the first wait, so a second press cannot open another file dialog.
    packaging_ = true;
    refresh();
    try {
      const std::string name = suggestedPackageName(qtk::Scheduler::current().wallNow());
      std::optional<std::filesystem::path> chosen;
      if (ports_.choosePath) {
        auto choosing = ports_.choosePath(name);
        chosen = co_await choosing;
      } else {
        // The result is null when the host's top level is not a Gtk::Window, and it is passed on
        // like that.
        auto* window = dynamic_cast<Gtk::Window*>(host_.get_toplevel());
        auto choosing = choosePackagePath(window, name);
        chosen = co_await choosing;
      }
      // No path means the choice was cancelled: nothing is written and no message appears.
      if (chosen) {
        // Taken only after the path was chosen, so the package holds the state and the answers of
        // that moment and not those from the button press.
        const nlohmann::ordered_json snapshot = client_.diagnosticSnapshot();
        const nlohmann::ordered_json input = packageInput(snapshot, answers_);
        // The log takes plain JSON, so the ordered document is converted by writing it out and
        // parsing it again.
        auto writing = log_.createPackage(*chosen, nlohmann::json::parse(input.dump()));
        const std::filesystem::path written = co_await writing;
        if (view_ != nullptr) showSnackBar(host_, "Tanılama paketi oluşturuldu: " + written.string(), kMessageTime);
      }
    } catch (const std::exception& error) {
      const std::string text = error.what();
      // std::current_exception yields the error only while it is being handled, so the record has
      // to be started inside this block.
      auto crash = log_.recordCrash(std::current_exception(), StackTrace::current(), "diagnostic-package", false);
      (void)crash;
      if (view_ != nullptr) showSnackBar(host_, "Tanılama paketi oluşturulamadı: " + text, kMessageTime);
    }
    if (view_ == nullptr) co_return;
    packaging_ = false;
    refresh();
  }

  // Copies what the summary cards need out of the client's state, so the cards can be derived from
  // plain values and compared with those shown.
  SummaryFacts summaryFacts() const {
    const QuatrimaState& state = client_.state();
    SummaryFacts facts;
    facts.connected = state.connected();
    facts.signedIn = state.user().has_value();
    facts.inVoice = state.voiceChannelId().has_value();
    facts.connectedPeerCount = state.connectedPeerCount();
    facts.qualityRoute = state.qualityRoute();
    facts.qualityLevel = state.qualityLevel();
    // The per-peer metrics that say which figures exist come with the media engine; until then
    // every quality figure reads "—".
    facts.inputs = state.audioInputs().size();
    facts.outputs = state.audioOutputs().size();
    facts.screenShareActive = state.screenSharing();
    return facts;
  }

  ValidationFacts validationFacts() const {
    ValidationFacts facts;
    const auto& policy = client_.settings().windowsAudioPolicy();
    // The type is checked first because value() throws on JSON that is not an object; such a
    // policy counts as unsupported.
    const bool supported = policy.is_object() && policy.value("supported", false);
    facts.protectionLine = std::string("Windows ses koruması: ") + (supported ? "Uygulanıyor" : "Bu platformda uygulanmaz");
    const std::string& server = client_.session().serverVersion();
    // A server version of "unknown" is shown as "bildirilmedi".
    facts.versionsLine = std::string("Uygulama: ") + build_config::kAppVersion +
                         " • Sunucu: " + (server == "unknown" ? "bildirilmedi" : server);
    return facts;
  }

  // Turns the log's recent events into rows, newest first and limited by kShownEvents.
  std::vector<EventRow> eventRows() const {
    std::vector<EventRow> rows;
    for (const auto& event : newestFirst(log_.recentEvents(), kShownEvents)) {
      rows.push_back({event.level, eventTimeText(event.time), event.message});
    }
    return rows;
  }

  // Derives every section anew and passes it on only if it differs from what was shown last. A
  // level tick that moves nothing but the microphone level therefore updates only the live tests.
  void refresh() {
    // Covers the time before the dialog is built and after it has closed. It also protects the use
    // of keyTest_ below, which close resets only after clearing view_.
    if (view_ == nullptr) return;
    view_->setBusy(packaging_, selfTestRunning_);
    if (shownResults_.changed(results_)) view_->setResults(results_);
    const auto cards = summaryCards(summaryFacts());
    if (shownCards_.changed(cards)) view_->setSummary(cards);
    const LiveTestFacts live{client_.state().micLevel(), client_.state().micTestActive(), keyTest_->capturing(),
                             keyTest_->text()};
    if (shownLive_.changed(live)) view_->setLiveTests(live);
    const ValidationFacts validation = validationFacts();
    // The answers are handed over but not compared, so a new answer alone does not set this
    // section again.
    if (shownValidation_.changed(validation)) view_->setValidation(validation, answers_);
    const auto rows = eventRows();
    if (shownEvents_.changed(rows)) view_->setEvents(rows);
  }

  Gtk::Overlay& host_;
  QuatrimaClient& client_;
  DiagnosticsScreenPorts ports_;
  // Refers to what ports_.diagnostics points to, so it has to be declared after ports_.
  DiagnosticsService& log_;
  // Owned by GTK as a managed widget; null before the dialog is built and after close.
  DiagnosticsView* view_ = nullptr;
  std::optional<KeyTest> keyTest_;
  qtk::Subscription clientSubscription_;
  qtk::Subscription levelSubscription_;
  qtk::Subscription eventSubscription_;
  qtk::Subscription inputSubscription_;
  sigc::connection hostSize_;
  bool closed_ = false;
  bool selfTestRunning_ = false;
  bool packaging_ = false;
  // True from the moment this screen asks for a microphone test until it has stopped it; close
  // uses it to decide whether to stop the test.
  bool ownMicTest_ = false;
  std::vector<SelfTestResult> results_;
  ChecklistAnswers answers_;
  // What each section showed last, used by refresh to skip sections that have not changed.
  ShownValue<std::vector<SelfTestResult>> shownResults_;
  ShownValue<std::vector<SummaryCard>> shownCards_;
  ShownValue<LiveTestFacts> shownLive_;
  ShownValue<ValidationFacts> shownValidation_;
  ShownValue<std::vector<EventRow>> shownEvents_;
};

}  // namespace

// Finishes when the dialog has closed. Without a diagnostics port the shared service is used.
// `host` and `client` are held by reference through the whole wait, so both must outlive it.
qtk::Future<void> openDiagnosticsScreen(Gtk::Overlay& host, QuatrimaClient& client, DiagnosticsScreenPorts ports) {
  if (ports.diagnostics == nullptr) ports.diagnostics = &DiagnosticsService::instance();
  // This local pointer keeps the binding alive while run waits, because run itself holds only a
  // weak one.
  auto binding = std::make_shared<DiagnosticsBinding>(host, client, std::move(ports));
  auto running = binding->run();
  co_await running;
}

}  // namespace quatrima
