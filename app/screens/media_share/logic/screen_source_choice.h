// The screen source dialog's rules without GTK: which sources show, which are chosen as the
// primary ("1") and the second screen ("2"), dual mode, the quality, and when the main button
// may start the share. The view shows what this holds and hands it the user's taps.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quatrima {

enum class CaptureSourceType { Screen, Window };

struct CaptureSourceEntry {
  std::string id;
  std::string name;

  bool operator==(const CaptureSourceEntry&) const = default;
};

// What the dialog closes with: the source ids and the quality key.
struct ScreenShareSelection {
  std::string sourceId;
  std::optional<std::string> secondarySourceId;
  std::string quality;

  bool operator==(const ScreenShareSelection&) const = default;
};

struct QualityChoice {
  const char* key;
  const char* text;
};
// The six qualities in the order shown.
const std::vector<QualityChoice>& screenQualityChoices();

class ScreenSourceChoice {
 public:
  // ---- Loading ----
  void beginLoad();
  // The sources of the shown type: the primary becomes the first, the secondary the second
  // (dual mode with at least two listed).
  void loaded(std::vector<CaptureSourceEntry> sources);
  void loadFailed(const std::string& error);

  // ---- The capturer's events ----
  // A new source, or a known one with a new thumbnail or name.
  void addedOrChanged(const CaptureSourceEntry& source);
  void removed(const std::string& id);

  // ---- The user ----
  void tap(const std::string& id);
  void setDualMode(bool on);
  // Shows the other tab: the selection is cleared and dual mode ends on the windows tab.
  void setType(CaptureSourceType type);
  // None (the drop-down reported nothing) is "balanced".
  void setQuality(const std::optional<std::string>& key);

  // ---- What the view shows ----
  CaptureSourceType type() const { return type_; }
  const std::vector<CaptureSourceEntry>& sources() const { return sources_; }
  const std::optional<std::string>& primary() const { return primary_; }
  const std::optional<std::string>& secondary() const { return secondary_; }
  bool dualMode() const { return dual_; }
  const std::string& quality() const { return quality_; }
  bool loading() const { return loading_; }
  // "Kaynaklar alınamadı: …" after a failed load, else empty.
  const std::string& errorText() const { return error_; }
  // The dual-mode row shows on the screens tab with more than one screen listed.
  bool dualModeOffered() const { return type_ == CaptureSourceType::Screen && sources_.size() > 1; }
  // 1 for the primary, 2 for the secondary (in dual mode only), 0 otherwise.
  int badgeOf(const std::string& id) const;
  bool selected(const std::string& id) const { return id == primary_ || id == secondary_; }
  bool canConfirm() const;
  // The selection the main button closes with; none while it may not.
  std::optional<ScreenShareSelection> confirm() const;

 private:
  bool listed(const std::optional<std::string>& id) const;

  CaptureSourceType type_ = CaptureSourceType::Screen;
  std::vector<CaptureSourceEntry> sources_;
  std::optional<std::string> primary_;
  std::optional<std::string> secondary_;
  bool dual_ = false;
  std::string quality_ = "balanced";
  bool loading_ = true;
  std::string error_;
};

}  // namespace quatrima
