// The authenticator's QR code: black square modules on white inside a white box with rounded
// corners, drawn with cairo from the code's modules, so it stays sharp at any scale.
#pragma once

#include <optional>
#include <string>

#include <gtkmm/drawingarea.h>

#include "app/screens/security/logic/qr_modules.h"

namespace quatrima::security {

inline constexpr int kQrCodeSize = 190;
inline constexpr int kQrBoxMargin = 10;
inline constexpr double kQrBoxRadius = 16;

class QrCodeView : public Gtk::DrawingArea {
 public:
  QrCodeView();
  // Redraws only when the text changed.
  void setText(const std::string& text);
  const std::string& text() const { return text_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::string text_;
  std::optional<QrModules> modules_;
};

}  // namespace quatrima::security
