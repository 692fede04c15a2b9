// The brand mark: a circle with the logo (or the animated loader) and, unless only the mark is
// wanted, the "QUATRIMA" wordmark in a cyan-to-violet gradient below it.
#pragma once

#include <filesystem>
#include <memory>

#include <gtkmm/drawingarea.h>

#include "app/ui_logic/image_decoder.h"
#include "toolkit/async/timer.h"

namespace quatrima::ui {

struct LogoOptions {
  bool compact = false;   // 70 px circle instead of 118 px, smaller wordmark
  bool markOnly = false;  // no wordmark
  bool animated = false;  // the loader animation instead of the still logo
  bool splash = false;    // black disc behind the mark, clipped to the circle
};

class QuatrimaLogo : public Gtk::DrawingArea {
 public:
  // `assetsFolder` holds quatrima_logo.png and quatrima_loader.gif.
  QuatrimaLogo(LogoOptions options, const std::filesystem::path& assetsFolder);

  double circleSize() const { return options_.compact ? 70 : 118; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void nextFrame();

  LogoOptions options_;
  PixbufRef image_;
  std::shared_ptr<FrameSource> frames_;
  qtk::Timer ticker_;
};

// Stretches each channel so the loader's dark backdrop becomes pure black on the splash disc:
// out = (in - k) * 255 / (255 - k), k = 7, 9, 19 for red, green, blue; alpha unchanged.
void stretchToSplashBlack(GdkPixbuf* pixbuf);

}  // namespace quatrima::ui
