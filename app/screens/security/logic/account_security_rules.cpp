/*
 * Turns the client's session, warning and mute data into texts and cards for the security dialog,
 * and decides when a revocation may be sent. These are plain functions without shared state.
 */
#include "app/screens/security/logic/account_security_rules.h"

#include <cstdio>

namespace quatrima::security {

std::string securityDateText(const std::optional<DateTime>& time) {
  if (!time) return "—";
  const LocalDateTime local = toLocalDateTime(*time);
  char text[32];
  // Day and month come first, padded to two digits: 5 March 2024, 9:07 gives "05.03.2024 09:07".
  std::snprintf(text, sizeof text, "%02d.%02d.%d %02d:%02d", local.day, local.month, local.year, local.hour,
                local.minute);
  return text;
}

std::vector<SessionCard> sessionCards(const std::vector<AccountSessionInfo>& sessions) {
  std::vector<SessionCard> cards;
  cards.reserve(sessions.size());
  for (const auto& session : sessions) {
    SessionCard card;
    card.sessionId = session.id;
    card.title = session.deviceInfo;
    card.subtitle = session.ipAddress + "\nSon etkinlik: " + securityDateText(session.lastSeen);
    card.current = session.current;
    // The session in use cannot be revoked from its own card, nor can one without an id to name it
    // by.
    card.canRevoke = !session.current && !session.id.empty();
    cards.push_back(std::move(card));
  }
  return cards;
}

std::vector<WarningCard> warningCards(const std::vector<AccountWarningInfo>& warnings) {
  std::vector<WarningCard> cards;
  for (const auto& warning : warnings) cards.push_back({warning.reason, "Tarih: " + securityDateText(warning.startsAt)});
  return cards;
}

std::optional<MutedCard> mutedCard(bool muted, const std::string& reason, const std::optional<DateTime>& until) {
  if (!muted) return std::nullopt;
  // Without an end time the last line reads "Bitiş: —".
  return MutedCard{"İletişim yetkiniz kısıtlandı", reason + "\nBitiş: " + securityDateText(until)};
}

std::string revokeQuestionTitle(bool oneSession) {
  return oneSession ? "Cihazın oturumunu kapat" : "Diğer cihazları kapat";
}

bool shouldSendRevocation(bool confirmed, const std::string& password) { return confirmed && !password.empty(); }

}  // namespace quatrima::security
