/*
 * Shows a short series of pages in a dialog over the host and records that it was shown.
 * OnboardingCard holds the current page index; its buttons go through showPage(), which swaps the
 * texts and starts the dot motion and the icon cross-fade. On the last page the next button pops
 * the dialog route, after which storeCompletion() sets the flag and flushes it. Nothing here reads
 * the flag, so whether to show the dialog is the caller's decision.
 */
#include "app/screens/auth/views/onboarding_dialog.h"

#include <cairomm/context.h>
#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <array>
#include <cmath>

#include "app/screens/auth/views/account_view_styles.h"
#include "app/components/kit_animation.h"
#include "app/components/quatrima_dialog.h"
#include "app/components/theme.h"
#include "app/platform/preference_store.h"
#include "app/ui_logic/kit_geometry.h"

namespace quatrima {
namespace {

constexpr const char* kCompletedKey = "quatrima_onboarding_v1_completed";
constexpr std::chrono::milliseconds kIconFade{220};
constexpr std::chrono::milliseconds kDotMotion{180};
constexpr int kContentWidth = 470;
constexpr ui::Argb kAccent = 0xFF55E7FF;
constexpr ui::Argb kDotIdle = 0xFF2B4560;

struct OnboardingPage {
  const char* icon;
  const char* title;
  const char* body;
};

// The page count drives the last-page test and the number of dots, but the width requested in
// PageDots is written for three pages: a fourth would need 24 + 3 * (7 + 8) = 69 px instead of 54.
const std::array<OnboardingPage, 3> kPages = {{
    {"chat-message-new-symbolic", "Odalar ve sohbet",
     "Ana sayfadan kayıtlı odalarınıza dönün, kanalları seçin ve mesajlaşın. Oda değiştirmek mevcut ses "
     "bağlantınızı yalnızca başka bir sese katıldığınızda değiştirir."},
    {"audio-x-generic-symbolic", "Sesinizi hazırlayın",
     "Ayarlar bölümünden mikrofon ve kulaklığı seçebilir, gürültü engellemeyi ve tuş atamalarını "
     "düzenleyebilirsiniz. Gerçek Kullanım Testi bağlantıyı ve aygıtları tek ekranda kontrol eder."},
    {"video-joined-displays-symbolic", "Paylaşın ve birlikte kullanın",
     "Ses kanalındayken kamera, ekran paylaşımı, ortak dinleme ve Ses Sahnesi araçlarını kullanabilirsiniz. "
     "Profil menülerinden arkadaş, dosya ve uzaktan yardım özelliklerine erişebilirsiniz."},
}};

// The page dots: the current one 24 px wide in the accent colour, the others 7 px; 7 px high,
// 8 px apart. A change of page moves width and colour over 180 ms.
class PageDots : public Gtk::DrawingArea {
 public:
  PageDots() {
    // One wide dot and two narrow ones with their gaps: 24 + 2 * 15 = 54 px. This also holds
    // during a motion, as one dot gains what the other loses.
    set_size_request(24 + 2 * (7 + 8), 7);
    set_halign(Gtk::ALIGN_CENTER);
  }

  // Moves from the last selected page to `index`. current_ changes at once, so the next select()
  // starts from this page even if the motion has not finished.
  void select(int index) {
    from_ = current_;
    target_ = index;
    motion_.start(kDotMotion, [this](double t) {
      progress_ = ui::easeOutCubic(t);
      queue_draw();
    });
    current_ = index;
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    double x = 0;
    for (int i = 0; i < static_cast<int>(kPages.size()); ++i) {
      // How far this dot is selected, from 0 to 1. Halfway, at 0.5, the old and the new dot are
      // both 7 + 17 * 0.5 = 15.5 px wide while the third stays at 7. The target is tested first,
      // so before any select(), with both indices 0 and progress_ 1, the first dot is drawn at
      // full width.
      const double selected = i == target_ ? progress_ : (i == from_ ? 1 - progress_ : 0);
      const double width = 7 + (24 - 7) * selected;
      // Blends one colour channel, picked by its bit position: red runs from 0x2B (43) to 0x55
      // (85), so it is 64 / 255 halfway.
      const auto mix = [selected](int shift) {
        const double a = (kDotIdle >> shift) & 0xFF;
        const double b = (kAccent >> shift) & 0xFF;
        return (a + (b - a) * selected) / 255.0;
      };
      cr->set_source_rgb(mix(16), mix(8), mix(0));
      const double r = 3.5;
      cr->begin_new_sub_path();
      // Two half circles of radius 3.5, half the height, joined by straight edges; at 7 px width
      // they meet as a full circle.
      cr->arc(x + width - r, r, r, -M_PI / 2, M_PI / 2);
      cr->arc(x + r, r, r, M_PI / 2, 3 * M_PI / 2);
      cr->close_path();
      cr->fill();
      x += width + 8;
    }
    return true;
  }

 private:
  int current_ = 0;
  int from_ = 0;
  int target_ = 0;
  double progress_ = 1;
  ui::KitAnimation motion_;
};

// The dialog's content; it lives as long as the dialog's widgets (managed by the layer).
class OnboardingCard : public Gtk::Box {
 public:
  explicit OnboardingCard(std::shared_ptr<ui::DialogRoute<bool>> route)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14), route_(std::move(route)) {
    get_style_context()->add_class("q-dialog-card");
    set_name("quatrima-onboarding");
    installAccountViewStyles(*this);
    set_border_width(22);

    // The icon circle: the outgoing and the incoming icon on top of each other while they fade.
    circle_.set_size_request(68, 68);
    circle_.set_halign(Gtk::ALIGN_CENTER);
    circle_.signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>& cr) {
          const double size = circle_.get_allocated_width();
          ui::setSourceArgb(cr, 0xFF0C3440);
          cr->arc(size / 2, size / 2, size / 2, 0, 2 * M_PI);
          cr->fill();
          // False lets the overlay's own drawing follow, which puts the icons over the circle. The
          // handler is connected to run before it, or the circle would cover them.
          return false;
        },
        false);
    for (Gtk::Image* icon : {&icon_, &oldIcon_}) {
      icon->set_pixel_size(34);
      icon->get_style_context()->add_class("q-onboarding-icon");
    }
    circle_.add(icon_);
    circle_.add_overlay(oldIcon_);
    pack_start(circle_, false, false);

    title_.get_style_context()->add_class("q-dialog-title");
    title_.set_justify(Gtk::JUSTIFY_CENTER);
    pack_start(title_, false, false);

    body_.set_line_wrap(true);
    body_.set_justify(Gtk::JUSTIFY_CENTER);
    body_.set_size_request(kContentWidth, -1);
    // Holds the natural width down, so that the 470 px request decides where the text wraps.
    body_.set_max_width_chars(1);
    body_.get_style_context()->add_class("q-onboarding-body");
    pack_start(body_, false, false);

    pack_start(dots_, false, false);

    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    actions->set_halign(Gtk::ALIGN_END);
    back_.set_label(onboarding_text::kBack);
    back_.set_name("onboarding-back");
    back_.set_relief(Gtk::RELIEF_NONE);
    // Keeps show_all_children() from revealing the button; showPage() alone decides when it is
    // visible.
    back_.set_no_show_all(true);
    back_.signal_clicked().connect([this] { showPage(page_ - 1); });
    next_.set_name("onboarding-next");
    next_.get_style_context()->add_class("q-filled");
    next_.set_always_show_image(true);
    next_.set_image_position(Gtk::POS_RIGHT);
    next_.signal_clicked().connect([this] {
      if (page_ + 1 < static_cast<int>(kPages.size())) {
        showPage(page_ + 1);
      } else {
        route_->pop(true);
      }
    });
    actions->pack_start(back_, false, false);
    actions->pack_start(next_, false, false);
    pack_start(*actions, false, false);
    show_all_children();
    showPage(0);
  }

 private:
  void showPage(int index) {
    if (index < 0 || index >= static_cast<int>(kPages.size())) return;
    // Only the constructor's call finds page_ at -1: there is no earlier icon to fade out, and the
    // dots already start at page 0.
    const bool first = page_ < 0;
    const int previous = page_;
    page_ = index;
    const OnboardingPage& page = kPages[static_cast<std::size_t>(index)];
    title_.set_text(page.title);
    body_.set_markup(std::string("<span line_height=\"1.45\">") + Glib::Markup::escape_text(page.body) + "</span>");
    back_.set_visible(index > 0);
    const bool last = index + 1 == static_cast<int>(kPages.size());
    next_.set_label(last ? onboarding_text::kStart : onboarding_text::kNext);
    next_.set_image_from_icon_name(last ? "object-select-symbolic" : "go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    icon_.set_from_icon_name(page.icon, Gtk::ICON_SIZE_DIALOG);
    // A pixel size takes precedence over the named icon size given above.
    icon_.set_pixel_size(34);
    if (first) {
      oldIcon_.hide();
      return;
    }
    dots_.select(index);
    oldIcon_.set_from_icon_name(kPages[static_cast<std::size_t>(previous)].icon, Gtk::ICON_SIZE_DIALOG);
    oldIcon_.set_pixel_size(34);
    oldIcon_.show();
    iconFade_.start(
        kIconFade,
        [this](double t) {
          icon_.set_opacity(t);
          oldIcon_.set_opacity(1 - t);
        },
        [this] { oldIcon_.hide(); });
  }

  std::shared_ptr<ui::DialogRoute<bool>> route_;
  int page_ = -1;
  Gtk::Overlay circle_;
  Gtk::Image icon_;
  Gtk::Image oldIcon_;
  Gtk::Label title_;
  Gtk::Label body_;
  PageDots dots_;
  Gtk::Button back_;
  Gtk::Button next_;
  // Declared after the images its callbacks use, so it is destroyed before them.
  ui::KitAnimation iconFade_;
};

// Takes its arguments by value because it goes on after showQuatrimaOnboarding() has returned; its
// share of `preferences` keeps the store alive until the flush ends. A failed dialog or flush is
// caught here and does not reach the waiting caller.
qtk::Future<void> storeCompletion(qtk::Future<std::optional<bool>> closed,
                                  std::shared_ptr<platform::PreferenceStore> preferences) {
  try {
    auto closing = closed;
    co_await closing;
  } catch (...) {
    // However the dialog ended, the introduction is not shown again.
  }
  preferences->set(kCompletedKey, true);
  auto stored = preferences->flush();
  try {
    co_await stored;
  } catch (...) {
    // The flag stays set in memory for this run; the next save writes it.
  }
}

}  // namespace

qtk::Future<void> showQuatrimaOnboarding(Gtk::Overlay& host, std::shared_ptr<platform::PreferenceStore> preferences) {
  ui::DialogOptions options;
  options.barrierDismissible = false;
  auto closed = ui::showQuatrimaDialog<bool>(
      host,
      [](std::shared_ptr<ui::DialogRoute<bool>> route) -> Gtk::Widget* {
        return Gtk::make_managed<OnboardingCard>(std::move(route));
      },
      options);
  return storeCompletion(std::move(closed), std::move(preferences));
}

}  // namespace quatrima
