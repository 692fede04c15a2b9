/*
 * Shows the account security dialog and keeps it in step with the client. Opening sends three
 * requests, then a binding subscribes to the client and puts up the view. Data flows one way: a
 * notification calls refresh(), which gathers the facts from the client and hands them to the view
 * if they differ from the last ones. User actions go the other way, through callbacks into the
 * session module, and their results come back as notifications. viewGone() ends it all by dropping
 * the view, the subscription and the copied codes.
 */
#include "app/screens/security/account_security_screen.h"

#include "app/components/quatrima_dialog.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/screens/security/logic/account_security_rules.h"
#include "app/screens/security/logic/two_factor_rules.h"
#include "app/screens/security/views/account_security_view.h"
#include "app/screens/security/views/gtk_text_clipboard.h"
#include "app/screens/security/views/security_dialogs.h"
#include "app/screens/shell/views/snack_bar.h"
#include "app/services/client/session/session_module.h"
#include "app/services/e2e/secret_bytes.h"
#include "app/services/quatrima_client.h"

namespace quatrima {
namespace {

using namespace security;

constexpr std::chrono::seconds kCopiedSnackTime{4};

// Copies the two-factor part of the client's state into plain values, so the view needs no access
// to the client and two readings can be compared.
TwoFactorFacts twoFactorFacts(const QuatrimaState& state) {
  TwoFactorFacts facts;
  facts.enabled = state.twoFactorEnabled();
  facts.method = state.twoFactorMethod();
  facts.accountEmailAvailable = state.twoFactorAccountEmailAvailable();
  facts.maskedEmail = state.twoFactorAccountMaskedEmail();
  facts.emailCodePurpose = state.twoFactorAccountEmailCodePurpose();
  facts.remainingRecoveryCodes = state.twoFactorRemainingRecoveryCodes();
  facts.setupSecret = state.twoFactorSetupSecret();
  facts.setupUri = state.twoFactorSetupUri();
  for (const auto& code : state.twoFactorRecoveryCodes()) facts.recoveryCodes.push_back(code);
  return facts;
}

// What the dialog shows, read from the client at every notification.
struct SecurityFacts {
  std::string status;
  std::vector<SessionCard> sessions;
  std::optional<MutedCard> muted;
  std::vector<WarningCard> warnings;
  TwoFactorFacts twoFactor;
  // Compares member by member, so a field added to this struct takes part in the change test
  // without further code.
  bool operator==(const SecurityFacts&) const = default;
};

class AccountSecurityBinding : public std::enable_shared_from_this<AccountSecurityBinding> {
 public:
  AccountSecurityBinding(Gtk::Overlay& host, QuatrimaClient& client, std::shared_ptr<TextClipboard> clipboard)
      : host_(host), client_(client), clipboard_(std::move(clipboard)) {}

  qtk::Future<void> run() {
    // The subscription is a member of the binding; a strong pointer in its callback would form a
    // cycle and keep the binding alive until the subscription is cancelled.
    const std::weak_ptr<AccountSecurityBinding> weak = weak_from_this();
    // A notification that comes before the view is built does nothing, since refresh() returns
    // while view_ is null.
    subscription_ = client_.listen([weak] {
      if (auto self = weak.lock()) self->refresh();
    });
    auto shown = ui::showQuatrimaDialog<bool>(host_, [this, weak](std::shared_ptr<ui::DialogRoute<bool>> route) {
      view_ = Gtk::make_managed<AccountSecurityView>(actions(weak, route));
      // The window may take the view down without closing the dialog: stop listening then.
      view_->keep(std::shared_ptr<void>(nullptr, [weak](void*) {
        if (auto self = weak.lock()) self->viewGone();
      }));
      // Fills the new view at once from what the client already holds, without waiting for a
      // notification.
      refresh();
      return view_;
    });
    auto closed = co_await shown;
    (void)closed;
    // The view goes with the dialog's exit motion; nothing touches it from here on.
    viewGone();
  }

 private:
  // Codes copied from the dialog leave the clipboard when it closes, however it closes.
  void viewGone() {
    // Can run twice, once from the view's deleter and once when run() resumes, so whatever is
    // added here must stand a second call.
    view_ = nullptr;
    subscription_.cancel();
    auto releasing = clipboard_.release();
    (void)releasing;
  }

  AccountSecurityActions actions(const std::weak_ptr<AccountSecurityBinding>& weak,
                                 const std::shared_ptr<ui::DialogRoute<bool>>& route) {
    AccountSecurityActions actions;
    actions.close = [route] { route->pop(); };
    // A session id revokes that one session; no id means all the others.
    actions.revoke = [weak](std::optional<std::string> sessionId) {
      if (auto self = weak.lock()) {
        auto asking = self->revoke(std::move(sessionId));
        (void)asking;
      }
    };
    // The callbacks below capture the session module by reference, so the client has to outlive
    // the view.
    SessionModule& session = client_.session();
    TwoFactorActions& twoFactor = actions.twoFactor;
    // The two-factor inputs are sent as typed; the client trims the code.
    twoFactor.chooseAuthenticator = [&session](const std::string& password) { session.beginTwoFactorSetup(password); };
    twoFactor.chooseEmail = [&session](const std::string& password) {
      session.requestTwoFactorAccountEmailCode(password, "enable");
    };
    twoFactor.cancelSetup = [&session] { session.clearTwoFactorSetup(); };
    twoFactor.confirmSetup = [&session](const std::string& password, const std::string& code) {
      session.confirmTwoFactorSetup(password, code);
    };
    twoFactor.enableEmail = [&session](const std::string& password, const std::string& code) {
      session.enableEmailTwoFactor(password, code);
    };
    twoFactor.sendDisableCode = [&session](const std::string& password) {
      session.requestTwoFactorAccountEmailCode(password, "disable");
    };
    twoFactor.disable = [&session](const std::string& password, const std::string& code) {
      session.disableTwoFactor(password, code);
    };
    // Refused once the view is gone: viewGone() has released the clipboard by then, and codes
    // copied later would miss that cleanup.
    twoFactor.copyCodes = [weak](const std::string& codes) {
      auto self = weak.lock();
      if (!self || self->view_ == nullptr) return;
      self->clipboard_.copy(codes);
      showSnackBar(self->host_, "Kurtarma kodları kopyalandı.", kCopiedSnackTime);
    };
    twoFactor.codesSaved = [&session] { session.clearTwoFactorRecoveryCodes(); };
    return actions;
  }

  qtk::Future<void> revoke(std::optional<std::string> sessionId) {
    // The password question may stay open longer than the security dialog; this keeps the binding
    // and its client reference usable until the answer comes.
    const std::shared_ptr<AccountSecurityBinding> keep = shared_from_this();
    auto asking = askPasswordToRevoke(host_, revokeQuestionTitle(sessionId.has_value()));
    std::optional<std::string> password = co_await asking;
    // A cancelled question gives no password and an empty one is not sent. The client is checked
    // after the wait because it may have been disposed in the meantime.
    if (password && shouldSendRevocation(true, *password) && !client_.disposed()) {
      if (sessionId) {
        client_.session().revokeAccountSession(*sessionId, *password);
      } else {
        client_.session().revokeOtherSessions(*password);
      }
    }
    // Wiped whether or not it was sent, and only after the calls above have read it.
    if (password) crypto::cleanse(*password);
  }

  void refresh() {
    if (view_ == nullptr) return;
    const SessionModule& session = client_.session();
    SecurityFacts facts;
    facts.status = client_.state().status();
    facts.sessions = sessionCards(session.accountSessions());
    facts.muted = mutedCard(session.communicationMuted(), session.communicationMutedReason(),
                            session.communicationMutedUntil());
    facts.warnings = warningCards(session.accountWarnings());
    facts.twoFactor = twoFactorFacts(client_.state());
    // The facts are compared as a whole: if only the status changed, the sessions, safety and
    // two-factor parts are set again too.
    if (!shown_.changed(facts)) return;
    view_->setStatus(facts.status);
    view_->setSessions(facts.sessions);
    view_->setSafety(facts.muted, facts.warnings);
    view_->twoFactor().show(facts.twoFactor);
  }

  Gtk::Overlay& host_;
  QuatrimaClient& client_;
  SecretClipboard clipboard_;
  AccountSecurityView* view_ = nullptr;
  qtk::Subscription subscription_;
  ShownValue<SecurityFacts> shown_;
};

}  // namespace

qtk::Future<void> openAccountSecurityDialog(Gtk::Overlay& host, QuatrimaClient& client,
                                            std::shared_ptr<security::TextClipboard> clipboard) {
  // Sent before the binding subscribes. An early answer is not lost, because the first refresh()
  // reads the client's current state and not the notification.
  client.session().requestAccountSafety();
  client.session().requestAccountSessions();
  client.session().requestTwoFactorStatus();
  auto binding = std::make_shared<AccountSecurityBinding>(host, client,
                                                          clipboard ? std::move(clipboard) : desktopTextClipboard());
  auto running = binding->run();
  co_await running;
}

}  // namespace quatrima
