/*
 * Builds the diagnostics panel from GTK widgets and refreshes it from plain values. User actions
 * leave through the callbacks in actions_, each called only when it is set, and new state comes
 * back through the setters. setWindowSize() sizes the panel and lets applyCompact() rearrange the
 * same widgets when the width crosses the compact limit. Cards and event rows are fixed pools that
 * get refilled, result rows grow and shrink with the data, and peer lines are rebuilt on each
 * update.
 */
#include "app/screens/diagnostics/views/diagnostics_view.h"

#include <cairomm/context.h>
#include <gtkmm/separator.h>

#include <algorithm>

#include "app/build_config.h"
#include "app/components/theme.h"

namespace quatrima::diagnostics_screen {
namespace {

constexpr int kCardWidth = 232;
constexpr int kLabelWidth = 125;

// The state colours repeat the Argb constants of the self-test rules as CSS, for example kGreen
// 0xFF42F5A7 as #42F5A7, so a colour has to change in both places. The tonal rule names the theme
// ancestor and the button element, which makes it outweigh rules with a single class.
void installDiagnosticsStyles() {
  ui::installStylesheetOnce(
      ".q-diag-title { font-weight: 900; color: #FFFFFF; }\n"
      ".q-diag-title-wide { font-size: @fs(23); }\n"
      ".q-diag-title-compact { font-size: @fs(18); }\n"
      ".q-diag-heading { font-size: @fs(16); font-weight: 800; color: #FFFFFF; }\n"
      ".q-diag-grey { color: #91A1B8; }\n"
      ".q-diag-small { font-size: @fs(12); }\n"
      ".q-diag-time { font-size: @fs(12); color: #71819D; }\n"
      ".q-diag-light { color: #C7D3E8; }\n"
      ".q-diag-amber { color: #FFC857; }\n"
      ".q-diag-green { color: #42F5A7; }\n"
      ".q-diag-red { color: #FF4967; }\n"
      ".q-diag-blue { color: #74BAFF; }\n"
      ".q-diag-value { font-weight: 800; color: #FFFFFF; }\n"
      ".q-diag-card { background-color: rgba(255, 255, 255, 0.04); border: 1px solid rgba(255, 255, 255, 0.08);"
      " border-radius: 16px; padding: 10px 12px; }\n"
      ".q-diag-panel { background-color: rgba(7, 9, 19, 0.96); border: 1px solid rgba(116, 186, 255, 0.25); }\n"
      ".q-diag-validation { background-color: rgba(255, 255, 255, 0.03); border-radius: 28px; padding: 16px; }\n"
      ".q-diag-badge { background-image: linear-gradient(135deg, #2F6DFF, #74BAFF); border-radius: 14px;"
      " color: #FFFFFF; }\n"
      ".q-theme button.q-diag-tonal { background-image: none; background-color: rgba(116, 186, 255, 0.16);"
      " color: #CFE6FF; }\n");
}

// Maps a card's colour back to its style class, since the cards carry numbers but the widgets are
// coloured through CSS. A value outside the palette falls back to blue.
const char* colorClass(Argb color) {
  switch (color) {
    case kGreen: return "q-diag-green";
    case kAmber: return "q-diag-amber";
    case kRed: return "q-diag-red";
    case kGreyBlue: return "q-diag-grey";
    default: return "q-diag-blue";
  }
}

// Leaves exactly one state class of this list on the widget. With two present, the order of the
// rules in the stylesheet would decide the colour, not the latest call. A new state class must be
// added to the list, or it would stay on after a change.
void setColorClass(Gtk::Widget& widget, const char* wanted) {
  auto style = widget.get_style_context();
  for (const char* name : {"q-diag-green", "q-diag-amber", "q-diag-red", "q-diag-grey", "q-diag-blue", "q-diag-light"}) {
    // The string_view makes this a comparison of characters; two char pointers would only compare
    // addresses.
    if (name != std::string_view(wanted)) style->remove_class(name);
  }
  style->add_class(wanted);
}

// Prepares a left-aligned label for running text that wraps to the width its box gives it.
void plainLabel(Gtk::Label& label, const char* cssClass = nullptr) {
  label.set_xalign(0);
  label.set_line_wrap(true);
  // Caps the natural width at one character, so a long sentence does not ask for a wide panel; the
  // label still fills the space it is allocated.
  label.set_max_width_chars(1);
  if (cssClass != nullptr) label.get_style_context()->add_class(cssClass);
}

Gtk::Label& heading(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->get_style_context()->add_class("q-diag-heading");
  return *label;
}

void tonal(Gtk::Button& button, const std::string& text) {
  button.set_label(text);
  button.get_style_context()->add_class("q-diag-tonal");
  button.set_valign(Gtk::ALIGN_CENTER);
}

}  // namespace

// A rounded track with a green fill on top, whose length is the level's share of the width. It
// does no clamping itself, so callers must pass a level from 0 to 1, as setLiveTests() does.
class LevelBar : public Gtk::DrawingArea {
 public:
  LevelBar() {
    set_size_request(80, 9);
    set_valign(Gtk::ALIGN_CENTER);
  }
  void setLevel(double level) {
    // An unchanged level asks for no redraw, which matters because the level may be set again and
    // again during a microphone test.
    if (level == level_) return;
    level_ = level;
    queue_draw();
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double width = get_allocated_width();
    const double height = get_allocated_height();
    // Draws a bar with round ends, w pixels long. At height 9 the radius is 4.5, so w = 40 puts
    // the end centres at 4.5 and 35.5.
    const auto pill = [&](double w) {
      const double r = height / 2;
      if (w <= 0) return;
      cr->begin_new_sub_path();
      // For a w below the height, both centres fall together and the shape becomes a full circle;
      // without the max the right end would move left of the left one.
      cr->arc(std::max(r, w - r), r, r, -M_PI / 2, M_PI / 2);
      cr->arc(r, r, r, M_PI / 2, 3 * M_PI / 2);
      cr->close_path();
      cr->fill();
    };
    ui::setSourceArgb(cr, 0xFF19233B);
    pill(width);
    ui::setSourceArgb(cr, kGreen);
    // At level 0 the width is 0 and pill() returns early, so only the track shows.
    pill(width * level_);
    return true;
  }

 private:
  double level_ = 0;
};

// One tile of the summary grid: a coloured dot, a small grey caption and a bold value. It keeps
// the card it shows, both to skip needless updates and to let summaryTexts() read it back.
class SummaryCardView : public Gtk::Box {
 public:
  SummaryCardView() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10) {
    get_style_context()->add_class("q-diag-card");
    icon_.set_from_icon_name("media-record-symbolic", Gtk::ICON_SIZE_BUTTON);
    pack_start(icon_, false, false);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    label_.set_xalign(0);
    label_.get_style_context()->add_class("q-diag-grey");
    label_.get_style_context()->add_class("q-diag-small");
    value_.set_xalign(0);
    value_.set_ellipsize(Pango::ELLIPSIZE_END);
    value_.get_style_context()->add_class("q-diag-value");
    texts->pack_start(label_, false, false);
    texts->pack_start(value_, false, false);
    pack_start(*texts, true, true);
  }
  void set(const SummaryCard& card) {
    // The comparison covers label, value and colour, so an unchanged card leaves its labels and
    // style classes alone on a refresh.
    if (card == card_) return;
    card_ = card;
    label_.set_text(card.label);
    value_.set_text(card.value);
    setColorClass(icon_, colorClass(card.color));
  }
  const SummaryCard& card() const { return card_; }

 private:
  // Colour 0 is not in the palette, so the first card from summaryCards() always differs and the
  // icon gets its colour class.
  SummaryCard card_{"", "", 0};
  Gtk::Image icon_;
  Gtk::Label label_;
  Gtk::Label value_;
};

// One line of the event list: an icon for the level, the time and the message. The rows are
// created once and refilled, so showing new events creates no widgets.
class EventRowView : public Gtk::Box {
 public:
  EventRowView() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
    icon_.set_pixel_size(16);
    pack_start(icon_, false, false);
    time_.get_style_context()->add_class("q-diag-time");
    pack_start(time_, false, false);
    message_.set_xalign(0);
    message_.set_ellipsize(Pango::ELLIPSIZE_END);
    pack_start(message_, true, true);
  }
  void set(const EventRow& row) {
    if (row == row_) return;
    row_ = row;
    const bool error = row.level == "error";
    const bool warning = row.level == "warning";
    // Levels other than "error" and "warning" get the ok icon and blue.
    icon_.set_from_icon_name(error ? "dialog-error-symbolic" : warning ? "dialog-warning-symbolic" : "emblem-ok-symbolic",
                             Gtk::ICON_SIZE_BUTTON);
    // A pixel size takes precedence over the named icon size passed above, so the icon is drawn at
    // 16 pixels.
    icon_.set_pixel_size(16);
    setColorClass(icon_, error ? "q-diag-red" : warning ? "q-diag-amber" : "q-diag-blue");
    time_.set_text(row.time);
    message_.set_text(row.message);
  }
  const EventRow& row() const { return row_; }

 private:
  // The "-" makes the start value differ from a wholly empty row, so even such a row gets its icon
  // on the first set().
  EventRow row_{"-", "", ""};
  Gtk::Image icon_;
  Gtk::Label time_;
  Gtk::Label message_;
};

// Creates the sections in their order on the page, then brings each into its empty state.
// applyCompact() comes last because it rearranges widgets and cards that the build methods must
// have created first.
DiagnosticsView::DiagnosticsView(DiagnosticsActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), actions_(std::move(actions)), level_(std::make_unique<LevelBar>()) {
  installDiagnosticsStyles();
  set_name("diagnostics-screen");
  card_.get_style_context()->add_class("q-dialog-card");
  card_.get_style_context()->add_class("q-diag-panel");
  pack_start(card_, true, true);
  buildHeader();
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 18);
  buildResults(*page);
  buildSummary(*page);
  buildLiveTests(*page);
  buildValidation(*page);
  buildEvents(*page);
  // There is no horizontal scrolling, so the content's minimum width becomes a minimum for the
  // panel; this is why long texts here wrap or end in an ellipsis.
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.add(*page);
  card_.pack_start(scroll_, true, true);
  // Must run before the flags below are set. GTK skips a widget with that flag together with its
  // children, so the divider and the line inside keyRow_ would otherwise stay hidden when the row
  // is shown later.
  show_all_children();
  // Parts that the layout shows or hides stay as it says when the dialog shows everything.
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&keyRow_, &micLabelRow_, &packageLabel_, &selfTestLabel_}) {
    part->set_no_show_all(true);
  }
  setResults({});
  setEvents({});
  setBusy(false, false);
  applyCompact();
}

// Defined here, where LevelBar, SummaryCardView and EventRowView are complete types, as unique_ptr
// needs to delete them.
DiagnosticsView::~DiagnosticsView() = default;

// Lays out badge, titles and the three buttons in a fixed bar above the scrolling page, so they
// stay in reach while the page scrolls.
void DiagnosticsView::buildHeader() {
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  // The badge: a heart-monitor trace on the blue gradient, drawn so it needs no icon theme.
  auto* badge = Gtk::make_managed<Gtk::DrawingArea>();
  badge->set_size_request(48, 48);
  badge->set_valign(Gtk::ALIGN_CENTER);
  badge->signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
    // Four quarter circles of radius 14 trace a 48 by 48 square clockwise from the top right;
    // cairo joins the end of each arc to the start of the next with a straight line.
    const double r = 14;
    cr->begin_new_sub_path();
    cr->arc(48 - r, r, r, -M_PI / 2, 0);
    cr->arc(48 - r, 48 - r, r, 0, M_PI / 2);
    cr->arc(r, 48 - r, r, M_PI / 2, M_PI);
    cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
    auto gradient = Cairo::LinearGradient::create(0, 0, 48, 48);
    gradient->add_color_stop_rgb(0, 0x2F / 255.0, 0x6D / 255.0, 1.0);
    gradient->add_color_stop_rgb(1, 0x74 / 255.0, 0xBA / 255.0, 1.0);
    cr->set_source(gradient);
    cr->fill();
    cr->set_source_rgb(1, 1, 1);
    cr->set_line_width(3);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->move_to(10, 25);
    cr->line_to(18, 25);
    cr->line_to(22, 15);
    cr->line_to(27, 34);
    cr->line_to(31, 22);
    cr->line_to(38, 25);
    cr->stroke();
    // Returning true ends the drawing here, so no later handler paints over the badge.
    return true;
  });
  header->pack_start(*badge, false, false);
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  titles->set_valign(Gtk::ALIGN_CENTER);
  title_.set_text("Gerçek Kullanım Testi");
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.get_style_context()->add_class("q-diag-title");
  subtitle_.set_text("Ses, bağlantı, global tuşlar ve yerel tanılama tek ekranda.");
  plainLabel(subtitle_, "q-diag-grey");
  // applyCompact() decides whether the subtitle shows; the flag keeps a later "show all" from
  // bringing it back in the compact layout.
  subtitle_.set_no_show_all(true);
  titles->pack_start(title_, false, false);
  titles->pack_start(subtitle_, false, false);
  header->pack_start(*titles, true, true);

  // Gives both action buttons the same inside: icon, spinner and label side by side. The labels
  // are still empty here and get their text in applyCompact().
  const auto face = [](Gtk::Button& button, Gtk::Box& box, Gtk::Image& icon, Gtk::Spinner& spinner, Gtk::Label& label,
                       const char* iconName) {
    icon.set_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
    spinner.set_size_request(16, 16);
    // setBusy() swaps icon and spinner; without the flag, "show all" would reveal the spinner on
    // an idle button.
    spinner.set_no_show_all(true);
    box.pack_start(icon, false, false);
    box.pack_start(spinner, false, false);
    box.pack_start(label, false, false);
    button.add(box);
    button.set_valign(Gtk::ALIGN_CENTER);
  };
  face(package_, packageFace_, packageIcon_, packageSpinner_, packageLabel_, "package-x-generic-symbolic");
  package_.set_name("diagnostics-package");
  package_.get_style_context()->add_class("q-diag-tonal");
  package_.signal_clicked().connect([this] {
    // Checks the flag as well as relying on the disabled button, so a click that still gets
    // through starts no second package.
    if (!packaging_ && actions_.createPackage) actions_.createPackage();
  });
  face(selfTest_, selfTestFace_, selfTestIcon_, selfTestSpinner_, selfTestLabel_, "media-playlist-repeat-symbolic");
  selfTest_.set_name("diagnostics-self-test");
  selfTest_.get_style_context()->add_class("q-filled");
  selfTest_.signal_clicked().connect([this] {
    if (!selfTestRunning_ && actions_.runSelfTest) actions_.runSelfTest();
  });
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("diagnostics-close");
  close->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_tooltip_text("Kapat");
  close->set_valign(Gtk::ALIGN_CENTER);
  close->signal_clicked().connect([this] {
    if (actions_.close) actions_.close();
  });
  header->pack_start(package_, false, false);
  header->pack_start(selfTest_, false, false);
  header->pack_start(*close, false, false);
  card_.pack_start(*header, false, false);
}

// The panel starts without rows; setResults() fills resultRows_ and makes the panel visible once
// there is something to show.
void DiagnosticsView::buildResults(Gtk::Box& page) {
  Gtk::Label& title = heading("Otomatik Kontrol Sonuçları");
  results_.pack_start(title, false, false);
  results_.pack_start(resultRows_, false, false);
  // Shown by hand: the panel is left out of "show all" until there are results.
  title.show();
  resultRows_.show();
  results_.set_no_show_all(true);
  page.pack_start(results_, false, false);
}

void DiagnosticsView::buildSummary(Gtk::Box& page) {
  summary_.set_selection_mode(Gtk::SELECTION_NONE);
  summary_.set_column_spacing(10);
  summary_.set_row_spacing(10);
  summary_.set_homogeneous(true);
  summary_.set_max_children_per_line(4);
  // The count has to match the eleven cards of summaryCards(), since setSummary() pairs them by
  // position and drops those beyond the pool.
  for (int i = 0; i < 11; ++i) {
    cards_.push_back(std::make_unique<SummaryCardView>());
    summary_.add(*cards_.back());
  }
  page.pack_start(summary_, false, false);
}

// Builds the microphone test, the key test and the sound test from top to bottom. The buttons only
// call their actions; what they show afterwards comes from setLiveTests().
void DiagnosticsView::buildLiveTests(Gtk::Box& page) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  box->pack_start(heading("Canlı Testler"), false, false);

  micLabel_.set_text("Mikrofon seviyesi");
  micLabel_.set_xalign(0);
  micLabel_.set_size_request(kLabelWidth, -1);
  micPercent_.set_name("diagnostics-mic-percent");
  micPercent_.get_style_context()->add_class("q-diag-value");
  tonal(micButton_, "Mikrofonu Test Et");
  micButton_.set_name("diagnostics-mic-test");
  micButton_.signal_clicked().connect([this] {
    if (actions_.toggleMicTest) actions_.toggleMicTest();
  });
  // Both microphone rows are still empty at this point: applyCompact() distributes label, bar,
  // percentage and button between them.
  box->pack_start(micLabelRow_, false, false);
  box->pack_start(micRow_, false, false);
  auto* hint = Gtk::make_managed<Gtk::Label>("Testte kendi sesinizi duyarsınız; yankı oluşmaması için kulaklık kullanın.");
  plainLabel(*hint, "q-diag-grey");
  hint->get_style_context()->add_class("q-diag-small");
  box->pack_start(*hint, false, false);

  keyRow_.set_name("diagnostics-key-row");
  auto* keySeparator = Gtk::make_managed<Gtk::Separator>();
  auto* keyLabel = Gtk::make_managed<Gtk::Label>("Global tuş yakalama");
  keyLabel->set_xalign(0);
  keyLabel->set_size_request(kLabelWidth, -1);
  keyText_.set_xalign(0);
  keyText_.set_ellipsize(Pango::ELLIPSIZE_END);
  keyText_.set_name("diagnostics-key-text");
  tonal(keyButton_, "Test Et");
  keyButton_.set_name("diagnostics-key-test");
  keyButton_.signal_clicked().connect([this] {
    // One button serves both directions. The choice follows keyCapturing_, which setLiveTests()
    // last stored, so a click alone does not flip the button; the owner has to report the new
    // state.
    const auto& act = keyCapturing_ ? actions_.stopKeyTest : actions_.startKeyTest;
    if (act) act();
  });
  // The row with its divider above; only a wide screen shows it.
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  line->pack_start(*keyLabel, false, false);
  line->pack_start(keyText_, true, true);
  line->pack_start(keyButton_, false, false);
  keyRow_.pack_start(*keySeparator, false, false);
  keyRow_.pack_start(*line, false, false);
  box->pack_start(keyRow_, false, false);

  box->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
  auto* soundRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* soundText = Gtk::make_managed<Gtk::Label>("Çıkış aygıtından QUATRIMA mesaj sesini çal.");
  plainLabel(*soundText);
  auto* play = Gtk::make_managed<Gtk::Button>();
  tonal(*play, "Sesi Çal");
  play->set_name("diagnostics-play-sound");
  play->set_image_from_icon_name("media-playback-start-symbolic", Gtk::ICON_SIZE_BUTTON);
  // Desktop settings can hide images in buttons that also have a label; this keeps the play icon
  // visible.
  play->set_always_show_image(true);
  play->signal_clicked().connect([this] {
    if (actions_.playSound) actions_.playSound();
  });
  soundRow->pack_start(*soundText, true, true);
  soundRow->pack_start(*play, false, false);
  box->pack_start(*soundRow, false, false);
  page.pack_start(*box, false, false);
}

// Shows the protection and version lines, the peer lines and one drop-down per visible checklist
// entry. The drop-downs use the stored answer values as row ids, so an id can go to the answer
// action without translation.
void DiagnosticsView::buildValidation(Gtk::Box& page) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  box->get_style_context()->add_class("q-diag-validation");
  box->pack_start(heading("Ses koruması ve gerçek cihaz doğrulaması"), false, false);
  plainLabel(protection_, "q-diag-light");
  plainLabel(versions_, "q-diag-light");
  box->pack_start(protection_, false, false);
  box->pack_start(versions_, false, false);
  box->pack_start(peers_, false, false);
  auto* note = Gtk::make_managed<Gtk::Label>(
      "Aşağıdaki sonuçları denedikten sonra seç. Otomatik kontroller bu denemelerin yerine geçmez. Sonuçlar tanılama "
      "paketine eklenir.");
  plainLabel(*note, "q-diag-grey");
  box->pack_start(*note, false, false);
  for (const auto& entry : kChecklist) {
    // A hidden entry gets no drop-down here, but manualValidation() still writes its key to the
    // package.
    if (!entry.shown) continue;
    auto* text = Gtk::make_managed<Gtk::Label>(entry.text);
    plainLabel(*text);
    text->set_margin_top(6);
    box->pack_start(*text, false, false);
    auto* choice = Gtk::make_managed<Gtk::ComboBoxText>();
    for (const auto& answer : kChecklistAnswers) choice->append(answer.value, answer.label);
    // Selected before the signal is connected, so the starting choice is not reported as the
    // user's answer.
    choice->set_active_id("not_tested");
    choice->set_size_request(-1, 48);
    choice->set_name(std::string("checklist-") + entry.key);
    // The key is captured by value, because the handler runs long after this loop has ended.
    const std::string key = entry.key;
    choice->signal_changed().connect([this, choice, key] {
      const std::string id = choice->get_active_id();
      // The id is empty when no row is active, and such a change is not an answer.
      if (!id.empty() && actions_.answer) actions_.answer(key, id);
    });
    box->pack_start(*choice, false, false);
    // Keeps key and widget together for setValidation() and checklistChoice(); the drop-down
    // itself belongs to its container.
    choices_.emplace_back(entry.key, choice);
  }
  page.pack_start(*box, false, false);
}

// Creates the whole pool of 14 rows up front, all under the heading and the "no events" line;
// setEvents() then only fills and shows them.
void DiagnosticsView::buildEvents(Gtk::Box& page) {
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  head->pack_start(heading("Son Tanılama Olayları"), true, true);
  auto* version = Gtk::make_managed<Gtk::Label>(std::string("QUATRIMA ") + build_config::kAppVersion);
  version->get_style_context()->add_class("q-diag-grey");
  head->pack_start(*version, false, false);
  page.pack_start(*head, false, false);
  noEvents_.set_text("Henüz olay kaydı yok.");
  noEvents_.set_xalign(0);
  noEvents_.get_style_context()->add_class("q-diag-grey");
  noEvents_.set_no_show_all(true);
  page.pack_start(noEvents_, false, false);
  for (std::size_t i = 0; i < kShownEvents; ++i) {
    events_.push_back(std::make_unique<EventRowView>());
    events_.back()->set_no_show_all(true);
    // Shows the icon and labels inside while the row itself stays hidden, so setEvents() only has
    // to switch the row's own visibility.
    events_.back()->show_all_children();
    page.pack_start(*events_.back(), false, false);
  }
}

// Sizes the panel for the window, less an inset on each side. In the wide layout a 1200 by 900
// window leaves 1164 by 864, which the caps reduce to 1040 by 760. In the compact layout a 400 by
// 700 window gives 384 by 684, with no cap on the height. The inner max keeps a tiny window from
// producing a negative size.
void DiagnosticsView::setWindowSize(int width, int height) {
  const bool compact = width < kCompactWidth;
  const int inset = compact ? 8 : 18;
  const int panelWidth = std::min(1040, std::max(0, width - 2 * inset));
  const int panelHeight = compact ? std::max(0, height - 2 * inset) : std::min(760, std::max(0, height - 2 * inset));
  set_size_request(panelWidth, panelHeight);
  // The size follows each call, but the costlier rearranging below happens only when the layout
  // actually changes.
  if (compact == compact_) return;
  compact_ = compact;
  applyCompact();
}

// Applies compact_ to every part that differs between the layouts. It sets each part outright and
// does not toggle, so it can run again with the same value, and the constructor uses it for the
// first layout.
void DiagnosticsView::applyCompact() {
  card_.set_border_width(compact_ ? 14 : 22);
  auto titleStyle = title_.get_style_context();
  titleStyle->remove_class(compact_ ? "q-diag-title-wide" : "q-diag-title-compact");
  titleStyle->add_class(compact_ ? "q-diag-title-compact" : "q-diag-title-wide");
  subtitle_.set_visible(!compact_);
  packageLabel_.set_text("Tanılama Paketi");
  selfTestLabel_.set_text("Tümünü Test Et");
  packageLabel_.set_visible(!compact_);
  selfTestLabel_.set_visible(!compact_);
  // In the compact layout the buttons show only an icon, so the tooltip takes over the label's
  // job; the wide layout clears it.
  package_.set_tooltip_text(compact_ ? "Tanılama paketi" : "");
  selfTest_.set_tooltip_text(compact_ ? "Tümünü test et" : "");
  // -1 removes the fixed width again, so a card can fill the single column of the compact layout.
  for (auto& card : cards_) card->set_size_request(compact_ ? -1 : kCardWidth, -1);
  summary_.set_max_children_per_line(compact_ ? 1 : 4);
  summary_.set_min_children_per_line(1);

  // Wide: label, bar, percentage and button in one row; compact: label and percentage above.
  for (Gtk::Widget* child : micRow_.get_children()) micRow_.remove(*child);
  for (Gtk::Widget* child : micLabelRow_.get_children()) micLabelRow_.remove(*child);
  if (compact_) {
    micLabelRow_.pack_start(micLabel_, true, true);
    micLabelRow_.pack_start(micPercent_, false, false);
    micRow_.pack_start(*level_, true, true);
    micRow_.pack_start(micButton_, false, false);
    micLabelRow_.show_all();
    micLabelRow_.show();
  } else {
    micRow_.pack_start(micLabel_, false, false);
    micRow_.pack_start(*level_, true, true);
    micRow_.pack_start(micPercent_, false, false);
    micRow_.pack_start(micButton_, false, false);
    micLabelRow_.hide();
  }
  micRow_.show_all();
  keyRow_.set_visible(!compact_);
  setBusy(packaging_, selfTestRunning_);
}

// Stores both flags, which the click handlers check, and swaps icon for spinner on each button.
// The two jobs are independent: a running self-test leaves the package button usable. The spinner
// is stopped as well as hidden, so it does not keep animating unseen.
void DiagnosticsView::setBusy(bool packaging, bool selfTestRunning) {
  packaging_ = packaging;
  selfTestRunning_ = selfTestRunning;
  package_.set_sensitive(!packaging);
  packageIcon_.set_visible(!packaging);
  packageSpinner_.set_visible(packaging);
  packaging ? packageSpinner_.start() : packageSpinner_.stop();
  selfTest_.set_sensitive(!selfTestRunning);
  selfTestIcon_.set_visible(!selfTestRunning);
  selfTestSpinner_.set_visible(selfTestRunning);
  selfTestRunning ? selfTestSpinner_.start() : selfTestSpinner_.stop();
}

// Matches the number of rows to the results first and then rewrites all of them, so rows are
// reused between runs and their order follows the results.
void DiagnosticsView::setResults(const std::vector<SelfTestResult>& results) {
  while (resultWidgets_.size() > results.size()) {
    // The two pointers are copied out before the pop. Removing the row destroys it along with its
    // icon and label, so resultWidgets_ must not keep them.
    auto [icon, label] = resultWidgets_.back();
    resultWidgets_.pop_back();
    resultRows_.remove(*icon->get_parent());
  }
  while (resultWidgets_.size() < results.size()) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_pixel_size(20);
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_xalign(0);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    row->pack_start(*icon, false, false);
    row->pack_start(*label, true, true);
    resultRows_.pack_start(*row, false, false);
    // New GTK widgets start hidden, and the results panel is left out of "show all", so each row
    // has to be shown here.
    row->show_all();
    resultWidgets_.emplace_back(icon, label);
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    auto [icon, label] = resultWidgets_[i];
    const Verdict verdict = verdictOf(results[i]);
    icon->set_from_icon_name(verdict == Verdict::passed    ? "object-select-symbolic"
                             : verdict == Verdict::warning ? "dialog-warning-symbolic"
                                                           : "window-close-symbolic",
                             Gtk::ICON_SIZE_BUTTON);
    icon->set_pixel_size(20);
    setColorClass(*icon, verdict == Verdict::passed    ? "q-diag-green"
                         : verdict == Verdict::warning ? "q-diag-amber"
                                                       : "q-diag-red");
    label->set_text(resultText(results[i]));
  }
  // Empty results hide the heading together with the rows.
  results_.set_visible(!results.empty());
  // The page grew or shrank above everything else: the whole viewport draws again.
  scroll_.queue_resize();
  scroll_.queue_draw();
}

// Pairs cards and tiles by position. Extra cards are ignored, and tiles without a new card keep
// what they showed before.
void DiagnosticsView::setSummary(const std::vector<SummaryCard>& cards) {
  for (std::size_t i = 0; i < cards.size() && i < cards_.size(); ++i) cards_[i]->set(cards[i]);
}

// Updates the microphone and key rows from one set of facts. The bar and the percentage clamp the
// level in the same way, so 1.7 fills the bar and reads "%100".
void DiagnosticsView::setLiveTests(const LiveTestFacts& facts) {
  level_->setLevel(clampedLevel(facts.micLevel));
  micPercent_.set_text(micLevelText(facts.micLevel));
  micButton_.set_label(facts.micTestActive ? "Durdur" : "Mikrofonu Test Et");
  // Stored for the key button's handler, which picks start or stop by it.
  keyCapturing_ = facts.keyCapturing;
  // While capturing, the prompt replaces the outcome text, which may still be that of the previous
  // test.
  keyText_.set_text(facts.keyCapturing ? "Bir tuşa veya mouse tuşuna basın…" : facts.keyText);
  setColorClass(keyText_, facts.keyCapturing ? "q-diag-amber" : "q-diag-light");
  keyButton_.set_label(facts.keyCapturing ? "İptal" : "Test Et");
}

// Brings the section in line with the given facts and answers; a key without a stored answer is
// shown as "not_tested".
void DiagnosticsView::setValidation(const ValidationFacts& facts, const ChecklistAnswers& answers) {
  protection_.set_text(facts.protectionLine);
  versions_.set_text(facts.versionsLine);
  // The old peer labels are managed by GTK and are destroyed on removal, so nothing else may hold
  // a pointer to them.
  for (Gtk::Widget* child : peers_.get_children()) peers_.remove(*child);
  for (const auto& line : facts.peerLines) {
    auto* label = Gtk::make_managed<Gtk::Label>(line);
    plainLabel(*label, "q-diag-light");
    peers_.pack_start(*label, false, false);
    label->show();
  }
  for (auto& [key, choice] : choices_) {
    const std::string answer = answerOf(answers, key);
    // set_active_id() emits the changed signal, which calls the answer action again. Comparing
    // first limits this to real differences and avoids a needless round through the owner.
    if (choice->get_active_id() != answer) choice->set_active_id(answer);
  }
}

// Shows the rows in the order given, so the caller must pass them newest first for the newest to
// be on top. Rows beyond the pool are dropped: with 20 given, the first 14 appear; with 3 given,
// the other 11 are hidden.
void DiagnosticsView::setEvents(const std::vector<EventRow>& rows) {
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (i < rows.size()) events_[i]->set(rows[i]);
    events_[i]->set_visible(i < rows.size());
  }
  noEvents_.set_visible(rows.empty());
}

// Reads the texts back from the labels, so it gives what the panel displays and not the data it
// was given.
std::vector<std::string> DiagnosticsView::resultTexts() const {
  std::vector<std::string> texts;
  // get_visible() reads the widget's own flag, so this works even when the screen itself is not on
  // display.
  if (!results_.get_visible()) return texts;
  for (const auto& [icon, label] : resultWidgets_) texts.push_back(label->get_text());
  return texts;
}

// Returns label and value of each tile in grid order; tiles that were never filled give empty
// texts.
std::vector<std::pair<std::string, std::string>> DiagnosticsView::summaryTexts() const {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& card : cards_) texts.emplace_back(card->card().label, card->card().value);
  return texts;
}

std::vector<std::string> DiagnosticsView::eventMessages() const {
  std::vector<std::string> messages;
  for (const auto& row : events_) {
    // A hidden row keeps the event it last showed, so only visible rows count.
    if (row->get_visible()) messages.push_back(row->row().message);
  }
  return messages;
}

// Finds the drop-down of a checklist key. The result is null for an unknown key and for an entry
// that is not shown; otherwise the view keeps ownership, so the caller must not delete it or use
// it after the view is gone.
Gtk::ComboBoxText* DiagnosticsView::checklistChoice(const std::string& key) {
  for (auto& [entryKey, choice] : choices_) {
    if (entryKey == key) return choice;
  }
  return nullptr;
}

}  // namespace quatrima::diagnostics_screen
