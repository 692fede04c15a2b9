/*
 * Decides which actions a friend's profile offers and prepares its texts, along with the report's
 * title and reason. The action rows depend only on the entry's relation, its online flag and the
 * separate blocked flag, and their order in the vector is the order shown. The text helpers count
 * in UTF-8 characters rather than bytes, because the Turkish letters they handle take two bytes
 * each.
 */
#include "app/screens/profile/logic/friend_profile_rules.h"

#include <glib.h>

namespace quatrima::profile {

namespace {

constexpr ui::Argb kRed = 0xFFFF6680;
constexpr ui::Argb kGreen = 0xFF38F6A1;
constexpr ui::Argb kCyan = 0xFF55E7FF;
constexpr ui::Argb kViolet = 0xFF9C7CFF;
constexpr ui::Argb kAmber = 0xFFFFB454;

}  // namespace

std::vector<FriendActionRow> friendOrbitActions(const FriendInfo& entry, bool blocked) {
  std::vector<FriendActionRow> rows;
  if (blocked) {
    rows.push_back({FriendAction::unblock, "Engeli kaldır", "changes-allow-symbolic", kRed, true});
  } else {
    rows.push_back({FriendAction::block, "Engelle", "action-unavailable-symbolic", kRed, true});
  }
  if (entry.incoming) {
    rows.push_back({FriendAction::accept, "Kabul et", "object-select-symbolic", kGreen, true});
    rows.push_back({FriendAction::reject, "Reddet", "window-close-symbolic", kRed, true});
  }
  // Tested apart from the incoming request, not as its alternative. An offline friend still gets
  // all four rows, with the last three disabled, so the layout does not shift with presence:
  // block, these four and report make six.
  if (entry.accepted()) {
    rows.push_back({FriendAction::message, "Mesaj", "mail-send-symbolic", kCyan, true});
    rows.push_back({FriendAction::call, "Ara", "camera-video-symbolic", kCyan, entry.online});
    rows.push_back({FriendAction::controlTheirs, "Kontrol et", "computer-symbolic", kViolet, entry.online});
    rows.push_back({FriendAction::offerControl, "Kontrol iste", "video-display-symbolic", kViolet, entry.online});
  }
  rows.push_back({FriendAction::report, "Raporla", "emblem-important-symbolic", kAmber, true});
  return rows;
}

PresenceLine friendPresenceLine(bool online, const std::string& offlineLabel) {
  if (online) return {"Çevrimiçi", true};
  // The first character is taken whole and upper-cased by GLib, and the rest is appended from the
  // byte after it. For "çevrimdışı" that skips the two bytes of "ç"; the skip uses the original
  // character's size, since the upper-case form may differ in length.
  gchar* first = g_utf8_substring(offlineLabel.c_str(), 0, 1);
  gchar* upper = g_utf8_strup(first, -1);
  std::string text = std::string(upper) + offlineLabel.substr(std::string(first).size());
  g_free(upper);
  g_free(first);
  return {text, false};
}

std::string statusOrPlaceholder(const std::string& statusText) {
  return statusText.empty() ? "Durum mesajı yok." : statusText;
}

std::string reportTitle(const std::string& name) { return name + " kullanıcısını raporla"; }

std::string reportReasonWithinLimit(const std::string& reason) {
  // The character functions below need valid UTF-8, so anything else is returned uncut.
  if (!g_utf8_validate(reason.c_str(), static_cast<gssize>(reason.size()), nullptr)) return reason;
  if (static_cast<std::size_t>(g_utf8_strlen(reason.c_str(), -1)) <= kReportReasonMaxCharacters) return reason;
  // Points just past the last character kept: 1200 times "ş" is 2400 bytes and is cut at byte
  // 2000.
  const gchar* end = g_utf8_offset_to_pointer(reason.c_str(), kReportReasonMaxCharacters);
  return reason.substr(0, static_cast<std::size_t>(end - reason.c_str()));
}

}  // namespace quatrima::profile
