/*
 * Lets the user pick what to share and resolves to the selection, or to nothing on cancel.
 * ScreenSourceChoice holds the entries, the selection and the mode, while the view keeps the
 * pictures by source id; loads, source events, taps and the dual switch change these and then call
 * refresh(), which updates the widgets from them. load() asks for a full listing on opening, on a
 * tab change and on the refresh button. After a listing arrives, a timer asks for rescans, whose
 * differences come back through the callbacks of DesktopSources. Timer and callbacks capture the
 * view, so its destructor detaches both.
 */
#include "app/screens/media_share/views/screen_source_dialog.h"

#include <gtkmm.h>

#include <map>

#include "app/components/glass_card.h"
#include "app/components/quatrima_dialog.h"
#include "app/components/segmented_switch.h"
#include "app/components/view_lifetime.h"
#include "toolkit/async/timer.h"

namespace quatrima {
namespace {

constexpr int kThumbnailWidth = 520;
constexpr int kThumbnailHeight = 320;
// Three tiles with two gaps of 12 take 3 * 245 + 24 = 759 pixels, which fits the card's requested
// width of 820 with its insets of 22.
constexpr int kTileWidth = 245;
// Width over height: 245 / 1.28 is 191.4, cut to a tile height of 191. The picture asks for 229 x
// 151 of that, leaving room for the name and the borders.
constexpr double kTileRatio = 1.28;
constexpr auto kRescanEvery = std::chrono::seconds(3);

// One source: its thumbnail (or a desktop icon on a dark panel), its name cut with an ellipsis,
// and in dual mode the number of its place.
class SourceTile : public Gtk::Button {
 public:
  explicit SourceTile(std::function<void()> onTap) {
    set_relief(Gtk::RELIEF_NONE);
    set_size_request(kTileWidth, static_cast<int>(kTileWidth / kTileRatio));
    get_style_context()->add_class("q-source-tile");
    picture_.set_size_request(kTileWidth - 16, static_cast<int>(kTileWidth / kTileRatio) - 40);
    picture_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return drawPicture(cr); });
    name_.set_ellipsize(Pango::ELLIPSIZE_END);
    name_.set_xalign(0);
    column_.pack_start(picture_, true, true);
    column_.pack_start(name_, false, false);
    add(column_);
    signal_clicked().connect(std::move(onTap));
  }

  // Hides Gtk::Widget::show(), so the tile itself is made visible with show_all(). The picture and
  // the badge are only stored here; queue_draw() makes drawPicture() run with them.
  void show(const DesktopSource& source, int badge, bool selected) {
    name_.set_text(source.entry.name);
    thumbnail_ = source.thumbnail;
    badge_ = badge;
    auto style = get_style_context();
    if (selected) {
      style->add_class("q-selected");
    } else {
      style->remove_class("q-selected");
    }
    picture_.queue_draw();
  }

 private:
  // Paints the dark panel first, then the thumbnail or the icon, and the badge last so that it
  // lies on top.
  bool drawPicture(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double width = picture_.get_allocated_width();
    const double height = picture_.get_allocated_height();
    cr->set_source_rgb(0.05, 0.06, 0.1);
    cr->rectangle(0, 0, width, height);
    cr->fill();
    if (thumbnail_) {
      // The smaller ratio fits the whole picture in and keeps its shape. A 520 x 292 thumbnail in
      // a 229 x 151 area gets min(0.44, 0.52) = 0.44, so it is about 229 x 129 and starts about 11
      // pixels down.
      const double scale = std::min(width / thumbnail_->get_width(), height / thumbnail_->get_height());
      // The scaling is undone by restore(), so the badge is drawn in plain pixels whatever the
      // thumbnail's size.
      cr->save();
      cr->translate((width - thumbnail_->get_width() * scale) / 2, (height - thumbnail_->get_height() * scale) / 2);
      cr->scale(scale, scale);
      Gdk::Cairo::set_source_pixbuf(cr, thumbnail_, 0, 0);
      cr->paint();
      cr->restore();
    } else {
      auto icon = Gtk::IconTheme::get_default()->load_icon("computer-symbolic", 32, Gtk::ICON_LOOKUP_FORCE_SIZE);
      if (icon) {
        Gdk::Cairo::set_source_pixbuf(cr, icon, (width - 32) / 2, (height - 32) / 2);
        cr->paint();
      }
    }
    // A badge of 0 means no number.
    if (badge_ > 0) {
      cr->set_source_rgb(0.0, 0.78, 1.0);
      cr->arc(16, 16, 12, 0, 2 * G_PI);
      cr->fill();
      cr->set_source_rgb(0, 0, 0);
      auto layout = picture_.create_pango_layout(std::to_string(badge_));
      int w = 0;
      int h = 0;
      layout->get_pixel_size(w, h);
      // Text is placed by its top left corner, so half its measured size is taken off the circle's
      // centre: a digit of 8 x 17 starts at 12, 7.5.
      cr->move_to(16 - w / 2.0, 16 - h / 2.0);
      layout->show_in_cairo_context(cr);
    }
    return true;
  }

  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::DrawingArea picture_;
  Gtk::Label name_;
  Glib::RefPtr<Gdk::Pixbuf> thumbnail_;
  int badge_ = 0;
};

class ScreenSourceView : public Gtk::Box, public ui::ViewLifetime {
 public:
  // The widgets and the callbacks are set up before load(), because load() calls refresh() at once
  // and refresh() uses tabs, rows and buttons alike.
  ScreenSourceView(std::shared_ptr<DesktopSources> sources, std::shared_ptr<ui::DialogRoute<ScreenShareSelection>> route)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14), held_(std::move(sources)), sources_(*held_), route_(std::move(route)) {
    set_name("screen-source-dialog");
    buildHeader();
    tabs_ = std::make_unique<ui::QuatrimaSegmentedSwitch>(
        std::vector<ui::QuatrimaTab>{{"Ekranlar", "video-display-symbolic"}, {"Pencereler", "window-new-symbolic"}}, 0,
        [this](int index) { changeTab(index); }, 42, std::vector<ui::Argb>{});
    pack_start(*tabs_, false, false);
    buildDualRow();
    buildQuality();
    buildBody();
    buildActions();
    sources_.onAdded = [this](const DesktopSource& source) { takeEvent(source, false); };
    sources_.onThumbnailChanged = [this](const DesktopSource& source) { takeEvent(source, false); };
    // Only an id arrives here, so both the stored picture and the choice are told to drop it;
    // refresh() then closes the gap in the grid.
    sources_.onRemoved = [this](const std::string& id) {
      shown_.erase(id);
      choice_.removed(id);
      refresh();
    };
    load();
  }

  ~ScreenSourceView() override {
    // Closing by any path ends the scans and the subscriptions.
    rescans_.cancel();
    // The callbacks capture this view, and the source object is shared and may live longer, so
    // they are cleared. held_ keeps it alive during this body.
    sources_.onAdded = nullptr;
    sources_.onRemoved = nullptr;
    sources_.onThumbnailChanged = nullptr;
  }

 private:
  void buildHeader() {
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("video-display-symbolic", Gtk::ICON_SIZE_DND);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* title = Gtk::make_managed<Gtk::Label>("Ekran Paylaş");
    title->set_xalign(0);
    title->get_style_context()->add_class("q-dialog-title");
    auto* line = Gtk::make_managed<Gtk::Label>("Paylaşmak istediğin ekranı veya pencereyi seç.");
    line->set_xalign(0);
    line->get_style_context()->add_class("dim-label");
    texts->pack_start(*title, false, false);
    texts->pack_start(*line, false, false);
    refreshButton_.set_image_from_icon_name("view-refresh-symbolic");
    refreshButton_.set_tooltip_text("Yenile");
    refreshButton_.set_name("screen-source-refresh");
    refreshButton_.signal_clicked().connect([this] { load(); });
    auto* close = Gtk::make_managed<Gtk::Button>();
    close->set_image_from_icon_name("window-close-symbolic");
    close->set_tooltip_text("Kapat");
    close->set_name("screen-source-close");
    // Popping without a value is the cancelled result; the cancel button does the same.
    close->signal_clicked().connect([this] { route_->pop(); });
    header->pack_start(*icon, false, false);
    header->pack_start(*texts, true, true);
    header->pack_start(refreshButton_, false, false);
    header->pack_start(*close, false, false);
    pack_start(*header, false, false);
  }

  void buildDualRow() {
    // Keeps the card's show_all() from revealing the row, whose visibility refresh() takes from
    // dualModeOffered(). The children need their own show calls below for the same reason.
    dualRow_.set_no_show_all(true);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("view-dual-symbolic", Gtk::ICON_SIZE_BUTTON);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* title = Gtk::make_managed<Gtk::Label>("İki ekranı aynı anda yayınla");
    title->set_xalign(0);
    dualLine_.set_xalign(0);
    dualLine_.get_style_context()->add_class("dim-label");
    texts->pack_start(*title, false, false);
    texts->pack_start(dualLine_, false, false);
    dualSwitch_.set_name("screen-source-dual");
    dualSwitch_.set_valign(Gtk::ALIGN_CENTER);
    dualSwitch_.property_active().signal_changed().connect([this] {
      // refresh() sets the switch too, and that emits this signal; without the guard it would call
      // back into refresh().
      if (updating_ || dualSwitch_.get_active() == choice_.dualMode()) return;
      choice_.setDualMode(dualSwitch_.get_active());
      refresh();
    });
    dualRow_.pack_start(*icon, false, false);
    dualRow_.pack_start(*texts, true, true);
    dualRow_.pack_start(dualSwitch_, false, false);
    icon->show();
    texts->show_all();
    dualSwitch_.show();
    pack_start(dualRow_, false, false);
  }

  void buildQuality() {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    auto* label = Gtk::make_managed<Gtk::Label>("Yayın kalitesi");
    for (const QualityChoice& choice : screenQualityChoices()) quality_.append(choice.key, choice.text);
    // Chosen before the handler is connected, so setQuality() is not called for it and choice_
    // keeps its own starting quality. Changing this id alone changes what is displayed, not what
    // is confirmed.
    quality_.set_active_id("balanced");
    quality_.set_name("screen-source-quality");
    quality_.signal_changed().connect([this] {
      const Glib::ustring id = quality_.get_active_id();
      choice_.setQuality(id.empty() ? std::nullopt : std::optional<std::string>(id.raw()));
    });
    row->pack_start(*label, false, false);
    row->pack_start(quality_, true, true);
    pack_start(*row, false, false);
  }

  void buildBody() {
    spinner_.set_size_request(32, 32);
    error_.get_style_context()->add_class("q-error-text");
    error_.set_line_wrap(true);
    empty_.set_text("Paylaşılabilir kaynak bulunamadı.");
    // Selection belongs to choice_ and is drawn by the tiles; the flow box must not keep a second
    // one.
    grid_.set_selection_mode(Gtk::SELECTION_NONE);
    grid_.set_homogeneous(true);
    grid_.set_row_spacing(12);
    grid_.set_column_spacing(12);
    grid_.set_max_children_per_line(3);
    grid_.set_valign(Gtk::ALIGN_START);
    scroller_.add(grid_);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // refresh() switches between these pages by name, so a name changed here has to change there
    // too.
    body_.add(spinner_, "loading");
    body_.add(error_, "error");
    body_.add(scroller_, "grid");
    body_.add(empty_, "empty");
    // A fixed minimum height keeps the dialog from shrinking when a short page replaces the grid.
    body_.set_size_request(-1, 330);
    pack_start(body_, true, true);
  }

  void buildActions() {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    row->set_halign(Gtk::ALIGN_END);
    auto* cancel = Gtk::make_managed<Gtk::Button>("İptal");
    cancel->set_name("screen-source-cancel");
    cancel->get_style_context()->add_class("q-outlined");
    cancel->signal_clicked().connect([this] { route_->pop(); });
    start_.set_name("screen-source-start");
    start_.get_style_context()->add_class("q-filled");
    start_.set_always_show_image(true);
    start_.signal_clicked().connect([this] {
      // An empty result from confirm() leaves the dialog open.
      if (auto selection = choice_.confirm()) route_->pop(*selection);
    });
    row->pack_start(*cancel, false, false);
    row->pack_start(start_, false, false);
    pack_start(*row, false, false);
  }

  // Puts the choice into its loading state, then asks for the sources of the current type. The
  // answer arrives later and either fills the choice and the pictures or leaves an error text.
  void load() {
    choice_.beginLoad();
    refresh();
    const CaptureSourceType type = choice_.type();
    auto listing = sources_.list(type, kThumbnailWidth, kThumbnailHeight);
    // The continuation captures a raw `this`; the weak pointer tells it whether the view still
    // exists, and it must be tested before any member is touched.
    const std::weak_ptr<void> alive = lifetime();
    listing.then([this, alive](const qtk::Future<std::vector<DesktopSource>>& done) {
      if (alive.expired()) return;
      if (done.hasError()) {
        try {
          // get() rethrows the stored failure, which is how its text is reached.
          done.get();
        } catch (const std::exception& error) {
          choice_.loadFailed(error.what());
        }
        refresh();
        return;
      }
      // The previous timer ends first, so repeated loads do not add up to several scans every
      // three seconds. The new one reads the type at each tick and so follows a tab change.
      rescans_.cancel();
      rescans_ = qtk::Timer::periodic(kRescanEvery, [this] { sources_.rescan(choice_.type()); });
      // Pictures of the former listing go, so shown_ holds just the new sources; later events add
      // to it.
      shown_.clear();
      std::vector<CaptureSourceEntry> entries;
      for (const DesktopSource& source : done.get()) {
        shown_[source.entry.id] = source;
        entries.push_back(source.entry);
      }
      choice_.loaded(std::move(entries));
      refresh();
    });
  }

  // Serves new sources and new thumbnails alike, since storing by id inserts or replaces. Events
  // of the other tab's type are dropped, as they would mix windows into the screens or the
  // reverse.
  void takeEvent(const DesktopSource& source, bool) {
    if (source.type != choice_.type()) return;
    shown_[source.entry.id] = source;
    choice_.addedOrChanged(source.entry);
    refresh();
  }

  void changeTab(int index) {
    tabs_->setSelectedIndex(index);
    // The type is set before load(), which reads it from choice_ to decide what to list.
    choice_.setType(index == 0 ? CaptureSourceType::Screen : CaptureSourceType::Window);
    load();
  }

  // Brings the widgets in line with choice_ and shown_. It can be called after any change and
  // keeps no result of its own apart from the tiles it has created.
  void refresh() {
    updating_ = true;
    const bool offered = choice_.dualModeOffered();
    dualRow_.set_visible(offered);
    dualSwitch_.set_active(choice_.dualMode());
    dualLine_.set_text(choice_.dualMode() ? "İki ekran seç. İzleyenler bölünmüş ekranda ya da tek tek izleyebilir."
                                          : "Birden fazla monitörün varsa ikisini birlikte paylaşabilirsin.");
    // The order decides which page wins: loading hides an old error, and an error hides the empty
    // text, which would otherwise appear because nothing was listed.
    if (choice_.loading()) {
      body_.set_visible_child("loading");
      spinner_.start();
    } else if (!choice_.errorText().empty()) {
      error_.set_text(choice_.errorText());
      body_.set_visible_child("error");
    } else if (choice_.sources().empty()) {
      body_.set_visible_child("empty");
    } else {
      body_.set_visible_child("grid");
    }
    if (!choice_.loading()) spinner_.stop();
    // Tiles are reused in order; a tile shown for another source takes that source's picture.
    const auto& sources = choice_.sources();
    // Tiles are added but not destroyed here, so a tile whose click led to this call survives its
    // own signal.
    while (tiles_.size() < sources.size()) {
      const std::size_t index = tiles_.size();
      // The tile knows its place, not its source, and looks the source up when tapped. The list
      // may have become shorter since, hence the range check.
      tiles_.push_back(std::make_unique<SourceTile>([this, index] {
        if (index >= choice_.sources().size()) return;
        choice_.tap(choice_.sources()[index].id);
        refresh();
      }));
      grid_.add(*tiles_.back());
      // A tile can be created long after the card's show_all(), so it has to be shown here.
      tiles_.back()->show_all();
    }
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      // The flow box wraps a tile in a child of its own. Hiding that wrapper removes the cell:
      // going from five sources to two, tiles 0 and 1 are reused and the cells of 2 to 4
      // disappear.
      auto* child = tiles_[i]->get_parent();
      if (i >= sources.size()) {
        if (child != nullptr) child->hide();
        continue;
      }
      if (child != nullptr) child->show();
      const std::string& id = sources[i].id;
      // A source without a stored picture gets an empty thumbnail, which the tile draws as the
      // icon. The value is a copy, so taking the entry from choice_ below leaves shown_ as it was.
      DesktopSource source = shown_.count(id) != 0 ? shown_[id] : DesktopSource{sources[i], choice_.type(), {}};
      source.entry = sources[i];
      tiles_[i]->show(source, choice_.badgeOf(id), choice_.selected(id));
    }
    start_.set_label(choice_.dualMode() ? "İki Ekranı Yayınla" : "Paylaşımı Başlat");
    start_.set_image_from_icon_name(choice_.dualMode() ? "view-dual-symbolic" : "video-display-symbolic");
    start_.set_sensitive(choice_.canConfirm());
    updating_ = false;
  }

  // Must stay declared before sources_, which is initialised from it and refers to the object it
  // keeps alive.
  std::shared_ptr<DesktopSources> held_;
  DesktopSources& sources_;
  std::shared_ptr<ui::DialogRoute<ScreenShareSelection>> route_;
  ScreenSourceChoice choice_;
  // Pictures by source id; the order and the number of tiles come from choice_, not from this map.
  std::map<std::string, DesktopSource> shown_;
  std::unique_ptr<ui::QuatrimaSegmentedSwitch> tabs_;
  Gtk::Box dualRow_{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::Label dualLine_;
  Gtk::Switch dualSwitch_;
  Gtk::ComboBoxText quality_;
  Gtk::Button refreshButton_;
  Gtk::Stack body_;
  Gtk::Spinner spinner_;
  Gtk::Label error_;
  Gtk::Label empty_;
  Gtk::ScrolledWindow scroller_;
  Gtk::FlowBox grid_;
  // Declared after grid_, so the tiles are destroyed first and leave the grid while it still
  // exists.
  std::vector<std::unique_ptr<SourceTile>> tiles_;
  Gtk::Button start_;
  qtk::Timer rescans_;
  // True while refresh() sets widgets, so the dual switch's handler can tell its own changes from
  // the user's.
  bool updating_ = false;
};

}  // namespace

qtk::Future<std::optional<ScreenShareSelection>> showScreenSourceDialog(Gtk::Overlay& host,
                                                                        std::shared_ptr<DesktopSources> sources) {
  // The builder refers to the `sources` parameter, so it has to run before this function returns;
  // the view takes its own shared copy and keeps the source alive from then on.
  return ui::showQuatrimaDialog<ScreenShareSelection>(
      host, [&sources](std::shared_ptr<ui::DialogRoute<ScreenShareSelection>> route) -> Gtk::Widget* {
        auto* view = Gtk::make_managed<ScreenSourceView>(sources, std::move(route));
        auto* card = Gtk::make_managed<ui::GlassCard>(*view, ui::EdgeInsets::all(22), 28);
        card->set_size_request(820, 650);
        card->set_margin_start(24);
        card->set_margin_end(24);
        card->set_margin_top(24);
        card->set_margin_bottom(24);
        card->show_all();
        return card;
      });
}

}  // namespace quatrima
