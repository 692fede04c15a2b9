/*
 * Joins the sign-in view to the client in one loop. Callbacks from the view take a fresh snapshot
 * of the typed text, the auth step functions decide what it allows, and run() performs the
 * decision on the client session. Results come back as client notifications, which followClient
 * copies into facts_. showModel then builds the complete view model from facts_ and the screen's
 * own flags, so a handler that changes a flag has to end by calling it. Answers from the terms and
 * notice dialogs arrive later and may outlive the screen, which is why they test alive_ first.
 */
#include "app/screens/auth/auth_screen.h"

#include "app/screens/auth/logic/sign_in_steps.h"
#include "app/screens/auth/views/auth_view.h"
#include "app/screens/auth/views/privacy_notice_page.h"
#include "app/screens/auth/views/terms_of_use_dialog.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/client/session/session_module.h"
#include "app/services/privacy_notice/privacy_notice.h"
#include "app/services/quatrima_client.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

// What the forms show of the client's state, compared where the state holds it, so a
// notification that changed none of it (a heartbeat) copies nothing.
struct AuthFacts {
  bool signedIn = false;
  bool connected = false;
  std::string status;
  bool registrationCodeRequested = false;
  bool passwordResetRequested = false;
  bool passwordResetCompleted = false;
  bool twoFactorRequired = false;
  std::string twoFactorMethod;
  bool twoFactorEmailAvailable = false;
  std::string twoFactorEmailUnavailableReason;
  std::string twoFactorMaskedEmail;
  bool twoFactorEmailCodeSent = false;
  std::optional<std::string> recoveryCode;

  // Covers the same fields as read(). A field added to read() alone would leave the forms stale
  // until some other field changed. Only the presence of a user counts, so a change inside the
  // signed-in user's data is no difference here.
  bool sameAs(const QuatrimaState& s) const {
    return signedIn == s.user().has_value() && connected == s.connected() && status == s.status() &&
           registrationCodeRequested == s.registrationCodeRequested() &&
           passwordResetRequested == s.passwordResetRequested() &&
           passwordResetCompleted == s.passwordResetCompleted() && twoFactorRequired == s.twoFactorRequired() &&
           twoFactorMethod == s.twoFactorMethod() && twoFactorEmailAvailable == s.twoFactorEmailAvailable() &&
           twoFactorEmailUnavailableReason == s.twoFactorEmailUnavailableReason() &&
           twoFactorMaskedEmail == s.twoFactorMaskedEmail() && twoFactorEmailCodeSent == s.twoFactorEmailCodeSent() &&
           recoveryCode == s.recoveryCode();
  }

  void read(const QuatrimaState& s) {
    signedIn = s.user().has_value();
    connected = s.connected();
    status = s.status();
    registrationCodeRequested = s.registrationCodeRequested();
    passwordResetRequested = s.passwordResetRequested();
    passwordResetCompleted = s.passwordResetCompleted();
    twoFactorRequired = s.twoFactorRequired();
    twoFactorMethod = s.twoFactorMethod();
    twoFactorEmailAvailable = s.twoFactorEmailAvailable();
    twoFactorEmailUnavailableReason = s.twoFactorEmailUnavailableReason();
    twoFactorMaskedEmail = s.twoFactorMaskedEmail();
    twoFactorEmailCodeSent = s.twoFactorEmailCodeSent();
    recoveryCode = s.recoveryCode();
  }
};

class AuthScreen final : public RoutedScreen {
 public:
  // actions() runs while client_ is the only member built. That works because its lambdas merely
  // capture this and touch the other members when they are called.
  explicit AuthScreen(QuatrimaClient& client)
      : client_(client), view_(actions(), bundledAssetPath("")) {
    view_.show();
    facts_.read(client_.state());
    // Taken from the starting state, so a screen built while a user is already signed in does not
    // mistake the next notification for a new sign-in.
    signedIn_ = facts_.signedIn;
    showModel();
    listener_ = client_.listen([this] { followClient(); });
  }

  // Pending dialog callbacks hold their own share of this flag, so they can still read it after
  // the screen is gone.
  ~AuthScreen() override { *alive_ = false; }

  Gtk::Widget& widget() override { return view_; }
  AuthView& view() { return view_; }

 private:
  AuthViewActions actions() {
    AuthViewActions a;
    a.chooseMode = [this](bool registerMode) { chooseMode(registerMode); };
    a.submit = [this] { run(auth::submitStep(form(), now())); };
    a.resendRegistrationCode = [this] { run(auth::requestCodeStep(form(), now())); };
    a.forgotPassword = [this] { openPasswordReset(); };
    // Ticking and unticking both remove the terms error; a later submit without the tick brings it
    // back.
    a.toggleTerms = [this](bool ticked) {
      termsChecked_ = ticked;
      termsError_.reset();
      showModel();
    };
    a.openTerms = [this] { openTerms(); };
    // Ticking records nothing by itself: the notice counts as read only once its page answers with
    // a version. Unticking forgets that version at once.
    a.toggleNotice = [this](bool ticked) {
      if (ticked) {
        openNotice();
        return;
      }
      readNoticeVersion_.clear();
      showModel();
    };
    a.openNotice = [this] { openNotice(); };
    a.requestResetCode = [this] {
      if (auto email = auth::resetRequestFor(view_.typed().email)) client_.session().requestPasswordReset(*email);
    };
    a.confirmReset = [this] {
      const AuthTyped typed = view_.typed();
      // The two calls order their strings differently: the check takes the code before the new
      // password, the session takes the password before the code. A swap would still compile.
      if (auto confirm = auth::resetConfirmFor(typed.email, typed.resetCode, typed.newPassword)) {
        client_.session().confirmPasswordReset(confirm->email, confirm->newPassword, confirm->code);
      }
    };
    a.returnToLogin = [this] { returnToLogin(); };
    a.submitTwoFactor = [this] {
      if (auto code = auth::twoFactorCodeFor(view_.typed().twoFactorCode)) {
        client_.session().confirmTwoFactorLogin(*code);
      }
    };
    a.requestTwoFactorEmail = [this] { client_.session().requestTwoFactorEmailCode(); };
    a.cancelTwoFactor = [this] {
      view_.clearTwoFactorCode();
      client_.session().cancelTwoFactorLogin();
    };
    return a;
  }

  // Time comes from the scheduler, so the age and future-date checks follow its clock.
  static std::chrono::system_clock::time_point now() { return qtk::Scheduler::current().wallNow(); }

  auth::SignInForm form() const {
    const AuthTyped typed = view_.typed();
    auth::SignInForm form;
    form.registerMode = registerMode_;
    // Read from the live state and not from facts_, so the step is decided on what the client
    // holds at the moment of the click.
    form.registrationCodeRequested = client_.state().registrationCodeRequested();
    form.termsChecked = termsChecked_;
    form.readNoticeVersion = readNoticeVersion_;
    form.username = typed.username;
    form.email = typed.email;
    form.password = typed.password;
    form.registrationCode = typed.registrationCode;
    form.birthDate = typed.birthDate;
    return form;
  }

  void run(const auth::SignInStep& step) {
    // Done before the action, because a step may ask for the emptied input and also report a
    // refusal, as a resend without the terms ticked does.
    if (step.clearCode) view_.clearRegistrationCode();
    switch (step.action) {
      case auth::SignInAction::Nothing:
        break;
      case auth::SignInAction::ShowTermsError:
        termsError_ = auth::kTermsRequired;
        break;
      case auth::SignInAction::MarkNoticeMissing:
        noticeMissing_ = true;
        break;
      case auth::SignInAction::RefuseBirthDate:
        // The status line is drawn from facts_.status, so this text gets there through
        // followClient, not through the showModel call below.
        client_.setStatusMessage(step.status);
        break;
      case auth::SignInAction::Login:
        client_.session().login(step.username, step.password);
        break;
      case auth::SignInAction::RequestCode:
        client_.session().requestRegistrationCode(step.username, step.email);
        break;
      case auth::SignInAction::Register:
        // The step carries no notice version, so the screen's own is passed; submitStep has
        // already refused an empty one.
        client_.session().registerAccount(step.username, step.email, step.password, step.code, step.birthDate,
                                          readNoticeVersion_);
        break;
    }
    showModel();
  }

  // Dropping the pending verification brings registration back to its stage before the code.
  // Consents are forgotten as well, so neither mode inherits a tick made in the other.
  void chooseMode(bool registerMode) {
    client_.session().clearRegistrationVerification();
    view_.clearRegistrationCode();
    registerMode_ = registerMode;
    forgetConsents();
    showModel();
  }

  void forgetConsents() {
    termsChecked_ = false;
    termsError_.reset();
    readNoticeVersion_.clear();
    noticeMissing_ = false;
  }

  // Leaves registerMode_ and the consents as they are while the reset form is open. returnToLogin
  // resets them, so someone who came from registration lands on login.
  void openPasswordReset() {
    client_.session().clearRegistrationVerification();
    client_.session().clearPasswordResetState();
    passwordResetMode_ = true;
    showModel();
  }

  void returnToLogin() {
    client_.session().clearPasswordResetState();
    view_.clearResetInputs();
    view_.clearRegistrationCode();
    passwordResetMode_ = false;
    registerMode_ = false;
    forgetConsents();
    showModel();
  }

  void openTerms() {
    auto answer = showTermsOfUseDialog(view_);
    answer.then([this, alive = alive_](const qtk::Future<std::optional<bool>>& done) {
      // The liveness test has to stay first, since everything after it may touch members. An
      // error, a refusal or a dismissal without an answer leaves the tick as it was.
      if (!*alive || done.hasError() || done.get() != std::optional<bool>(true)) return;
      termsChecked_ = true;
      termsError_.reset();
      showModel();
    });
  }

  void openNotice() {
    const std::string origin = client_.httpOrigin();
    // The notice comes from the server's HTTP origin, under the root its socket trusts.
    const std::filesystem::path root = client_.trustedRootPem();
    // The fetch works on copies of the origin and root, so it needs neither the screen nor the
    // client when it runs.
    auto answer = showPrivacyNotice(view_, [origin, root] { return fetchPrivacyNotice(origin, root); }, true);
    // Until the page answers, the box shows what it held.
    showModel();
    answer.then([this, alive = alive_](const qtk::Future<std::optional<std::string>>& done) {
      if (!*alive || done.hasError()) return;
      const std::optional<std::string> version = done.get();
      // An empty version means "not read" everywhere in this class, so storing one would undo an
      // earlier reading. Without a usable answer the old version stays.
      if (!version || version->empty()) return;
      readNoticeVersion_ = *version;
      noticeMissing_ = false;
      showModel();
    });
  }

  // Runs on each client notification and stops early when nothing shown has changed. Otherwise it
  // copies the state, resets the screen on a fresh sign-in and redraws.
  void followClient() {
    const QuatrimaState& state = client_.state();
    if (facts_.sameAs(state)) return;
    facts_.read(state);
    // facts_ already holds the new state here, so signedIn_ supplies the old one. It must be
    // updated after this test, or the change from signed out to signed in would go unseen and the
    // typed password would stay.
    if (facts_.signedIn && !signedIn_) startOver();
    signedIn_ = facts_.signedIn;
    showModel();
  }

  // Signed in: the shell leaves the screen, and it comes back as a new one would, with nothing
  // typed (no password kept in an input) and nothing chosen.
  void startOver() {
    view_.clearAll();
    registerMode_ = false;
    passwordResetMode_ = false;
    forgetConsents();
  }

  void showModel() {
    AuthViewModel model;
    model.form = auth::authFormFor(facts_.twoFactorRequired, passwordResetMode_);
    model.connected = facts_.connected;
    model.status = facts_.status;
    model.statusIsError = auth::isErrorStatus(facts_.status);
    model.stage = auth::signInStageFor(registerMode_, facts_.registrationCodeRequested);
    model.termsChecked = termsChecked_;
    model.termsError = termsError_;
    model.noticeRead = !readNoticeVersion_.empty();
    model.noticeMissing = noticeMissing_;
    // Needs stage and noticeRead from the lines above, so those are set first.
    model.submit = auth::submitButtonFor(model.stage, facts_.connected, termsChecked_, model.noticeRead);
    model.recoveryCode = facts_.recoveryCode;
    model.resetView = auth::resetViewFor(facts_.passwordResetRequested, facts_.passwordResetCompleted);
    model.twoFactor = auth::twoFactorLookFor({facts_.twoFactorMethod, facts_.twoFactorEmailAvailable,
                                              facts_.twoFactorEmailUnavailableReason, facts_.twoFactorMaskedEmail,
                                              facts_.twoFactorEmailCodeSent, facts_.connected});
    if (shown_.changed(model)) view_.present(model);
  }

  QuatrimaClient& client_;
  AuthView view_;
  AuthFacts facts_;
  bool signedIn_ = false;
  bool registerMode_ = false;
  bool passwordResetMode_ = false;
  bool termsChecked_ = false;
  std::optional<std::string> termsError_;
  // Serves both as the ticked state of the notice box and as the version sent on registration;
  // empty means unread.
  std::string readNoticeVersion_;
  bool noticeMissing_ = false;
  ShownValue<AuthViewModel> shown_;
  // Declared after the view and the facts its callback uses, so it is destroyed before them.
  qtk::Subscription listener_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// The screen keeps a reference to the client, which must therefore outlive it; the context itself
// is not kept.
std::unique_ptr<RoutedScreen> makeAuthScreen(const ScreenContext& context) {
  return std::make_unique<AuthScreen>(context.client);
}

// Valid only for a screen from makeAuthScreen, whose widget is an AuthView. The cast is unchecked,
// so another screen gives undefined behaviour.
AuthView& authViewOf(RoutedScreen& screen) { return static_cast<AuthView&>(screen.widget()); }

}  // namespace quatrima
