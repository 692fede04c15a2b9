// The friend profile dialog's rules: the orbit's actions for the relation, the presence line,
// and the report's categories, title and limits.
#pragma once

#include <string>
#include <vector>

#include "app/models/friend_info.h"
#include "app/ui_logic/color_text.h"

namespace quatrima::profile {

enum class FriendAction { block, unblock, accept, reject, message, call, controlTheirs, offerControl, report };

struct FriendActionRow {
  FriendAction action;
  const char* label;
  const char* icon;  // a symbolic icon name
  ui::Argb color;
  bool enabled;
  bool operator==(const FriendActionRow&) const = default;
};

// In orbit order, the first at the top: block or unblock; accept and reject for an incoming
// request; message, call and the two remote-control requests for an accepted friend (the last
// three only while the friend is online); report.
std::vector<FriendActionRow> friendOrbitActions(const FriendInfo& entry, bool blocked);

struct PresenceLine {
  std::string text;
  bool online = false;
  bool operator==(const PresenceLine&) const = default;
};
// "Çevrimiçi" while online, else `offlineLabel` with its first letter capitalised.
PresenceLine friendPresenceLine(bool online, const std::string& offlineLabel);

std::string statusOrPlaceholder(const std::string& statusText);

struct ReportCategory {
  const char* value;
  const char* text;
};
inline constexpr ReportCategory kReportCategories[] = {
    {"abuse", "Kötü davranış"}, {"spam", "Spam"}, {"harassment", "Taciz"}, {"cheat", "Hile"}, {"other", "Diğer"}};
inline constexpr int kDefaultReportCategory = 4;
inline constexpr std::size_t kReportReasonMaxCharacters = 1000;

std::string reportTitle(const std::string& name);
// The reason as typed, cut to 1000 characters (never inside a character).
std::string reportReasonWithinLimit(const std::string& reason);

inline constexpr const char* kReportSentText = "Rapor admin paneline iletildi.";
inline constexpr const char* kReportFailedText = "Rapor gönderilemedi. Bağlantını kontrol edip tekrar dene.";

}  // namespace quatrima::profile
