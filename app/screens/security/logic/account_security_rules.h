// What the account security dialog shows of the account's sessions, its moderation state and
// the sign-out question, as plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/models/account_session_info.h"
#include "app/models/account_warning_info.h"
#include "app/models/date_time.h"

namespace quatrima::security {

// "05.03.2026 09:07" in local time; "—" without a time.
std::string securityDateText(const std::optional<DateTime>& time);

struct SessionCard {
  std::string sessionId;
  std::string title;
  std::string subtitle;  // the address, then "Son etkinlik: " and the date
  bool current = false;  // "Bu cihaz" instead of the sign-out button
  bool canRevoke = false;

  bool operator==(const SessionCard&) const = default;
};

std::vector<SessionCard> sessionCards(const std::vector<AccountSessionInfo>& sessions);

struct WarningCard {
  std::string title;
  std::string subtitle;
  bool operator==(const WarningCard&) const = default;
};

std::vector<WarningCard> warningCards(const std::vector<AccountWarningInfo>& warnings);

// The red card of a communication restriction, shown only while muted.
struct MutedCard {
  std::string title;
  std::string subtitle;
  bool operator==(const MutedCard&) const = default;
};

std::optional<MutedCard> mutedCard(bool muted, const std::string& reason, const std::optional<DateTime>& until);

// The question before signing sessions out: one named session or all others.
std::string revokeQuestionTitle(bool oneSession);

// Only a confirmed question with a password sends anything.
bool shouldSendRevocation(bool confirmed, const std::string& password);

}  // namespace quatrima::security
