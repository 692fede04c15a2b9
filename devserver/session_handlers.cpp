// Sign-up, sign-in, resume, sign-out, password reset, heartbeat and ICE refresh.
#include <chrono>
#include <map>
#include <memory>
#include <regex>

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"
#include "devserver/handlers.h"
#include "devserver/secrets.h"
#include "devserver/totp.h"

namespace quatrima::devserver {
namespace {

using json = nlohmann::json;
using json_read::readText;
using Clock = std::chrono::steady_clock;

// Takes a connection from unknown to signed in and back out again, keeping half-finished steps on
// a Desk shared by the handlers that need it. Registration and password reset each take two
// messages: the first leaves a code under the lower-case e-mail, the second must hand it back
// through takeCode before an account is created or changed. Login checks the password, then either
// calls completeSignIn at once or, when the account has an authenticator secret, leaves a
// Challenge for confirmTwoFactorLogin. completeSignIn creates a session, while resume attaches a
// connection to one that exists. Deadlines use the steady clock, so changing the wall clock does
// not move them.
constexpr auto kCodeLifetime = std::chrono::minutes(15);
constexpr auto kChallengeLifetime = std::chrono::minutes(5);
constexpr int kAttemptsPerCode = 5;

// One text for an unknown name and for a wrong password, so the answer does not tell which of the
// two it was.
constexpr const char* kBadCredentials = "Kullanıcı adı veya şifre yanlış.";

struct PendingCode {
  std::string username;  // registration only
  std::string code;
  Clock::time_point expires;
  int attemptsLeft = kAttemptsPerCode;
};

// A sign-in whose password was right and which still owes the authenticator code. It keeps the
// user id and not an Account pointer, so the account is looked up afresh when the code arrives.
struct Challenge {
  std::string userId;
  std::string deviceInfo;
  Clock::time_point expires;
  int attemptsLeft = kAttemptsPerCode;
};

// What sign-up, reset and two-factor sign-in wait for between two messages. Codes are held in
// memory only: a restart asks the user for a new one.
struct Desk {
  std::map<std::string, PendingCode> registrations;  // by e-mail in lower case
  std::map<std::string, PendingCode> resets;         // by e-mail in lower case
  std::map<std::string, Challenge> challenges;       // by challenge id
};

// regex_match must cover the whole name, so "ay" (too short) and "ay se" (a space) both fail. The
// pattern is static because building a regex costs far more than matching with it.
bool validUsername(const std::string& username) {
  static const std::regex pattern("^[a-zA-Z0-9_.]{3,24}$");
  return std::regex_match(username, pattern);
}

bool validEmail(const std::string& email) {
  const std::size_t at = email.find('@');
  return email.size() <= 254 && at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
         email.find_first_of(" \t\r\n") == std::string::npos;
}

// The limits count bytes of UTF-8, so a letter such as "ş" counts as two.
bool validPassword(const std::string& password) { return password.size() >= 8 && password.size() <= 128; }

std::string trimmed(const json& frame, std::string_view key) { return json_read::readTrimmedText(frame, {key}); }

// Wall-clock seconds, unlike the steady Clock above: authenticator codes are computed from Unix
// time, which the user's device has to share with the server.
std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Checks a code against the one pending for `key`; a wrong guess uses up an attempt and the
// last one drops the code, so six digits cannot be walked through.
bool takeCode(std::map<std::string, PendingCode>& pending, const std::string& key, const std::string& code) {
  const auto found = pending.find(key);
  if (found == pending.end()) return false;
  // Expiry is tested before the code is compared, so a late code fails even when it is right. This
  // lookup is also where a stale entry gets dropped.
  if (Clock::now() > found->second.expires) {
    pending.erase(found);
    return false;
  }
  // A match erases the entry, which makes each code good for one use.
  if (sameText(found->second.code, code)) {
    pending.erase(found);
    return true;
  }
  // Starting from 5, wrong guesses leave 4, 3, 2, 1 and then 0, so the fifth erases the entry and
  // a sixth try finds nothing, even with the right code.
  if (--found->second.attemptsLeft <= 0) pending.erase(found);
  return false;
}

// The common end of register, login and confirmTwoFactorLogin. Callers must have proved who the
// user is, since nothing is checked here. Each call adds a further session, so other devices stay
// signed in.
void completeSignIn(Hub& hub, Peer& peer, Account& account, const json& frame) {
  Session session;
  session.id = newUuid();
  session.token = newToken();
  session.deviceInfo = readText(frame, {"deviceInfo"});
  session.createdAt = nowIso();
  session.lastSeen = session.createdAt;
  account.sessions.push_back(session);
  hub.changed();
  peer.appVersion = readText(frame, {"appVersion"});
  peer.platform = readText(frame, {"platform"});
  // The reply with the token goes out before hub.signIn, so the client has it before anything the
  // sign-in itself sets off.
  hub.send(peer, {{"type", "authSuccess"}, {"token", session.token}, {"user", hub.ownUser(account)}});
  hub.signIn(peer, account.id, session.id);
}

// Stands in for completeSignIn when a second step is due: no session or token exists yet, only a
// challenge id. The device text is kept because the confirming message is not relied on to repeat
// it.
void startTwoFactor(Hub& hub, Desk& desk, Peer& peer, const Account& account, const json& frame) {
  const std::string challengeId = newUuid();
  desk.challenges[challengeId] = Challenge{account.id, readText(frame, {"deviceInfo"}), Clock::now() + kChallengeLifetime};
  hub.send(peer, {{"type", "twoFactorRequired"},
                  {"challengeId", challengeId},
                  {"method", "authenticator"},
                  {"emailAvailable", false},
                  {"emailUnavailableReason", "Bu sunucu e-posta gönderemiyor; doğrulama uygulamasındaki kodu girin."}});
}

}  // namespace

// Tells a new connection what this server can do, before it signs in. The empty values are spelled
// json::object() and json::array() so that they reach the client as {} and [] and not as null.
nlohmann::json welcomeFrame(const Peer& peer, const ServerLimits& limits) {
  return {{"type", "welcome"},
          {"capabilities",
           {{"reliableMessages", true},
            {"pushNotifications", true},
            {"fcmConfigured", false},
            {"roomArchive", true},
            {"heartbeat", true},
            {"iceRefresh", true},
            {"screenSubscriptions", true},
            {"screenDeliveryPeers", true},
            {"profileGifMaxBytes", limits.profileGifMaxBytes}}},
          {"serverVersion", "quatrima-devserver"},
          {"privacyNoticeVersion", limits.privacyNoticeVersion},
          {"updatePolicy", json::object()},
          {"clientId", peer.clientId},
          {"iceServers", json::array()}};
}

void addSessionHandlers(Hub& hub, const ServerLimits&) {
  // Held by shared_ptr and copied into the handlers, because they run long after this function has
  // returned. The hub is captured by reference and has to outlive them.
  auto desk = std::make_shared<Desk>();
  using Access = Hub::Access;

  hub.on("requestRegistrationCode", Access::Anyone, [&hub, desk](Peer& peer, const json& frame) {
    const std::string username = trimmed(frame, "username");
    const std::string email = trimmed(frame, "email");
    if (!validUsername(username)) {
      hub.error(peer, "invalid_username", "Kullanıcı adı 3-24 karakter olmalı; harf, rakam, _ ve . kullanılabilir.");
      return;
    }
    if (!validEmail(email)) {
      hub.error(peer, "invalid_email", "Geçerli bir e-posta adresi girin.");
      return;
    }
    if (hub.state().accountByUsername(username) != nullptr) {
      hub.error(peer, "username_taken", "Bu kullanıcı adı zaten kullanılıyor.");
      return;
    }
    if (hub.state().accountByEmail(email) != nullptr) {
      hub.error(peer, "email_taken", "Bu e-posta adresiyle zaten bir hesap var.");
      return;
    }
    const std::string code = newDigitCode(6);
    // Asking again for the same address replaces the earlier code. The username is stored with it
    // in lower case, so register can insist on the name the code was requested for while ignoring
    // its letter case.
    desk->registrations[asciiLower(email)] = PendingCode{asciiLower(username), code, Clock::now() + kCodeLifetime};
    hub.issueCode({"registration", email, code});
    hub.send(peer, {{"type", "registrationCodeSent"},
                    {"message", "Doğrulama kodu gönderildi (geliştirme sunucusu: kod sunucu konsolunda)."}});
  });

  hub.on("register", Access::Anyone, [&hub, desk](Peer& peer, const json& frame) {
    const std::string username = trimmed(frame, "username");
    const std::string email = trimmed(frame, "email");
    const std::string password = readText(frame, {"password"});
    if (!validUsername(username) || !validEmail(email)) {
      hub.error(peer, "invalid_arguments", "Kullanıcı adı ya da e-posta geçersiz.");
      return;
    }
    // Checked before takeCode, so a password of the wrong length does not use up the code.
    if (!validPassword(password)) {
      hub.error(peer, "weak_password", "Şifre en az 8, en fazla 128 karakter olmalı.");
      return;
    }
    const auto pending = desk->registrations.find(asciiLower(email));
    // The order matters: with no entry or another username the condition ends early, and takeCode,
    // which spends an attempt or the code itself, is not reached.
    if (pending == desk->registrations.end() || pending->second.username != asciiLower(username) ||
        !takeCode(desk->registrations, asciiLower(email), trimmed(frame, "verificationCode"))) {
      hub.error(peer, "invalid_verification_code", "Doğrulama kodu yanlış ya da süresi dolmuş.");
      return;
    }
    // Both were free when the code was requested, but may have been taken since. If two people
    // request the same username with different e-mails, both get a code; the first to register
    // wins and the second is turned away here.
    if (hub.state().accountByUsername(username) != nullptr || hub.state().accountByEmail(email) != nullptr) {
      hub.error(peer, "username_taken", "Bu kullanıcı adı zaten kullanılıyor.");
      return;
    }
    Account account;
    account.id = newUuid();
    account.username = username;
    account.email = email;
    account.displayName = username;
    account.passwordHash = hashPassword(password);
    account.privacyNoticeAcknowledged = readText(frame, {"privacyNoticeVersion"});
    // Copied out because the account is moved into the map on the next line. No hub.changed() is
    // needed here: completeSignIn calls it once the first session has been added.
    const std::string id = account.id;
    hub.state().accounts[id] = std::move(account);
    hub.print("+ yeni hesap: " + username);
    completeSignIn(hub, peer, hub.state().accounts[id], frame);
  });

  hub.on("login", Access::Anyone, [&hub, desk](Peer& peer, const json& frame) {
    const std::string name = trimmed(frame, "username");
    Account* account = hub.state().accountByUsername(name);
    // The username field may also hold an e-mail address; a username match is tried first.
    if (account == nullptr) account = hub.state().accountByEmail(name);
    const std::string password = readText(frame, {"password"});
    if (account == nullptr || !passwordMatches(password, account->passwordHash)) {
      hub.error(peer, "invalid_credentials", kBadCredentials);
      return;
    }
    if (!account->totpSecret.empty()) {
      startTwoFactor(hub, *desk, peer, *account, frame);
      return;
    }
    completeSignIn(hub, peer, *account, frame);
  });

  hub.on("confirmTwoFactorLogin", Access::Anyone, [&hub, desk](Peer& peer, const json& frame) {
    const auto found = desk->challenges.find(readText(frame, {"challengeId"}));
    // An unknown challenge and an expired one get the same answer, and the expired one is removed
    // on the way.
    if (found == desk->challenges.end() || Clock::now() > found->second.expires) {
      if (found != desk->challenges.end()) desk->challenges.erase(found);
      hub.error(peer, "two_factor_expired", "Doğrulama süresi doldu. Yeniden giriş yapın.");
      return;
    }
    Account* account = hub.state().accountById(found->second.userId);
    // Between the two steps the account may have gone or two-factor sign-in may have been switched
    // off. The challenge then has nothing to check against, so the user starts again with the
    // password.
    if (account == nullptr || account->totpSecret.empty()) {
      desk->challenges.erase(found);
      hub.error(peer, "two_factor_expired", "Doğrulama süresi doldu. Yeniden giriş yapın.");
      return;
    }
    if (!totpAccepts(account->totpSecret, trimmed(frame, "code"), unixNow())) {
      // The fifth wrong code removes the challenge. That reply still says the code was wrong; the
      // next try is told the challenge expired, and the password is needed again.
      if (--found->second.attemptsLeft <= 0) desk->challenges.erase(found);
      hub.error(peer, "invalid_two_factor_code", "Doğrulama kodu yanlış.");
      return;
    }
    // completeSignIn reads its details from a frame, so it gets a copy of this one with the device
    // text from the login step put in. appVersion and platform come from the confirming message.
    // The text has to be read before the challenge is erased.
    json signIn = frame;
    signIn["deviceInfo"] = found->second.deviceInfo;
    desk->challenges.erase(found);
    completeSignIn(hub, peer, *account, signIn);
  });

  hub.on("requestTwoFactorEmailCode", Access::Anyone, [&hub](Peer& peer, const json&) {
    hub.error(peer, "smtp_unavailable", "Bu sunucu e-posta gönderemiyor; doğrulama uygulamasındaki kodu girin.");
  });

  hub.on("resume", Access::Anyone, [&hub](Peer& peer, const json& frame) {
    const auto [account, session] = hub.state().sessionByToken(readText(frame, {"token"}));
    if (account == nullptr) {
      hub.error(peer, "session_expired", "Oturumunuzun süresi doldu. Lütfen yeniden giriş yapın.");
      return;
    }
    // The session keeps its id and token; only its last use and, when the client sends one, its
    // device text are updated. An empty device text leaves the old one in place.
    session->lastSeen = nowIso();
    const std::string deviceInfo = readText(frame, {"deviceInfo"});
    if (!deviceInfo.empty()) session->deviceInfo = deviceInfo;
    hub.changed();
    peer.appVersion = readText(frame, {"appVersion"});
    peer.platform = readText(frame, {"platform"});
    hub.send(peer, {{"type", "authSuccess"}, {"token", session->token}, {"user", hub.ownUser(*account)}});
    hub.signIn(peer, account->id, session->id);
  });

  hub.on("logout", Access::SignedIn, [&hub](Peer& peer, const json&) {
    // The connection's own session ends, whatever token the message names: a client can only
    // end the session it signed in with.
    Account& account = hub.account(peer);
    // Done before hub.signOut, while the peer still carries the session id that the comparison
    // needs.
    std::erase_if(account.sessions, [&peer](const Session& session) { return session.id == peer.sessionId; });
    hub.changed();
    hub.signOut(peer);
    hub.send(peer, {{"type", "loggedOut"}});
  });

  hub.on("requestPasswordReset", Access::Anyone, [&hub, desk](Peer& peer, const json& frame) {
    const std::string email = trimmed(frame, "email");
    // The answer is the same whether or not the address has an account.
    if (const Account* account = hub.state().accountByEmail(email)) {
      const std::string code = newDigitCode(6);
      // Keyed by the account's own address in lower case, the form confirmPasswordReset looks up.
      // The username stays empty, since a reset is tied to the e-mail alone.
      desk->resets[asciiLower(account->email)] = PendingCode{{}, code, Clock::now() + kCodeLifetime};
      hub.issueCode({"passwordReset", account->email, code});
    }
    hub.send(peer, {{"type", "passwordResetRequested"},
                    {"message", "Bu e-posta kayıtlıysa sıfırlama kodu gönderildi (geliştirme sunucusu: kod sunucu konsolunda)."}});
  });

  hub.on("confirmPasswordReset", Access::Anyone, [&hub, desk](Peer& peer, const json& frame) {
    const std::string email = asciiLower(trimmed(frame, "email"));
    const std::string password = readText(frame, {"newPassword"});
    // As in register, the password is judged first, so a refused one leaves the reset code usable
    // for another try.
    if (!validPassword(password)) {
      hub.error(peer, "weak_password", "Şifre en az 8, en fazla 128 karakter olmalı.");
      return;
    }
    Account* account = hub.state().accountByEmail(email);
    if (account == nullptr || !takeCode(desk->resets, email, trimmed(frame, "resetCode"))) {
      hub.error(peer, "invalid_reset_code", "Sıfırlama kodu yanlış ya da süresi dolmuş.");
      return;
    }
    account->passwordHash = hashPassword(password);
    // A new password ends every session signed in with the old one.
    account->sessions.clear();
    hub.changed();
    // Clearing the sessions stops old tokens from resuming; connections already open have to be
    // signed out one by one. The authenticator secret is left alone, so the next login still asks
    // for its code if two-factor sign-in is on.
    for (Peer* signedIn : hub.peersOfUser(account->id)) {
      hub.signOut(*signedIn);
      hub.send(*signedIn, {{"type", "sessionRevoked"}, {"message", "Şifreniz değiştirildi. Yeniden giriş yapın."}});
    }
    hub.send(peer, {{"type", "passwordResetSuccess"}});
  });

  // Open to anyone, so a connection can be kept alive before it has signed in.
  hub.on("heartbeat", Access::Anyone, [&hub](Peer& peer, const json&) { hub.send(peer, {{"type", "heartbeatAck"}}); });

  hub.on("refreshIceServers", Access::Anyone, [&hub](Peer& peer, const json&) {
    // Loopback needs no relay; the list stays empty and is good for an hour.
    const auto expires = std::chrono::system_clock::now() + std::chrono::hours(1);
    // expiresAt is in Unix milliseconds, so it lies 3,600,000 ahead of the server's present time.
    hub.send(peer, {{"type", "iceServers"},
                    {"iceServers", json::array()},
                    {"expiresAt", std::chrono::duration_cast<std::chrono::milliseconds>(expires.time_since_epoch()).count()}});
  });
}

}  // namespace quatrima::devserver
