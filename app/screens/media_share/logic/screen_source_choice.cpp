/*
 * Holds the dialog's selection as up to two source ids beside the list of sources. Loading fills
 * both, capturer events and taps adjust them, and confirm() turns them into a result. The ids are
 * not tied to the list as it changes, so canConfirm() looks them up again each time. Outside dual
 * mode the secondary stays empty, and badges are 0.
 */
#include "app/screens/media_share/logic/screen_source_choice.h"

#include <algorithm>

namespace quatrima {

const std::vector<QualityChoice>& screenQualityChoices() {
  static const std::vector<QualityChoice> choices = {
      {"auto", "Otomatik • Bağlantıya göre ayarla"},
      {"performance", "Performans • 720p / 15 FPS"},
      {"balanced", "Dengeli • 1080p / 30 FPS"},
      {"smooth", "Akıcı Oyun • 1080p / 60 FPS"},
      {"quality", "Yüksek kalite • 1440p / 30 FPS"},
      {"ultra", "Ultra • 1440p / 60 FPS"},
  };
  return choices;
}

void ScreenSourceChoice::beginLoad() {
  loading_ = true;
  error_.clear();
}

// Overwrites any earlier choice. The error text is not touched here; beginLoad() has cleared it.
void ScreenSourceChoice::loaded(std::vector<CaptureSourceEntry> sources) {
  sources_ = std::move(sources);
  primary_ = sources_.empty() ? std::nullopt : std::optional<std::string>(sources_.front().id);
  secondary_ = dual_ && sources_.size() >= 2 ? std::optional<std::string>(sources_[1].id) : std::nullopt;
  loading_ = false;
}

void ScreenSourceChoice::loadFailed(const std::string& error) {
  loading_ = false;
  error_ = "Kaynaklar alınamadı: " + error;
}

void ScreenSourceChoice::addedOrChanged(const CaptureSourceEntry& source) {
  const auto found = std::find_if(sources_.begin(), sources_.end(), [&](const auto& known) { return known.id == source.id; });
  if (found != sources_.end()) {
    *found = source;
  } else {
    sources_.push_back(source);
  }
}

void ScreenSourceChoice::removed(const std::string& id) {
  std::erase_if(sources_, [&](const auto& known) { return known.id == id; });
  // The second screen moves up when the first disappears: with a and b chosen, removing a leaves b
  // as primary and no secondary.
  if (primary_ == id) {
    primary_ = secondary_;
    secondary_.reset();
  } else if (secondary_ == id) {
    secondary_.reset();
  }
}

void ScreenSourceChoice::tap(const std::string& id) {
  if (!dual_) {
    primary_ = id;
    secondary_.reset();
  } else if (primary_ == id) {
    primary_ = secondary_;
    secondary_.reset();
  } else if (secondary_ == id) {
    secondary_.reset();
  } else if (!primary_) {
    primary_ = id;
  } else {
    secondary_ = id;
  }
}

void ScreenSourceChoice::setDualMode(bool on) {
  dual_ = on;
  if (!on) {
    secondary_.reset();
    return;
  }
  if (sources_.empty()) return;
  // Suggests the first source that is not the primary. If the primary is the sole source there is
  // no other, and the secondary stays empty.
  const auto other = std::find_if(sources_.begin(), sources_.end(), [&](const auto& source) { return source.id != primary_; });
  const std::string& picked = other != sources_.end() ? other->id : sources_.front().id;
  secondary_ = picked == primary_ ? std::nullopt : std::optional<std::string>(picked);
}

// The old sources stay listed until loaded() brings those of the new type.
void ScreenSourceChoice::setType(CaptureSourceType type) {
  type_ = type;
  primary_.reset();
  secondary_.reset();
  if (type == CaptureSourceType::Window) dual_ = false;
}

void ScreenSourceChoice::setQuality(const std::optional<std::string>& key) { quality_ = key.value_or("balanced"); }

int ScreenSourceChoice::badgeOf(const std::string& id) const {
  if (!dual_) return 0;
  if (primary_ == id) return 1;
  if (secondary_ == id) return 2;
  return 0;
}

// tap() takes any id without a check, so this is where a chosen id has to prove it is in the list.
bool ScreenSourceChoice::listed(const std::optional<std::string>& id) const {
  return id && std::any_of(sources_.begin(), sources_.end(), [&](const auto& source) { return source.id == *id; });
}

bool ScreenSourceChoice::canConfirm() const { return !loading_ && listed(primary_) && (!dual_ || listed(secondary_)); }

std::optional<ScreenShareSelection> ScreenSourceChoice::confirm() const {
  if (!canConfirm()) return std::nullopt;
  return ScreenShareSelection{*primary_, dual_ ? secondary_ : std::nullopt, quality_};
}

}  // namespace quatrima
