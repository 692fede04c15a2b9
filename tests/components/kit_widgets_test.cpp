// Every kit component in a real window under Xvfb: what the user can do with them, and a
// gallery of all of them in both themes at the readable text scale, kept as screenshots in
// the build folder (test-artifacts/) for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtkmm.h>

#include "app/components/app_activity_badge.h"
#include "app/components/avatar_motion_dialog.h"
#include "app/components/chat_background.h"
#include "app/components/connect_command_actions.h"
#include "app/components/connection_lost_overlay.h"
#include "app/components/cross_fade_label.h"
#include "app/components/deferred_child.h"
#include "app/components/glass_card.h"
#include "app/components/growing_composer.h"
#include "app/components/linkified_text.h"
#include "app/components/password_field.h"
#include "app/components/quatrima_dialog.h"
#include "app/components/quatrima_logo.h"
#include "app/components/quatrima_toast.h"
#include "app/components/segmented_switch.h"
#include "app/components/swap_transition.h"
#include "app/components/theme.h"
#include "app/components/user_avatar.h"
#include "app/components/voice_session_duration.h"
#include "app/platform/preference_store.h"
#include "app/platform/process_launcher.h"
#include "app/ui_logic/avatar_animation_gate.h"
#include "components/image_test_data.h"
#include "support/loop_pump.h"
#include "toolkit/async/scheduler.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/themed_display.h"

namespace quatrima::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::pumpFor;
using test::pumpUntil;

// The source tree path comes in as a build definition, so the tests find the logo assets whatever
// folder they are started from.
const fs::path kAssets = fs::path(QUATRIMA_SOURCE_DIR) / "assets";

// Checks the display once for the whole suite and gives each test a clean avatar gate. The gate is
// static state shared by the tests, so a mode or store left behind by one would change how avatars
// move in the next.
class KitWidgets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { haveDisplay = test::themedDisplayReady(); }
  void SetUp() override {
    // A skip returns from SetUp at once and the test body does not run. TearDown still runs, so it
    // must cope with a gate that this test never touched.
    if (!haveDisplay) GTEST_SKIP() << "no X display";
    AvatarAnimationGate::resetForTesting();
    // A store in memory keeps the tests away from the preferences of whoever runs them, and starts
    // each test without a saved motion mode.
    AvatarAnimationGate::setPreferenceStore(std::make_shared<platform::InMemoryPreferenceStore>());
  }
  void TearDown() override { AvatarAnimationGate::resetForTesting(); }

  // A window whose content sits under the given theme, shown and laid out.
  std::unique_ptr<Gtk::Window> windowWith(Gtk::Widget& content, ThemeKind kind, int width = 480, int height = 360) {
    // The window does not own `content`. Tests declare the content before the window, so the
    // window is destroyed first, while its child is still alive.
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(width, height);
    applyThemeScope(*window, kind);
    window->add(content);
    window->show_all();
    // Mapping and size allocation happen in the main loop, not in show_all. Without this pump the
    // widths, heights and positions that tests read next would not be settled.
    pumpFor(100ms);
    return window;
  }

  // Static because SetUpTestSuite has no fixture object to write to; each test gets a fresh object
  // but reads this one answer.
  static bool haveDisplay;
};
bool KitWidgets::haveDisplay = false;

fs::path screenshot(Gtk::Window& window, const std::string& name) { return test::saveScreenshot(window, name); }

TEST_F(KitWidgets, PasswordFieldShowsAndHidesWithItsEye) {
  QuatrimaPasswordField field({.placeholder = "Şifre"});
  auto window = windowWith(field, ThemeKind::electric);
  field.set_text("gizli");
  EXPECT_FALSE(field.get_visibility());
  // The tooltip names what the next click will do, not the present state, so it reads "show" while
  // the text is hidden.
  EXPECT_EQ(field.get_icon_tooltip_text(Gtk::ENTRY_ICON_SECONDARY), "Şifreyi göster");
  field.toggleVisible();
  EXPECT_TRUE(field.get_visibility());
  EXPECT_EQ(field.get_icon_tooltip_text(Gtk::ENTRY_ICON_SECONDARY), "Şifreyi gizle");
  field.toggleVisible();
  EXPECT_FALSE(field.get_visibility());
  // Checked after a full round trip, so hiding the text again must also leave the bullet as the
  // mask character.
  EXPECT_EQ(field.get_invisible_char(), U'•');
}

TEST_F(KitWidgets, SegmentedSwitchReportsTapsAndSlidesThePill) {
  // The motion runs on the test's clock: a busy machine cannot stretch it.
  qtk::ScopedVirtualScheduler time;
  // Indices are collected in order, so the later comparison catches a missing, doubled or swapped
  // report in one go.
  std::vector<int> taps;
  QuatrimaSegmentedSwitch tabs({{"Odalar", "view-app-grid-symbolic"}, {"Arkadaşlar", "system-users-symbolic"},
                                {"Sohbet", "mail-unread-symbolic"}, {"Ayarlar", "preferences-system-symbolic"}},
                               0, [&](int index) { taps.push_back(index); }, 44, {0xFF55E7FF, 0xFF8B5CFF});
  tabs.set_size_request(418, 44);  // 408 inside the margins
  Gtk::Box holder;
  holder.pack_start(tabs, false, false);
  auto window = windowWith(holder, ThemeKind::electric, 418, 60);
  tabs.segment(0).clicked();
  tabs.segment(2).clicked();
  EXPECT_EQ(taps, (std::vector<int>{0, 2}));  // the selected one reports too

  // Adds a quarter of 8 px to the starting pill width, and the last check takes the 8 px off
  // again. A pill of 100 gives 102 here and 102 * 4 - 8 = 400 there, so that check proves the
  // slide left the pill's width alone.
  const double segment = tabs.pillWidth() + 8.0 / 4;
  tabs.setSelectedIndex(2);
  time.advance(96ms);  // ease-out cubic: 1 - (1 - 96/180)^3 of the way
  // 96/180 is 0.533, the remainder 0.467 cubed is about 0.102, so the pill must have covered about
  // 89.8% of the two pill widths it travels.
  EXPECT_NEAR(tabs.pillLeft(), 2 * tabs.pillWidth() * (1 - std::pow(1 - 96.0 / 180, 3)), 0.01);
  // The two steps add up to 192 ms, past the 180 ms of the slide, so the pill must rest exactly on
  // its target and not overshoot.
  time.advance(96ms);
  EXPECT_NEAR(tabs.pillLeft(), 2 * tabs.pillWidth(), 0.01);
  EXPECT_NEAR(tabs.pillWidth() * 4, segment * 4 - 8, 0.01);
}

// The colour of the most opaque pixel an image holds, as 0xRRGGBB; 0 when it holds no drawn
// surface (an icon name left for GTK to draw).
std::uint32_t drawnColour(Gtk::Image& image) {
  // An image that holds only an icon name has no pixels to read. Returning 0 makes the colour
  // comparisons fail cleanly, since none of them expects black.
  if (image.get_storage_type() != Gtk::IMAGE_SURFACE) return 0;
  cairo_surface_t* surface = nullptr;
  // g_object_get hands over a reference of its own, which the cairo_surface_destroy below gives
  // back.
  g_object_get(image.gobj(), "surface", &surface, nullptr);
  // Cairo may still hold pending drawing; it has to be flushed before the bytes are read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Starts fully transparent, and only a strictly higher alpha replaces it, so the first of
  // several equally opaque pixels wins. Soft icon edges lose to the solid middle, where the colour
  // is most exact.
  std::uint32_t best = 0;
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
      // Reads four bytes as one native-endian word with alpha in the top byte, which is cairo's
      // ARGB32 layout. Rows are `stride` bytes apart, which can be more than width * 4.
      const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
      if ((pixel >> 24) > (best >> 24)) best = pixel;
    }
  }
  cairo_surface_destroy(surface);
  const std::uint32_t alpha = best >> 24;
  // Also protects the division by alpha below.
  if (alpha == 0) return 0;
  // Cairo stores colour multiplied by alpha, so this divides it out again, with half of alpha
  // added to round. A red of 78 at alpha 128 gives (78 * 255 + 64) / 128 = 155, that is 0x9B.
  const auto channel = [&](int shift) { return (((best >> shift) & 0xFF) * 255 + alpha / 2) / alpha; };
  return channel(16) << 16 | channel(8) << 8 | channel(0);
}

TEST_F(KitWidgets, SegmentedSwitchDrawsItsIconsFromThePngFormsInTheSegmentsColour) {
  // 17 px has no PNG folder in the icon theme: left to GTK, the icons would load librsvg.
  QuatrimaSegmentedSwitch tabs({{"Giriş", "system-log-out-symbolic"}, {"Kayıt", "contact-new-symbolic"}}, 0,
                               [](int) {}, 44, {0xFF55E7FF, 0xFF8B5CFF});
  Gtk::Box holder;
  holder.pack_start(tabs, false, false);
  auto window = windowWith(holder, ThemeKind::electric, 300, 60);
  // Relies on how a segment is built: its child is a box and the icon is the first thing in that
  // box. Putting the label first would break this lookup.
  const auto icon = [&](int index) -> Gtk::Image& {
    auto* content = dynamic_cast<Gtk::Box*>(tabs.segment(index).get_child());
    return *dynamic_cast<Gtk::Image*>(content->get_children().front());
  };
  for (int index : {0, 1}) {
    int minimum = 0;
    int natural = 0;
    icon(index).get_preferred_width(minimum, natural);
    // A surface shows that the switch drew the icon itself; an image left to GTK would report an
    // icon name as its storage type.
    EXPECT_EQ(icon(index).get_storage_type(), Gtk::IMAGE_SURFACE) << "tab " << index;
    EXPECT_EQ(natural, 17) << "tab " << index;
  }
  // The selected segment's icon is white and the other one is grey-blue. Both are compared without
  // alpha, because drawnColour has divided it out.
  EXPECT_EQ(drawnColour(icon(0)), 0xFFFFFFu);
  EXPECT_EQ(drawnColour(icon(1)), 0x9BADC9u);

  tabs.setSelectedIndex(1);
  // This test has no virtual clock, so the change is polled in real time with a generous limit
  // instead of being read at a fixed moment.
  EXPECT_TRUE(pumpUntil([&] { return drawnColour(icon(1)) == 0xFFFFFFu; }, nullptr, 5s))
      << "the newly selected icon never turned white";
  EXPECT_EQ(drawnColour(icon(0)), 0x9BADC9u);
}

TEST_F(KitWidgets, CrossFadeLabelFadesTheOldLineOutWhileTheNewOneFadesIn) {
  // With virtual time the opacities below are exact values at known moments; on the real clock a
  // late frame would shift them.
  qtk::ScopedVirtualScheduler time;
  CrossFadeLabel status(200ms);
  status.setText("Uygulama hazırlanıyor…");
  EXPECT_EQ(status.current().get_opacity(), 1.0);  // the first line shows at once
  status.setText("Güncellemeler denetleniyor…");
  time.advance(96ms);
  // GTK keeps opacity in steps of 1/255.
  EXPECT_NEAR(status.current().get_opacity(), 96.0 / 200, 0.005);
  // The two opacities add up to one: at 96 of 200 ms the new line is at 0.48 and the old one at
  // 0.52. The tolerance of 0.005 is wider than one GTK step of about 0.004.
  EXPECT_NEAR(status.outgoing().get_opacity(), 1 - 96.0 / 200, 0.005);
  EXPECT_EQ(status.outgoing().get_text(), "Uygulama hazırlanıyor…");
  // A change half-way fades out what shows of the line that was coming in.
  status.setText("Bağlantı hazırlanıyor…");
  EXPECT_EQ(status.outgoing().get_text(), "Güncellemeler denetleniyor…");
  // The outgoing line starts from the 0.48 it had reached. Starting from 1.0 would make it flash
  // up before fading.
  EXPECT_NEAR(status.outgoing().get_opacity(), 96.0 / 200, 0.005);
  // 208 ms covers a whole 200 ms fade counted from the last change, so both ends must have been
  // reached exactly.
  time.advance(208ms);
  EXPECT_EQ(status.current().get_opacity(), 1.0);
  EXPECT_EQ(status.outgoing().get_opacity(), 0.0);
  EXPECT_EQ(status.current().get_text(), "Bağlantı hazırlanıyor…");
  status.setText("Bağlantı hazırlanıyor…");  // the same text changes nothing
  // Had the same text started a new fade, the incoming line would be back near zero here, as no
  // time has passed.
  EXPECT_EQ(status.current().get_opacity(), 1.0);
}

TEST_F(KitWidgets, GlassCardLooksDependOnTheThemeAbove) {
  // This box gets no theme of its own; the electric one comes from the window that windowWith sets
  // up around it.
  Gtk::Box electricScope(Gtk::ORIENTATION_VERTICAL);
  Gtk::Box plainScope(Gtk::ORIENTATION_VERTICAL);
  applyThemeScope(plainScope, ThemeKind::legacy);
  auto* inner = Gtk::make_managed<Gtk::Label>("iç");
  auto* inner2 = Gtk::make_managed<Gtk::Label>("iç");
  GlassCard electricCard(*inner, EdgeInsets::all(16), 28);
  GlassCard plainCard(*inner2, EdgeInsets::all(16), 28);
  electricScope.pack_start(electricCard);
  plainScope.pack_start(plainCard);
  electricScope.pack_start(plainScope);  // a plain scope inside the electric one wins below it
  auto window = windowWith(electricScope, ThemeKind::electric);
  EXPECT_TRUE(ElectricTrialTheme::active(electricCard));
  EXPECT_FALSE(ElectricTrialTheme::active(plainCard));
  // Both cards ask for a radius of 28. Under the electric theme 20 is drawn instead, while the
  // legacy theme keeps the requested value.
  EXPECT_DOUBLE_EQ(electricCard.drawnRadius(), 20);
  EXPECT_DOUBLE_EQ(plainCard.drawnRadius(), 28);
}

// An insensitive icon button must not keep the bright accent of a live one.
TEST_F(KitWidgets, InsensitiveButtonsLookDisabledInBothThemes) {
  // The buttons and the window are made anew in each round, so no style from the first theme
  // carries over into the second.
  for (ThemeKind kind : {ThemeKind::legacy, ThemeKind::electric}) {
    Gtk::Box row(Gtk::ORIENTATION_HORIZONTAL);
    Gtk::Button live;
    Gtk::Button off;
    for (Gtk::Button* button : {&live, &off}) {
      button->set_image_from_icon_name("call-start-symbolic", Gtk::ICON_SIZE_BUTTON);
      button->set_relief(Gtk::RELIEF_NONE);
      row.pack_start(*button, false, false);
    }
    off.set_sensitive(false);
    auto window = windowWith(row, kind);
    // The colour is looked up with the button's own state flags. With the normal state for both,
    // the insensitive style would not be applied and the two would match.
    const Gdk::RGBA liveColor = live.get_style_context()->get_color(live.get_state_flags());
    const Gdk::RGBA offColor = off.get_style_context()->get_color(off.get_state_flags());
    EXPECT_NE(liveColor.to_string().raw(), offColor.to_string().raw()) << "theme " << static_cast<int>(kind);
    // A different colour alone could still look bright, so the disabled one must also be clearly
    // see-through.
    EXPECT_LT(offColor.get_alpha(), 0.6) << "theme " << static_cast<int>(kind) << ": " << offColor.to_string().raw();
  }
}

// A key as the keyboard sends it to the window: to the focused widget first.
void pressKey(Gtk::Window& window, guint keyval, GdkModifierType state = GdkModifierType(0)) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
  // Without the extra reference the window would lose one that belongs to someone else.
  event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.time = GDK_CURRENT_TIME;
  // GTK looks at an event's device while routing it, for instance to find grabs, and a handmade
  // event has none until it is set.
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

TEST_F(KitWidgets, GrowingComposerGrowsToFourLinesThenScrollsAndEnterSends) {
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  GrowingComposer composer("Mesaj yaz");
  column.pack_end(composer, false, false);
  auto window = windowWith(column, ThemeKind::electric, 300, 400);
  // Sets the text, lets the loop lay it out, then reads the height. Reading before the pump would
  // return the height of the previous text.
  const auto heightWith = [&](const std::string& text) {
    composer.setText(text);
    pumpFor(150ms);
    return composer.scroller().get_allocated_height();
  };
  const int one = heightWith("");
  EXPECT_EQ(composer.lineCount(), 1);
  // Asserted because the growth checks below are measured in line heights; with zero they would
  // pass without any growth.
  ASSERT_GT(composer.lineHeight(), 0);
  EXPECT_EQ(heightWith("bir"), one);
  const int two = heightWith("bir\niki");
  // One pixel per added line is allowed for rounding: with lines of 20 px the field must grow by
  // at least 19 for the second line and 57 for four.
  EXPECT_GE(two, one + composer.lineHeight() - 1) << "a second line grows the field";
  const int four = heightWith("bir\niki\nüç\ndört");
  EXPECT_GE(four, one + 3 * (composer.lineHeight() - 1));
  auto adjustment = composer.scroller().get_vadjustment();
  // `upper` is the height of the whole content and the page size is the part on view. Equal within
  // a pixel means that there is nothing to scroll.
  EXPECT_LE(adjustment->get_upper(), adjustment->get_page_size() + 1) << "four lines show whole";
  EXPECT_EQ(heightWith("bir\niki\nüç\ndört\nbeş\naltı"), four) << "the fifth line scrolls inside";
  // Six lines in a field for four must hide more than one line's height. Together with the
  // unchanged height above, this shows that the text scrolls and is not cut off.
  EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size() + composer.lineHeight()) << "two lines out of sight";
  // Text without line breaks wraps and grows the field the same way.
  const int wrapped = heightWith("uzun bir cümle alanın kenarına kadar gider ve orada sarılarak bir sonraki satıra geçer");
  EXPECT_GT(composer.lineCount(), 1);
  EXPECT_GT(wrapped, one);

  // Enter sends and leaves the text to the owner; Shift+Enter starts a new line.
  int submitted = 0;
  composer.signalSubmit().connect([&] { ++submitted; });
  composer.setText("merhaba");
  // pressKey goes through the window to the focused widget, so without focus here the key presses
  // would not reach the field.
  composer.focusField();
  // The line break goes in at the cursor, so it has to be at the end for the later text to read
  // "merhaba" followed by the break.
  composer.field().get_buffer()->place_cursor(composer.field().get_buffer()->end());
  pumpFor(50ms);
  pressKey(*window, GDK_KEY_Return);
  EXPECT_EQ(submitted, 1);
  // The text is unchanged in both ways: it was not cleared, and Enter did not also add a line
  // break.
  EXPECT_EQ(composer.text(), "merhaba");
  pressKey(*window, GDK_KEY_KP_Enter);
  EXPECT_EQ(submitted, 2);
  pressKey(*window, GDK_KEY_Return, GDK_SHIFT_MASK);
  // The counter stays at 2, so Shift+Enter inserts a line break without sending as well.
  EXPECT_EQ(submitted, 2);
  EXPECT_EQ(composer.text(), "merhaba\n");
  pumpFor(100ms);
  EXPECT_EQ(composer.lineCount(), 2);
}

TEST_F(KitWidgets, DialogClosesWithItsValueOrOnTheBarrierWhenAllowed) {
  Gtk::Overlay host;
  host.add(*Gtk::make_managed<Gtk::Label>("arka"));
  auto window = windowWith(host, ThemeKind::electric);

  // The builder receives the route, and the test keeps a copy so that it can close the dialog from
  // outside, as a button inside it would.
  std::shared_ptr<DialogRoute<int>> route;
  auto chosen = showQuatrimaDialog<int>(host, [&](std::shared_ptr<DialogRoute<int>> r) {
    route = r;
    return Gtk::make_managed<Gtk::Label>("Seç");
  });
  pumpFor(50ms);
  route->pop(7);
  ASSERT_TRUE(pumpUntil([&] { return chosen.isReady(); }));
  // The result is optional: a popped value arrives as that value, while a dismissal further down
  // arrives as nullopt.
  EXPECT_EQ(chosen.get(), 7);

  // Sends a left click near the top left corner straight to the given widget. GTK does no hit test
  // on this path, so the caller has to pick the widget that handles barrier clicks.
  auto press = [&](Gtk::Widget& barrier) {
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    // The extra reference is the one that gdk_event_free gives up.
    event->button.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
    event->button.x = 2;
    event->button.y = 2;
    event->button.button = 1;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(barrier.gobj(), event);
    gdk_event_free(event);
  };
  for (bool dismissible : {true, false}) {
    auto closing = showQuatrimaDialog<int>(host, [](auto) { return Gtk::make_managed<Gtk::Label>("Uyarı"); },
                                           {.barrierDismissible = dismissible});
    pumpFor(300ms);
    // The dialog was added to the overlay last, so its layer is the last child and lies on top.
    std::vector<Gtk::Widget*> children = host.get_children();
    press(*children.back());
    pumpFor(50ms);
    // One check serves both rounds: the click must complete the result when dismissal is allowed,
    // and must leave it pending when it is not. The second dialog stays open until the window
    // goes.
    EXPECT_EQ(closing.isReady(), dismissible);
    if (dismissible) {
      EXPECT_EQ(closing.get(), std::nullopt);
    }
  }
}

TEST_F(KitWidgets, ToastSitsLowerRightAndTheNextReplacesIt) {
  Gtk::Overlay host;
  host.add(*Gtk::make_managed<Gtk::Label>(""));
  auto window = windowWith(host, ThemeKind::electric, 640, 400);
  showQuatrimaToast(host, "Birinci", "object-select-symbolic");
  ASSERT_TRUE(pumpUntil([&] { return visibleQuatrimaToast(host) != nullptr; }));
  Gtk::Widget* first = visibleQuatrimaToast(host);
  // Lets the toast reach its place before its position is measured.
  pumpFor(100ms);
  int x = 0;
  int y = 0;
  ASSERT_TRUE(first->translate_coordinates(host, 0, 0, x, y));
  EXPECT_EQ(first->get_allocated_width(), 300);
  // The toast keeps 12 px from the right and lower edges. In this 640 by 400 window that puts its
  // right edge at 628, its left edge at 328 and its bottom at 388.
  EXPECT_EQ(x + first->get_allocated_width(), 640 - 12);
  EXPECT_EQ(y + first->get_allocated_height(), 400 - 12);
  showQuatrimaToast(host, "İkinci uzun bir bildirim metni; iki satırdan uzun olursa üç nokta ile kesilmeli, "
                          "çünkü alan dar ve bildirim kısa kalmalı. Bu cümle de onu uzatıyor.",
                    "dialog-error-symbolic");
  // Waiting for a different widget, not just for a visible one, is needed because the first toast
  // may still count as visible for a moment.
  ASSERT_TRUE(pumpUntil([&] { return visibleQuatrimaToast(host) != nullptr && visibleQuatrimaToast(host) != first; }));
  pumpFor(600ms);
  screenshot(*window, "toast-replaced");
  // Nobody closes the toast, so it must go away by itself within the limit.
  ASSERT_TRUE(pumpUntil([&] { return visibleQuatrimaToast(host) == nullptr; }, nullptr, 4s));
}

TEST_F(KitWidgets, DeferredChildKeepsItsPlaceAndShowsOnlyWithItsWidgetBuiltOnFirstUse) {
  Gtk::Overlay host;
  Gtk::Label base("Ana Sayfa");
  host.add(base);
  int builds = 0;
  Gtk::Label* built = nullptr;
  DeferredChild<Gtk::Label> lower([&] {
    ++builds;
    built = Gtk::make_managed<Gtk::Label>("Gelen arama");
    // Keeps show_all from revealing the built label, so only an explicit show() can make it
    // visible. The visibility checks below depend on this.
    built->set_no_show_all(true);
    return built;
  });
  Gtk::Label upper("Bağlantı koptu");
  // Added before `upper`, so it must stay beneath it even though its content is built much later.
  host.add_overlay(lower);
  host.add_overlay(upper);
  auto window = windowWith(host, ThemeKind::electric);
  EXPECT_EQ(builds, 0) << "nothing built before it is asked for";
  EXPECT_FALSE(lower.get_visible()) << "the window's show_all leaves the empty box hidden";

  // The first get() runs the factory; later calls return the same widget, which the build counter
  // confirms.
  Gtk::Label& child = lower.get();
  EXPECT_EQ(&lower.get(), &child);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(lower.built(), built);
  EXPECT_FALSE(lower.get_visible()) << "a hidden widget leaves its box hidden";
  child.show();
  // The box follows its child's visibility by itself; the test never shows or hides the box
  // directly.
  EXPECT_TRUE(lower.get_visible());
  EXPECT_TRUE(pumpUntil([&] { return child.get_mapped(); }, nullptr, 5s)) << "the shown widget on screen";
  // Still under the overlay added after it.
  const std::vector<Gtk::Widget*> stack = host.get_children();
  // An overlay lists its children in stacking order, so an earlier position means further down.
  EXPECT_LT(std::find(stack.begin(), stack.end(), &lower), std::find(stack.begin(), stack.end(), &upper));
  child.hide();
  EXPECT_FALSE(lower.get_visible());
}

TEST_F(KitWidgets, ConnectionLostOverlayDisablesReconnectWhileConnecting) {
  int reconnects = 0;
  ConnectionLostOverlay overlay([&] { ++reconnects; });
  auto window = windowWith(overlay, ThemeKind::electric);
  overlay.reconnectButton().clicked();
  EXPECT_EQ(reconnects, 1);
  EXPECT_EQ(overlay.buttonText(), "Yeniden bağlan");
  overlay.setReconnecting(true);
  // The button is locked and relabelled by the same call, so a second attempt cannot be started by
  // a click while one is running.
  EXPECT_FALSE(overlay.reconnectButton().get_sensitive());
  EXPECT_EQ(overlay.buttonText(), "Bağlanılıyor…");
}

TEST_F(KitWidgets, LinkTapOpensAndAFailureBecomesAStatus) {
  auto launcher = std::make_shared<platform::FakeProcessLauncher>();
  // Queues a failing answer for the "gio" command, so the tap takes the error path and no real
  // browser is started.
  launcher->enqueueResult("gio", {.exitStatus = 4});
  std::vector<std::string> statuses;
  LinkifiedText text("Bak: www.ornek.com. <b>kalın değil</b>", false, launcher,
                     [&](const std::string& s) { statuses.push_back(s); });
  // The full stop that ends the sentence stays outside the link, and user text that looks like
  // markup is escaped so that it shows as typed.
  EXPECT_EQ(LinkifiedText::markupFor("Bak: www.ornek.com. <b>"),
            "Bak: <a href=\"www.ornek.com\">www.ornek.com</a>. &lt;b&gt;");
  auto window = windowWith(text, ThemeKind::electric);
  gboolean handled = FALSE;
  // Emits the signal that GTK sends for a tapped link. The handler must report it as handled, or
  // GTK would go on to open the link itself.
  g_signal_emit_by_name(text.gobj(), "activate-link", "www.ornek.com", &handled);
  EXPECT_TRUE(handled);
  // The outcome of the launch arrives through the loop, so the status is waited for.
  ASSERT_TRUE(pumpUntil([&] { return !statuses.empty(); }));
  EXPECT_EQ(launcher->calls().at(0).argv.back(), "https://www.ornek.com");
}

TEST_F(KitWidgets, ActivityBadgeTakesNoRoomWithoutAFreshActivity) {
  AppActivityBadge badge(false);
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  column.pack_start(badge, false, false);
  auto window = windowWith(column, ThemeKind::electric);
  badge.update(true, std::nullopt);
  // The badge needs both a true first argument and an activity. The three updates try each one
  // alone, then both together.
  EXPECT_FALSE(badge.showing());
  const AppActivity game{"Counter-Strike 2", "game", {}};
  badge.update(false, game);
  EXPECT_FALSE(badge.showing());
  badge.update(true, game);
  EXPECT_TRUE(badge.showing());
}

TEST_F(KitWidgets, ScrollingLabelMovesOnlyWhenItDoesNotFit) {
  ActivityScrollingLabel label("Çok uzun bir uygulama adı kullanıyor ve sığmıyor");
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  column.pack_start(label, false, false);
  auto narrow = windowWith(column, ThemeKind::electric, 120, 40);
  EXPECT_TRUE(label.scrolling());
  narrow->resize(900, 40);
  // A resize takes effect in the main loop, so the label learns of its new width only after some
  // iterations.
  ASSERT_TRUE(pumpUntil([&] { return !label.scrolling(); }));
}

TEST_F(KitWidgets, EmojiInANameDrawsInColourNotAsAMissingGlyphBox) {
  Gtk::Label name("Ayşe 😀");
  auto window = windowWith(name, ThemeKind::electric, 240, 60);
  EXPECT_EQ(pango_layout_get_unknown_glyphs_count(name.get_layout()->gobj()), 0) << "a character no font draws";

  // Where the emoji and the first letter sit in the window.
  const auto box = [&](const char* character) {
    // The index must be in bytes: the emoji is the sixth character but starts at byte 6 and not 5,
    // because "ş" takes two bytes in UTF-8.
    const std::string text = name.get_text();  // pango counts bytes
    const Pango::Rectangle at = name.get_layout()->index_to_pos(static_cast<int>(text.find(character)));
    int layoutX = 0;
    int layoutY = 0;
    name.get_layout_offsets(layoutX, layoutY);
    int x = 0;
    int y = 0;
    name.translate_coordinates(*window, layoutX, layoutY, x, y);
    // Pango measures in 1024ths of a pixel, while the offsets are already whole pixels, so only
    // the Pango part is converted.
    return Gdk::Rectangle(x + PANGO_PIXELS(at.get_x()), y + PANGO_PIXELS(at.get_y()), PANGO_PIXELS(at.get_width()),
                          PANGO_PIXELS(at.get_height()));
  };
  const fs::path shot = screenshot(*window, "emoji-name");
  auto pixels = Gdk::Pixbuf::create_from_file(shot.string());
  // Pixels far from grey: the missing-glyph box and the letters are drawn in the text colour.
  const auto colouredIn = [&](const Gdk::Rectangle& area) {
    int coloured = 0;
    // The area is cut to the picture on each side, so a box that reaches past the edge cannot lead
    // to reads outside the pixel data.
    for (int y = std::max(area.get_y(), 0); y < std::min(area.get_y() + area.get_height(), pixels->get_height()); ++y) {
      for (int x = std::max(area.get_x(), 0); x < std::min(area.get_x() + area.get_width(), pixels->get_width()); ++x) {
        const guint8* p = pixels->get_pixels() + y * pixels->get_rowstride() + x * pixels->get_n_channels();
        // The spread between the strongest and weakest channel measures colour: a grey gives 0, a
        // bluish text colour such as 155, 173, 201 gives 46, and a yellow of 255, 220, 60 gives
        // 195 and counts.
        if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 96) ++coloured;
      }
    }
    return coloured;
  };
  const Gdk::Rectangle emoji = box("😀");
  ASSERT_GT(emoji.get_width() * emoji.get_height(), 0);
  // A quarter of the box is enough, since an emoji has transparent corners and drawn parts that
  // are nearly grey.
  EXPECT_GT(colouredIn(emoji), emoji.get_width() * emoji.get_height() / 4) << "the emoji is not drawn in colour";
  // The control: the same measure finds nothing in an ordinary letter, so the count above cannot
  // come from the text colour or the background.
  EXPECT_EQ(colouredIn(box("A")), 0);
}

TEST_F(KitWidgets, AvatarShowsPictureLetterOrFallbackForBrokenData) {
  const std::string png = "data:image/png;base64," + test::base64(test::encodedImage(200, 100, "png"));
  test::Bytes truncated = test::encodedImage(64, 64, "png");
  // Half a PNG still begins like a real one, so the failure comes from the missing rest and not
  // from an unknown format.
  truncated.resize(truncated.size() / 2);
  const std::string broken = "data:image/png;base64," + test::base64(truncated);

  UserAvatar picture({"Ayşe", "#ff5fa2", png, 40});
  UserAvatar letter({"  çağan", "#31ef9b", "", 40});
  UserAvatar hostile({"Zeynep", "#8b5cff", broken, 40});
  Gtk::Box row;
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&picture, &letter, &hostile}) row.pack_start(*w, false, false);
  auto window = windowWith(row, ThemeKind::electric);
  // Pictures are decoded while the loop runs, so the test waits for both outcomes: one image shown
  // and the other reported as failed.
  ASSERT_TRUE(pumpUntil([&] { return picture.showsImage() && hostile.image()->failed(); }));
  EXPECT_EQ(picture.decodeSize(), 64);
  EXPECT_FALSE(letter.showsImage());
  // The leading spaces are skipped and the lower-case "ç" is raised, although it takes more than
  // one byte.
  EXPECT_EQ(letter.fallbackLetter(), "Ç");
  EXPECT_FALSE(hostile.showsImage());  // the letter shows instead of a crash or an empty circle
}

TEST_F(KitWidgets, HoverModeAvatarMovesOnlyUnderThePointer) {
  // Set before the avatars exist, so they are in hover mode from the start.
  AvatarAnimationGate::setMode(AvatarMotionMode::hover);
  const std::string gif = "data:image/gif;base64," + test::base64(test::gifImage(4, 2));
  UserAvatar first({"Ali", "#55e7ff", gif, 48});
  UserAvatar second({"Ali", "#55e7ff", gif, 48});
  UserAvatar larger({"Ali", "#55e7ff", gif, 96});
  Gtk::Box row;
  row.pack_start(first, false, false);
  row.pack_start(second, false, false);
  row.pack_start(larger, false, false);
  auto window = windowWith(row, ThemeKind::electric);
  ASSERT_TRUE(pumpUntil([&] { return first.showsImage() && larger.showsImage(); }));
  EXPECT_EQ(first.image()->player(), second.image()->player());  // one player per bytes and size
  // The same bytes at another size need their own decoded frames, so the larger avatar cannot
  // share the player.
  EXPECT_NE(first.image()->player(), larger.image()->player());
  EXPECT_FALSE(first.image()->animating());
  // Builds a crossing event and emits the signal on the first avatar directly, so the result does
  // not depend on where the real pointer is.
  auto cross = [&](const char* signal, GdkEventType type) {
    GdkEvent* event = gdk_event_new(type);
    event->crossing.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
    gboolean handled = FALSE;
    g_signal_emit_by_name(first.gobj(), signal, event, &handled);
    gdk_event_free(event);
  };
  cross("enter-notify-event", GDK_ENTER_NOTIFY);
  EXPECT_TRUE(first.image()->animating());
  EXPECT_TRUE(first.image()->player()->tickPending());
  cross("leave-notify-event", GDK_LEAVE_NOTIFY);
  // The shared player has no scheduled frame left once the only hovered avatar is left, so avatars
  // at rest cause no timer work.
  EXPECT_FALSE(first.image()->player()->tickPending());
}

TEST_F(KitWidgets, MotionDialogStoresTheChoice) {
  auto store = std::make_shared<platform::InMemoryPreferenceStore>();
  // Replaces the fixture's store with one that the test holds, so that it can read back what was
  // written.
  AvatarAnimationGate::setPreferenceStore(store);
  Gtk::Label filler("pencere");
  auto window = windowWith(filler, ThemeKind::electric);
  auto closed = showAvatarMotionDialog(*window);
  pumpFor(100ms);
  Gtk::RadioButton* never = nullptr;
  // showAvatarMotionDialog returns only the future for its closing, so the dialog is found among
  // the top-level windows by its title.
  for (Gtk::Window* top : Gtk::Window::list_toplevels()) {
    if (top->get_title() != "Hareketli avatarlar") continue;
    // A std::function, because the search calls itself for every child of a container.
    std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
      if (w.get_name() == "avatar-motion-never") never = dynamic_cast<Gtk::RadioButton*>(&w);
      if (auto* c = dynamic_cast<Gtk::Container*>(&w)) for (Gtk::Widget* child : c->get_children()) find(*child);
    };
    find(*top);
    screenshot(*top, "avatar-motion-dialog");
  }
  ASSERT_NE(never, nullptr);
  // Choosing an option is enough: the dialog saves it and closes without a further button.
  never->set_active(true);
  ASSERT_TRUE(pumpUntil([&] { return closed.isReady(); }));
  EXPECT_EQ(AvatarAnimationGate::mode().value(), AvatarMotionMode::never);
  // The gate's mode alone could be held in memory, so the stored text is checked as well.
  EXPECT_EQ(store->getString(AvatarAnimationGate::kPreferenceKey), "never");
}

// One column of every component under `kind`.
Gtk::Widget* galleryColumn(ThemeKind kind, Gtk::Overlay& toastHost, const fs::path& wallpaper) {
  // The column and its children are managed, so they belong to whichever container takes them. The
  // caller has to pack the returned column, and `toastHost` must outlive it.
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  applyThemeScope(*column, kind);
  column->set_border_width(14);
  auto* title = Gtk::make_managed<Gtk::Label>(kind == ThemeKind::electric ? "Elektrik teması" : "Temel tema");
  title->get_style_context()->add_class("q-dialog-title");
  column->pack_start(*title, false, false);

  auto* logos = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  logos->pack_start(*Gtk::make_managed<QuatrimaLogo>(LogoOptions{.compact = true}, kAssets), false, false);
  logos->pack_start(*Gtk::make_managed<QuatrimaLogo>(LogoOptions{.compact = true, .markOnly = true, .animated = true, .splash = true},
                                                      kAssets),
                    false, false);
  auto* avatars = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  auto* avatarRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  const std::string png = "data:image/png;base64," + test::base64(test::encodedImage(120, 80, "png"));
  const std::string gif = "data:image/gif;base64," + test::base64(test::gifImage(4, 10));
  // Covers the hard cases for the fallback letter: a family emoji of five code points and an "e"
  // with a separate accent must each count as one letter. A cut-off PNG and a moving GIF are
  // included too.
  for (UserAvatarData data : {UserAvatarData{"Ayşe", "#ff5fa2", png, 40}, UserAvatarData{"çağan", "#31ef9b", "", 40},
                              UserAvatarData{"\U0001F468\u200D\U0001F469\u200D\U0001F467", "#55e7ff", "", 40},
                              UserAvatarData{"e\u0301mile", "#fff", "", 40},
                              UserAvatarData{"Bozuk", "#8b5cff", "data:image/png;base64,iVBORw0K", 40},
                              UserAvatarData{"Gif", "#55e7ff", gif, 40}}) {
    // `data` is a copy, so this replaces the 40 in every entry above.
    data.size = 34;
    avatarRow->pack_start(*Gtk::make_managed<UserAvatar>(data), false, false);
  }
  avatars->pack_start(*avatarRow, false, false);
  auto* badge = Gtk::make_managed<AppActivityBadge>(false);
  badge->update(true, AppActivity{"Counter-Strike 2", "game", {}});
  auto* scrollingBadge = Gtk::make_managed<AppActivityBadge>(true);
  scrollingBadge->set_size_request(160, -1);
  scrollingBadge->update(true, AppActivity{"Çok uzun adı olan bir müzik uygulaması", "app", {}});
  avatars->pack_start(*badge, false, false);
  avatars->pack_start(*scrollingBadge, false, false);
  logos->pack_start(*avatars, false, false);
  column->pack_start(*logos, false, false);

  auto* cardContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  cardContent->pack_start(*Gtk::make_managed<QuatrimaSegmentedSwitch>(
                              std::vector<QuatrimaTab>{{"Odalar", "view-app-grid-symbolic"},
                                                       {"Arkadaşlar", "system-users-symbolic"},
                                                       {"Sohbet", "mail-unread-symbolic"}},
                              1, [](int) {}, 42, std::vector<Argb>{0xFF1B6E8C, 0xFF5A3FB0}),
                          false, false);
  cardContent->pack_start(*Gtk::make_managed<QuatrimaPasswordField>(PasswordFieldOptions{.placeholder = "Şifre"}), false, false);
  auto* shown = Gtk::make_managed<QuatrimaPasswordField>(PasswordFieldOptions{.placeholder = "Şifre"});
  shown->set_text("görünen şifre");
  shown->toggleVisible();
  cardContent->pack_start(*shown, false, false);
  // The start time is given in milliseconds since the epoch; 3,725,000 ms ago is 1 hour, 2 minutes
  // and 5 seconds.
  auto* started = Gtk::make_managed<VoiceSessionDuration>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
      3'725'000);
  cardContent->pack_start(*started, false, false);
  auto* chat = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  chat->set_border_width(10);
  chat->pack_start(*Gtk::make_managed<LinkifiedText>("Turnuva kuralları: www.ornek.com.tr/kurallar. Sorular için "
                                                     "HTTPS://destek.ornek.com?x=1!",
                                                     true, std::make_shared<platform::FakeProcessLauncher>(),
                                                     [](const std::string&) {}),
                   false, false);
  chat->pack_start(*Gtk::make_managed<Gtk::Label>("connect 10.0.0.5:27015; password gizli"), false, false);
  chat->pack_start(*Gtk::make_managed<ConnectCommandActions>([] { return qtk::Future<void>(); },
                                                             "connect 10.0.0.5:27015", toastHost),
                   false, false);
  auto* background = Gtk::make_managed<ChatBackground>(*chat);
  background->setWallpaperPath(wallpaper);
  background->set_size_request(-1, 120);
  cardContent->pack_start(*background, false, false);
  column->pack_start(*Gtk::make_managed<GlassCard>(*cardContent, EdgeInsets::all(14), 28), false, false);

  auto* lost = Gtk::make_managed<ConnectionLostOverlay>([] {});
  // Each column shows another state of the overlay: reconnecting under the legacy theme, idle
  // under the electric one.
  if (kind == ThemeKind::legacy) lost->setReconnecting(true);
  lost->set_size_request(-1, 250);
  column->pack_start(*lost, true, true);
  return column;
}

TEST_F(KitWidgets, GalleryInBothThemesAtTheReadableScale) {
  // A wallpaper file with some structure, so cover scaling and the dimming are visible.
  const fs::path wallpaper = fs::path(QUATRIMA_BINARY_DIR) / "test-artifacts" / "gallery-wallpaper.png";
  // Saving the picture does not create folders, so the folder has to exist first.
  fs::create_directories(wallpaper.parent_path());
  {
    GdkPixbuf* stripes = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 200);
    gdk_pixbuf_fill(stripes, 0x1B6E8CFF);
    // A sub-pixbuf shares its parent's pixels, so filling it paints rows 60 to 119 of `stripes`
    // without any copying back.
    GdkPixbuf* band = gdk_pixbuf_new_subpixbuf(stripes, 0, 60, 400, 60);
    gdk_pixbuf_fill(band, 0xFF5FA2FF);
    g_object_unref(band);
    gdk_pixbuf_save(stripes, wallpaper.c_str(), "png", nullptr, nullptr);
    g_object_unref(stripes);
  }
  Gtk::Overlay root;
  auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  // Equal widths put the border between the themes at the middle of the window, which the pixel
  // checks below count on.
  columns->set_homogeneous(true);
  columns->pack_start(*galleryColumn(ThemeKind::electric, root, wallpaper), true, true);
  columns->pack_start(*galleryColumn(ThemeKind::legacy, root, wallpaper), true, true);
  root.add(*columns);
  auto window = windowWith(root, ThemeKind::electric, 1200, 780);
  showQuatrimaToast(root, "Konsol komutu kopyalandı.", "object-select-symbolic");
  pumpFor(1200ms);
  const fs::path shot = screenshot(*window, "kit-gallery");
  ASSERT_TRUE(fs::exists(shot));
  // Both themes painted their page background: black on the left, 0xFF070913 on the right.
  GdkPixbuf* pixels = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
  ASSERT_NE(pixels, nullptr);
  const guchar* data = gdk_pixbuf_get_pixels(pixels);
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  const int half = gdk_pixbuf_get_width(pixels) / 2;
  // Both samples lie on row 60, a little inside the left edge of their column: x = 20 and, for a
  // picture 1200 wide, x = 624.
  const guchar* left = data + 60 * stride + 20 * channels;
  const guchar* right = data + 60 * stride + (half + 24) * channels;
  // The bytes are widened to int so that a failure prints numbers and not characters.
  EXPECT_EQ((std::array<int, 3>{left[0], left[1], left[2]}), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ((std::array<int, 3>{right[0], right[1], right[2]}), (std::array<int, 3>{0x07, 0x09, 0x13}));
  g_object_unref(pixels);

  // The same window once more with the pointer's hover-only mode and the dialog on top.
  auto dialogDone = showQuatrimaDialog<int>(root, [](auto) {
    auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    body->get_style_context()->add_class("q-dialog-card");
    auto* heading = Gtk::make_managed<Gtk::Label>("Güncelleme hazır");
    heading->get_style_context()->add_class("q-dialog-title");
    body->pack_start(*heading, false, false);
    body->pack_start(*Gtk::make_managed<Gtk::Label>("Yeni sürüm indirildi. Şimdi kurulsun mu?"), false, false);
    auto* install = Gtk::make_managed<Gtk::Button>("Kur");
    install->get_style_context()->add_class("q-filled");
    body->pack_start(*install, false, false);
    return body;
  });
  pumpFor(500ms);
  screenshot(*window, "kit-gallery-dialog");
}

}  // namespace
}  // namespace quatrima::ui
