/*
 * Covers the host with a page that loads the privacy notice and answers with the version the user
 * acknowledged, or with no value when the page is just closed. The constructor starts the fetch;
 * run() waits for it and moves the body stack from the spinner to the text or to the failure view,
 * whose button starts a new attempt. The close button, Escape and the acknowledge button all meet
 * in finish(), which calls the callback from showPrivacyNotice() once; that completes the caller's
 * future and queues the page's removal and deletion.
 */
#include "app/screens/auth/views/privacy_notice_page.h"

#include <algorithm>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include "app/screens/auth/views/account_view_styles.h"
#include "app/screens/auth/views/notice_text_view.h"
#include "app/build_config.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {

std::string privacy_notice_text::webAddressLine() {
  return std::string("Metne https://") + build_config::kWebHost + "/kvkk adresinden de ulaşabilirsin.";
}

namespace {

constexpr int kNoticeColumnWidth = 760;

// The page: a black layer over the whole window that takes every click under it.
class PrivacyNoticePage : public Gtk::EventBox {
 public:
  PrivacyNoticePage(PrivacyNoticeFetch fetch, bool acknowledge, std::function<void(std::optional<std::string>)> close)
      : fetch_(std::move(fetch)), acknowledge_(acknowledge), close_(std::move(close)) {
    set_name("quatrima-privacy-notice");
    installAccountViewStyles(*this);
    set_can_focus(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::KEY_PRESS_MASK);
    signal_button_press_event().connect([](GdkEventButton*) { return true; });
    signal_key_press_event().connect([this](GdkEventKey* event) {
      // Key presses rise from the focused child to this handler; keys other than Escape return
      // false and keep their usual effect.
      if (event->keyval != GDK_KEY_Escape) return false;
      finish(std::nullopt);
      return true;
    });

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    header->get_style_context()->add_class("q-app-bar");
    header->set_border_width(8);
    auto* closeButton = Gtk::make_managed<Gtk::Button>();
    closeButton->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
    closeButton->set_relief(Gtk::RELIEF_NONE);
    closeButton->set_tooltip_text("Kapat");
    closeButton->set_name("privacy-notice-close");
    closeButton->signal_clicked().connect([this] { finish(std::nullopt); });
    auto* title = Gtk::make_managed<Gtk::Label>(privacy_notice_text::kTitle);
    title->get_style_context()->add_class("q-app-bar-title");
    header->pack_start(*closeButton, false, false);
    header->pack_start(*title, false, false);
    column_.pack_start(*header, false, false);

    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_size_request(36, 36);
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    spinner->start();
    body_.add(*spinner, "loading");
    body_.add(failureView(), "failed");
    body_.set_hexpand(true);
    body_.set_vexpand(true);
    column_.pack_start(body_, true, true);
    add(column_);
    show_all_children();
    // Comes last because it switches body_ to "loading", which must already be added and visible.
    startFetch();
  }

  // A fetch may still be waiting; run() holds its own share of this flag and checks it before it
  // touches the page again.
  ~PrivacyNoticePage() override { *alive_ = false; }

  // The version "Okudum" would answer with (tests).
  const std::optional<PrivacyNotice>& notice() const { return notice_; }

 private:
  Gtk::Widget& failureView() {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    box->set_halign(Gtk::ALIGN_CENTER);
    box->set_valign(Gtk::ALIGN_CENTER);
    box->set_border_width(24);
    auto* text = Gtk::make_managed<Gtk::Label>(privacy_notice_text::kLoadFailed);
    text->set_line_wrap(true);
    text->set_justify(Gtk::JUSTIFY_CENTER);
    text->set_max_width_chars(60);
    auto* address = Gtk::make_managed<Gtk::Label>(privacy_notice_text::webAddressLine());
    address->set_line_wrap(true);
    address->set_justify(Gtk::JUSTIFY_CENTER);
    address->set_max_width_chars(60);
    address->set_selectable(true);
    address->get_style_context()->add_class("q-subtitle");
    auto* retry = Gtk::make_managed<Gtk::Button>(privacy_notice_text::kRetry);
    retry->set_name("privacy-notice-retry");
    retry->get_style_context()->add_class("q-outlined");
    retry->set_halign(Gtk::ALIGN_CENTER);
    retry->signal_clicked().connect([this] { startFetch(); });
    box->pack_start(*text, false, false);
    box->pack_start(*address, false, false);
    box->pack_start(*retry, false, false);
    return *box;
  }

  Gtk::Widget& noticeView(const PrivacyNotice& notice) {
    auto* view = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
    // The scrollbar is permanent and stands beside the content, so it does not change the text's
    // width by coming and going.
    scroller->set_overlay_scrolling(false);
    auto* text = Gtk::make_managed<NoticeTextView>(notice.text);
    text->set_border_width(20);
    // At most 760 px wide, centred; a narrower window gives it all its width. The width follows
    // the scroller's and settles after one more layout.
    auto* limiter = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    limiter->set_center_widget(*text);
    scroller->signal_size_allocate().connect([text](Gtk::Allocation& area) {
      // A 900 px scroller gives min(760, 884) = 760 and a 500 px one gives 484. Very small widths
      // are held at 1, as GTK reads -1 as no request at all.
      const int width = std::max(1, std::min(kNoticeColumnWidth, area.get_width() - 16));
      int current = 0;
      int height = 0;
      text->get_size_request(current, height);
      // Set only on a change, so the layout that follows finds the same width and the resizing
      // ends.
      if (current != width) text->set_size_request(width, -1);
    });
    scroller->add(*limiter);
    view->pack_start(*scroller, true, true);
    if (acknowledge_) {
      auto* read = Gtk::make_managed<Gtk::Button>(privacy_notice_text::kAcknowledge);
      read->set_name("privacy-notice-acknowledge");
      read->get_style_context()->add_class("q-filled");
      read->set_border_width(12);
      // Copied into the handler: `notice` refers to a local of run(), which is gone by the time of
      // the click.
      const std::string version = notice.version;
      read->signal_clicked().connect([this, version] { finish(version); });
      view->pack_start(*read, false, false);
    }
    // These widgets are made after the constructor's show_all_children(), and the stack would not
    // switch to a hidden one.
    view->show_all();
    return *view;
  }

  void startFetch() {
    // Numbers the attempt so that run() can tell a late result: one started as 1 is dropped once
    // attempt_ is 2.
    const std::uint64_t attempt = ++attempt_;
    body_.set_visible_child("loading");
    auto fetching = run(this, alive_, attempt);
    (void)fetching;
  }

  // Static, with its arguments by value: after the wait the page may be deleted, and then only the
  // copied flag may be read.
  static qtk::Future<void> run(PrivacyNoticePage* page, std::shared_ptr<bool> alive, std::uint64_t attempt) {
    std::optional<PrivacyNotice> notice;
    try {
      auto fetching = page->fetch_();
      notice = co_await fetching;
    } catch (...) {
      // Every failure ends in the same view; nothing is logged or sent.
    }
    // A closed page, or a newer attempt started by "Tekrar dene", leaves this result unused.
    if (!*alive || attempt != page->attempt_) co_return;
    // A fetch that throws and one that returns no notice both end up here.
    if (!notice) {
      page->body_.set_visible_child("failed");
      co_return;
    }
    page->notice_ = notice;
    // Child names in the stack have to be unique, so an earlier text is taken out before the new
    // one is added.
    if (Gtk::Widget* old = page->body_.get_child_by_name("notice")) page->body_.remove(*old);
    page->body_.add(page->noticeView(*notice), "notice");
    page->body_.set_visible_child("notice");
  }

  void finish(std::optional<std::string> result) {
    if (!close_) return;
    // Emptied before the call, so a second click or Escape before the queued deletion stops at the
    // test above. Otherwise the future would be completed and the page deleted twice.
    auto close = std::move(close_);
    close_ = nullptr;
    close(std::move(result));
  }

  PrivacyNoticeFetch fetch_;
  bool acknowledge_;
  std::function<void(std::optional<std::string>)> close_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Stack body_;
  std::optional<PrivacyNotice> notice_;
  std::uint64_t attempt_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

qtk::Future<std::optional<std::string>> showPrivacyNotice(Gtk::Overlay& host, PrivacyNoticeFetch fetch,
                                                          bool acknowledge) {
  qtk::Completer<std::optional<std::string>> done;
  auto future = done.future();
  // The page needs the callback to be built, and the callback needs the page, so they share a slot
  // that is filled once the constructor has returned. The constructor does not call finish(), so
  // the slot is not read while it is null.
  auto page = std::make_shared<PrivacyNoticePage*>(nullptr);
  *page = new PrivacyNoticePage(std::move(fetch), acknowledge, [&host, page, done](std::optional<std::string> result) {
    PrivacyNoticePage* closing = *page;
    // Removed after this click's handling ends: the button that closed the page lives in it.
    qtk::Scheduler::current().post([&host, closing] {
      // The page is not a managed widget, so removing it from the overlay does not free it and it
      // is deleted by hand. `host` must still exist when this runs.
      if (closing->get_parent() != nullptr) static_cast<Gtk::Container&>(host).remove(*closing);
      delete closing;
    });
    done.complete(std::move(result));
  });
  host.add_overlay(**page);
  (*page)->show();
  (*page)->grab_focus();
  return future;
}

}  // namespace quatrima
