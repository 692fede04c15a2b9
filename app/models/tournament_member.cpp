/*
 * Decodes one tournament channel member from a JSON view; fromJson in the header wraps its
 * argument and ends up here.
 */
#include "app/models/tournament_member.h"

#include "app/models/json_read.h"

namespace quatrima {

using namespace json_read;

TournamentMember TournamentMember::read(View map) {
  TournamentMember member;
  member.id = readText(map, {"id"});
  member.userId = readText(map, {"userId"});
  member.name = readText(map, {"name"});
  member.channelId = readText(map, {"channelId"});
  // Repeats the struct's default role, for which isManagement() is false.
  member.tournamentRole = readText(map, {"tournamentRole"}, "unassigned");
  member.speaking = readTrueOnly(map, {"speaking"});
  member.muted = readTrueOnly(map, {"muted"});
  member.deafened = readTrueOnly(map, {"deafened"});
  return member;
}

}  // namespace quatrima
