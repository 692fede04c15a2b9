// Whose voice plays how loud, and who hears the own microphone: the volume key of a member, the
// gain of a voice peer's playback, and the tournament routing by which management and referees
// talk among themselves without the players hearing them. Rules over the snapshot only.
#pragma once

#include <string>

#include "app/models/quatrima_state.h"

namespace quatrima {

// The member's user id, or "client:" and the connection id for a member without one; two
// connections of the same user share one volume.
std::string volumeKey(const RoomUser& member);
// The member of the state's users with connection id `clientId`, or nullptr.
const RoomUser* roomUserByClientId(const QuatrimaState& state, const std::string& clientId);
// The playback gain of voice peer `clientId`: 0 while deafened, else its stored volume (percent,
// 100 when none is stored or the member is unknown) over 100, between 0 and 2.
double peerPlaybackGain(const QuatrimaState& state, const std::string& clientId);

// The tournament role ("management", "referee", "A", "B" or "unassigned") of voice peer
// `clientId` in the joined voice channel.
std::string tournamentRoleForClientId(const QuatrimaState& state, const std::string& clientId);
// Whether the own microphone goes to voice peer `clientId`. `ownManagementTalk`: the user is
// management or a referee in a tournament voice channel (the rooms module's roles); only then
// the microphone reaches management and referees alone.
bool shouldSendMicToPeerInTournament(const QuatrimaState& state, const std::string& clientId, bool ownManagementTalk);

}  // namespace quatrima
