// Server JSON through every model reader: hostile values end in a default, an empty record or
// the reader's JsonTypeError, never in a crash or undefined behaviour (a number out of range,
// nesting that exhausts the stack). Each object of the input is read as every record kind.
#include <cmath>
#include <string>

#include "app/models/account_session_info.h"
#include "app/models/account_warning_info.h"
#include "app/models/app_activity.h"
#include "app/models/channel_file_share.h"
#include "app/models/channel_info.h"
#include "app/models/chat_message.h"
#include "app/models/date_time.h"
#include "app/models/friend_info.h"
#include "app/models/friend_message.h"
#include "app/models/json_read.h"
#include "app/models/quatrima_user.h"
#include "app/models/room_summary.h"
#include "app/models/room_user.h"
#include "app/models/sound_stage_clip.h"
#include "app/models/tournament_member.h"
#include "app/models/user_suggestion.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quatrima;

namespace {

template <class Read>
void readQuietly(Read&& read) {
  try {
    read();
  } catch (const JsonTypeError&) {
    // the documented refusal of a record whose key field has the wrong kind
  }
}

void readAsEveryRecord(const nlohmann::json& map) {
  const DateTime now{std::chrono::milliseconds(1'700'000'000'000)};
  readQuietly([&] { (void)AccountSessionInfo::fromJson(map); });
  readQuietly([&] { (void)AccountWarningInfo::fromJson(map); });
  readQuietly([&] { (void)AppActivity::parse(map, now); });
  readQuietly([&] { (void)ChannelFileShare::fromJson(map); });
  readQuietly([&] { (void)ChannelInfo::fromJson(map); });
  readQuietly([&] { (void)ChatMessage::fromJson(map, now); });
  readQuietly([&] { (void)FriendInfo::fromJson(map); });
  readQuietly([&] { (void)FriendMessage::fromJson(map, now); });
  readQuietly([&] { (void)QuatrimaUser::fromJson(map); });
  readQuietly([&] { (void)RoomSummary::fromJson(map); });
  readQuietly([&] { (void)RoomUser::fromJson(map); });
  readQuietly([&] { (void)SoundStageClip::fromJson(map); });
  readQuietly([&] { (void)TournamentMember::fromJson(map); });
  readQuietly([&] { (void)UserSuggestion::fromJson(map); });
}

// The single-value rules on every value of the object.
void readEveryValue(const nlohmann::json& map) {
  for (const auto& [key, value] : map.items()) {
    (void)json_read::textForm(value);
    (void)json_read::wholeFrom(value);
    if (const auto date = json_read::dateFrom(value)) {
      const auto again = parseIso8601(formatIso8601Utc(*date));
      fuzz::check(again && *again == std::chrono::floor<std::chrono::microseconds>(*date),
                  "a server date is written back as the same instant, to the microsecond");
    }
    const auto whole = json_read::truncatedWhole(value);
    fuzz::check(whole.has_value() == (value.is_number() && !(value.is_number_float() &&
                                                               std::isnan(value.get<double>()))),
                "every number, and only a number, reads as a truncated whole number");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = json_read::parseDepthLimited(fuzz::asText(data, size));
  if (!parsed) return 0;
  // Each object of a list too, the way handlers walk the lists of a frame.
  const nlohmann::json& value = *parsed;
  if (value.is_object()) {
    readAsEveryRecord(value);
    readEveryValue(value);
  }
  for (const auto& item : json_read::asList(value)) {
    if (!item.is_object()) continue;
    readAsEveryRecord(item);
    readEveryValue(item);
  }
  (void)readReactions(value);
  return 0;
}
