/*
 * Reads a channel from JSON and supplies display names for tournament sides. Reading settles
 * several fields on fixed forms, so later code can compare them directly, while the stored team
 * names stay as sent and get their fallback only when shown.
 */
#include "app/models/channel_info.h"

#include "app/models/json_read.h"
#include "app/models/text_units.h"

namespace quatrima {

using namespace json_read;

namespace {

ImmutableList<std::string> readAllowedUserIds(const nlohmann::json& map) {
  const nlohmann::json* value = firstPresent(map, {"allowedUserIds"});
  if (!value) return {};
  // A list that is not found reads as empty, but a value of another kind raises out of fromJson,
  // so no partly read channel is returned.
  if (!value->is_array()) throw JsonTypeError("allowedUserIds is not a list");
  std::vector<std::string> ids;
  ids.reserve(value->size());
  for (const nlohmann::json& entry : *value) {
    // Ids are compared as text, so a numeric 42 is kept as "42"; entries with empty text are
    // dropped.
    std::string id = textForm(entry);
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

std::string teamNameOr(const std::string& name, std::string_view fallback) {
  // A name of spaces alone counts as empty, and a real name loses its outer spaces.
  const std::string_view trimmed = trimWhitespace(name);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

}  // namespace

ChannelInfo ChannelInfo::fromJson(const nlohmann::json& map) {
  ChannelInfo channel;
  channel.id = readText(map, {"id"});
  channel.name = readText(map, {"name"});
  channel.ownerId = readText(map, {"ownerId", "owner_id"});
  channel.messageTtlSeconds = readWhole(map, {"messageTtlSeconds", "message_ttl_seconds"});
  channel.hidden = readTrueOnly(map, {"hidden"});
  channel.allowedUserIds = readAllowedUserIds(map);
  // An unknown or missing kind becomes "normal", which leaves just two possible values after
  // reading.
  channel.kind = readText(map, {"kind"}) == "tournament" ? "tournament" : "normal";
  channel.tournamentTeamA = readText(map, {"tournamentTeamA"});
  channel.tournamentTeamB = readText(map, {"tournamentTeamB"});
  channel.tournamentScoreA = readWhole(map, {"tournamentScoreA"});
  channel.tournamentScoreB = readWhole(map, {"tournamentScoreB"});
  channel.tournamentScoreNote = readText(map, {"tournamentScoreNote"});
  channel.tournamentScoreVisible = readTrueOnly(map, {"tournamentScoreVisible"});
  return channel;
}

std::string ChannelInfo::teamDisplayName(std::string_view team) const {
  if (team == "A") return teamNameOr(tournamentTeamA, "A Takımı");
  if (team == "B") return teamNameOr(tournamentTeamB, "B Takımı");
  return std::string(team);
}

}  // namespace quatrima
