#include "app/screens/security/logic/secret_clipboard.h"

#include "app/services/e2e/secret_bytes.h"

namespace quatrima::security {

SecretClipboard::SecretClipboard(std::shared_ptr<TextClipboard> clipboard) : clipboard_(std::move(clipboard)) {}

SecretClipboard::~SecretClipboard() {
  auto releasing = release();
  (void)releasing;
}

void SecretClipboard::copy(std::string text) {
  if (copied_) crypto::cleanse(*copied_);
  clipboard_->setText(text);
  // The caller's text is kept only here, until release() wipes it.
  copied_ = std::move(text);
  expiry_ = qtk::Timer::oneShot(kSecretClipboardLifetime, [this] {
    auto releasing = release();
    (void)releasing;
  });
}

qtk::Future<void> SecretClipboard::release() {
  expiry_.cancel();
  if (!copied_) return qtk::Future<void>::ready();
  // A copy, then the held text wiped: a moved short text would leave its bytes behind.
  std::string copied = *copied_;
  crypto::cleanse(*copied_);
  copied_.reset();
  return clearIfStillHeld(clipboard_, std::move(copied));
}

qtk::Future<void> SecretClipboard::clearIfStillHeld(std::shared_ptr<TextClipboard> clipboard, std::string copied) {
  std::optional<std::string> now;
  try {
    auto reading = clipboard->readText();
    now = co_await reading;
  } catch (const std::exception&) {
    now.reset();  // unreadable: nothing is cleared on a guess
  }
  if (now && *now == copied) clipboard->clear();
  if (now) crypto::cleanse(*now);
  crypto::cleanse(copied);
}

}  // namespace quatrima::security
