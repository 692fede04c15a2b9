/*
 * Stacks all parts of a call in one overlay and decides which of them show and where they sit. New
 * values, minimising and swapping the media change the view state and then call refresh, which
 * chooses the media again, hands each part its values and queues a resize. During the resize GTK
 * asks placeChild for the box of an overlay child. Dragging the picture-in-picture only queues a
 * resize, and a width that crosses a layout limit reaches refresh through an idle turn.
 */
#include "app/screens/call/views/friend_call_view.h"

#include <algorithm>
#include <cmath>

#include <glibmm/main.h>

#include "app/screens/call/views/call_drawing.h"

namespace quatrima {
namespace {

// Header and control bands of the narrow layout: their content plus this much around it.
constexpr int kNarrowBandPadding = 8;

// A box that the layout has shrunk to nothing still becomes 1 by 1 px, so no child is given an
// empty or negative size.
Gdk::Rectangle rectangleOf(const CallBox& box) { return Gdk::Rectangle(box.x, box.y, std::max(1, box.width), std::max(1, box.height)); }

}  // namespace

FriendCallView::FriendCallView(FriendCallViewActions actions)
    : actions_(std::move(actions)),
      main_(CallPicture::Style::Surface, "", false),
      header_([this] { setMinimized(true); },
              [this] {
                // refresh writes the chosen kind back to primaryKind_, so this names the media
                // chosen last and not an outdated wish.
                if (actions_.expand) actions_.expand(primaryKind_ == "camera");
              }),
      pip_(CallPicture::Style::PictureInPicture, "Kamera", false,
           CallPicture::Handlers{[this] {
                                   // The swapped kind is only a request: refresh passes it through
                                   // chooseCallMedia and keeps what that returns.
                                   primaryKind_ = swappedCallKind(primaryKind_);
                                   refresh();
                                 },
                                 [this](double dx, double dy) {
                                   // The stored offset follows the pointer; only its use is clamped.
                                   pipOffset_.x += dx;
                                   pipOffset_.y += dy;
                                   // Only a position changes, so a new layout pass is enough. The
                                   // narrow layout takes no offset, so there the drag has no
                                   // visible effect.
                                   queue_resize();
                                 }}),
      ownCamera_(CallPicture::Style::PictureInPicture, "Sen", true),
      ownScreen_(CallPicture::Style::PictureInPicture, "Paylaştığın ekran", false),
      controls_([this](CallControlKind kind) {
        if (actions_.control) actions_.control(kind);
      }),
      bar_([this] { setMinimized(false); },
           [this] {
             if (actions_.control) actions_.control(CallControlKind::EndCall);
           }) {
  set_name("quatrima-friend-call");
  background_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return drawBackground(cr); });
  // The background is the overlay's main child; the parts added below are stacked over it in the
  // order of the list, with the minimised bar on top.
  add(background_);
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&main_, &waiting_, &header_, &pip_, &ownCamera_,
                                                               &ownScreen_, &controls_, &bar_}) {
    add_overlay(*part);
    // refresh alone decides what is visible. Without this, a show_all on a parent would reveal
    // parts that it has hidden.
    part->set_no_show_all(true);
  }
  background_.show();
  // Connected ahead of GTK's default handler; a true result ends the emission, so the children's
  // own alignment is not used for placing them.
  signal_get_child_position().connect([this](Gtk::Widget* child, Gdk::Rectangle& box) { return placeChild(child, box); },
                                      false);
  signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
    const bool narrow = narrowCallLayout(allocation.get_width());
    const bool wideHeader = allocation.get_width() >= 600;
    // Two limits count here: shrinking from 800 to 700 px changes the layout but not the header,
    // going on to 590 px changes the header. The early return also ends the cycle, since refresh
    // queues a resize that leads back to this handler.
    if (narrow == narrow_ && wideHeader == wideHeader_) return;
    narrow_ = narrow;
    wideHeader_ = wideHeader;
    // What shows depends on the layout; changed after this allocation, not inside it. The slot
    // is tracked, so a view gone before the idle turn is never reached.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &FriendCallView::refresh));
  });
  refresh();
}

void FriendCallView::setValues(const FriendCallViewValues& values) {
  // Renderers compare by pointer, so new frames in the same renderer are no change here.
  if (values == values_) return;
  values_ = values;
  refresh();
}

void FriendCallView::setMinimized(bool minimized) {
  if (minimized == minimized_) return;
  minimized_ = minimized;
  refresh();
  // Called last, so the bar is already visible and minimized() already answers correctly when the
  // receiver places the view again. Setting the same state twice reports nothing.
  if (actions_.minimizedChanged) actions_.minimizedChanged(minimized_);
}

int FriendCallView::minimizedBarHeight(int windowWidth) {
  // Only the box's width is needed, so its height is passed as 0; the bar is then measured at that
  // width.
  const CallBox bar = minimizedCallBar(windowWidth, 0);
  return naturalHeight(bar_, bar.width);
}

// Brings every part in line with the values, the minimised state and the layout flags. It can be
// called at any time, and the media choice has to come first because the parts below read it.
void FriendCallView::refresh() {
  choice_ = chooseCallMedia(primaryKind_, values_.peerScreen != nullptr, values_.peerCamera != nullptr);
  // Written back so that the next swap or expand starts from the kind in use. When chooseCallMedia
  // returns another kind than the one asked for, the earlier preference is gone.
  primaryKind_ = choice_.primaryKind;
  const bool full = !minimized_;

  main_.setRenderer(choice_.mainIsScreen ? values_.peerScreen : values_.peerCamera);
  main_.set_visible(full && choice_.showMain);
  CallWaitingValues waiting{values_.peerName, values_.avatarColor, values_.avatarImage, values_.peerSpeaking,
                            callWaitingLine(values_.peerMuted, values_.peerSpeaking, values_.connected)};
  waiting_.setValues(waiting);
  waiting_.set_visible(full && !choice_.showMain);

  // Without a viewer to open there is nothing to expand into.
  header_.setValues({values_.peerName, values_.connected, callHeaderSubtitle(values_.connected, values_.callStatus),
                     choice_.expandable && actions_.expand != nullptr, wideHeader_});
  header_.set_visible(full);

  // Always the opposite of the renderer given to the main picture, so both never show the same
  // media.
  pip_.setRenderer(choice_.mainIsScreen ? values_.peerCamera : values_.peerScreen);
  pip_.setLabel(choice_.secondaryLabel);
  pip_.set_visible(full && choice_.showSecondary);
  ownCamera_.setRenderer(values_.ownCamera);
  ownCamera_.set_visible(full && values_.ownCamera != nullptr);
  ownScreen_.setRenderer(values_.ownScreen);
  // The narrow layout has no place for the own screen. narrow_ comes from the last allocation,
  // which is why crossing the limit has to call refresh.
  ownScreen_.set_visible(full && !narrow_ && values_.ownScreen != nullptr);

  CallControlFacts facts;
  facts.muted = values_.muted;
  facts.deafened = values_.deafened;
  facts.cameraOn = values_.cameraOn;
  facts.sharing = values_.sharing;
  facts.compact = narrow_;
  facts.peerScreenPresent = values_.peerScreen != nullptr;
  facts.peerScreenAudioMuted = values_.peerScreenAudioMuted;
  controls_.setControls(callControls(facts), narrow_);
  controls_.set_visible(full);

  bar_.setValues({values_.peerName, values_.avatarColor, values_.avatarImage, values_.peerSpeaking});
  bar_.set_visible(minimized_);
  // The backdrop reads the speaking and minimised state while drawing, so it has to be painted
  // again even if no size changes.
  background_.queue_draw();
  queue_resize();
}

int FriendCallView::naturalHeight(Gtk::Widget& widget, int width) {
  int minimum = 0;
  int natural = 0;
  // Callers subtract margins, so the width can be negative in a tiny window: 20 - 24 = -4 is
  // raised to 1 before GTK is asked.
  widget.get_preferred_height_for_width(std::max(1, width), minimum, natural);
  return natural;
}

int FriendCallView::naturalWidth(Gtk::Widget& widget) {
  int minimum = 0;
  int natural = 0;
  widget.get_preferred_width(minimum, natural);
  return natural;
}

// The widget's natural width centred in the band.
CallBox FriendCallView::centred(Gtk::Widget& widget, const CallBox& band) {
  const int width = std::min(band.width, naturalWidth(widget));
  // Measured at the width already capped, because a widget squeezed by the band may need more
  // height. With a band 400 px wide and a natural width of 300, the box starts 50 px into the
  // band.
  const int height = std::min(band.height, naturalHeight(widget, width));
  return {band.x + (band.width - width) / 2, band.y + (band.height - height) / 2, width, height};
}

bool FriendCallView::placeChild(Gtk::Widget* child, Gdk::Rectangle& box) {
  const int width = get_allocated_width();
  const int height = get_allocated_height();
  if (child == &bar_) {
    // While minimised, the view is given just the bar's area, so the bar fills it.
    box = Gdk::Rectangle(0, 0, std::max(1, width), std::max(1, height));
    return true;
  }
  // Taken from the current width and not from narrow_, which is only updated once the allocation
  // has been handed out.
  const bool narrow = narrowCallLayout(width);
  if (narrow) {
    // The band is the content plus padding above and below: a header 40 px high gives 40 + 16 =
    // 56. Its box below takes the padding off again and starts at y = 8.
    const int headerHeight = naturalHeight(header_, width - 24) + 2 * kNarrowBandPadding;
    // The 16 px are the same 8 px side margins that the controls' box gets below; both have to
    // agree, or the height is measured for another width than the one used.
    const int controlsHeight =
        naturalHeight(controls_, std::min(std::max(0, width - 16), naturalWidth(controls_))) + 2 * kNarrowBandPadding;
    const NarrowCallLayout layout = narrowCallLayout(width, height, headerHeight, controlsHeight);
    if (child == &header_) {
      box = rectangleOf({12, kNarrowBandPadding, std::max(0, width - 24), headerHeight - 2 * kNarrowBandPadding});
    } else if (child == &main_) {
      box = rectangleOf(layout.media);
    } else if (child == &waiting_) {
      // The card gets a square, centred in the media area.
      const int side = waitingCardSide(layout.media);
      box = rectangleOf({layout.media.x + (layout.media.width - side) / 2, layout.media.y + (layout.media.height - side) / 2,
                         side, side});
    } else if (child == &pip_) {
      box = rectangleOf(layout.secondaryPip);
    } else if (child == &ownCamera_) {
      box = rectangleOf(layout.ownCamera);
    } else if (child == &controls_) {
      CallBox band = layout.controls;
      band.x += 8;
      band.width = std::max(0, band.width - 16);
      box = rectangleOf(centred(controls_, band));
    } else if (child == &ownScreen_) {
      // refresh hides this part in the narrow layout, but only in the idle turn after the
      // allocation; until then it still needs a box.
      box = Gdk::Rectangle(0, 0, 1, 1);
    } else {
      // Leaves a child that is not one of the known parts to GTK's default placement.
      return false;
    }
    return true;
  }
  // The controls are measured first because the wide layout needs their height to arrange the
  // rest.
  const int controlsWidth = std::min(std::max(0, width - 24), naturalWidth(controls_));
  const int controlsHeight = naturalHeight(controls_, controlsWidth);
  const WideCallLayout layout = wideCallLayout(width, height, pipOffset_, controlsHeight);
  if (child == &header_) {
    box = rectangleOf(layout.header);
  } else if (child == &main_) {
    box = rectangleOf(layout.main);
  } else if (child == &waiting_) {
    const int side = waitingCardSide(layout.main);
    box = rectangleOf({layout.main.x + (layout.main.width - side) / 2, layout.main.y + (layout.main.height - side) / 2, side, side});
  } else if (child == &pip_) {
    box = rectangleOf(layout.pip);
  } else if (child == &ownCamera_) {
    box = rectangleOf(layout.ownCamera);
  } else if (child == &ownScreen_) {
    box = rectangleOf(layout.ownScreen);
  } else if (child == &controls_) {
    box = rectangleOf(centred(controls_, layout.controls));
  } else {
    return false;
  }
  return true;
}

bool FriendCallView::drawBackground(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Minimised, only the bar shows: nothing behind it.
  if (minimized_) return true;
  const int width = get_allocated_width();
  const int height = get_allocated_height();
  if (narrowCallLayout(width)) {
    cr->set_source_rgb(0, 0, 0);
    cr->paint();
    return true;
  }
  // The glow is centred horizontally, at 35 % of the height, and fades to black: in a 1200 by 800
  // view the centre is (600, 280) and the radius 1200 * 0.75 = 900.
  auto gradient = Cairo::RadialGradient::create(width * 0.5, height * 0.35, 0, width * 0.5, height * 0.35,
                                                std::max(width, height) * 0.75);
  gradient->add_color_stop_rgb(0, 0.06, 0.10, 0.20);
  gradient->add_color_stop_rgb(1, 0.0, 0.0, 0.0);
  cr->set_source(gradient);
  cr->paint();
  // Only the main box is used here, so the controls' height is passed as 0. The frame matches the
  // picture placed by placeChild as long as that box does not depend on the controls' height.
  const WideCallLayout layout = wideCallLayout(width, height, pipOffset_, 0);
  callRoundedBox(cr, layout.main.x, layout.main.y, layout.main.width, layout.main.height, 26);
  cr->set_source_rgba(0, 0, 0, 0.55);
  // Keeps the path, which the stroke below uses for the outline.
  cr->fill_preserve();
  if (values_.peerSpeaking) {
    cr->set_source_rgb(0x38 / 255.0, 0xF6 / 255.0, 0xA1 / 255.0);
    cr->set_line_width(2.5);
  } else {
    cr->set_source_rgba(85 / 255.0, 231 / 255.0, 1.0, 0.6);
    cr->set_line_width(1);
  }
  cr->stroke();
  return true;
}

}  // namespace quatrima
