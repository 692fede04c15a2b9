// Recovery codes put on the clipboard do not stay there: 60 seconds after copying, and when the
// dialog that copied them closes, the clipboard is emptied if it still holds them (something the
// user copied since is left alone).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima::security {

// The desktop clipboard's text.
class TextClipboard {
 public:
  virtual ~TextClipboard() = default;
  virtual void setText(const std::string& text) = 0;
  // What the clipboard holds now; none when it holds no text.
  virtual qtk::Future<std::optional<std::string>> readText() = 0;
  virtual void clear() = 0;
};

inline constexpr std::chrono::seconds kSecretClipboardLifetime{60};

class SecretClipboard {
 public:
  explicit SecretClipboard(std::shared_ptr<TextClipboard> clipboard);
  // Does what release() does.
  ~SecretClipboard();
  SecretClipboard(const SecretClipboard&) = delete;
  SecretClipboard& operator=(const SecretClipboard&) = delete;

  // Puts `text` on the clipboard and clears it after kSecretClipboardLifetime.
  void copy(std::string text);
  // Clears the clipboard now if it still holds the copied text, and forgets (wipes) the copy.
  // Completes when the clipboard was read and, if it was, cleared.
  qtk::Future<void> release();

 private:
  static qtk::Future<void> clearIfStillHeld(std::shared_ptr<TextClipboard> clipboard, std::string copied);

  std::shared_ptr<TextClipboard> clipboard_;
  std::optional<std::string> copied_;
  qtk::Timer expiry_;
};

}  // namespace quatrima::security
