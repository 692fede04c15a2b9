// The message handlers of each domain, added to a hub, and what the domains ask of each other.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "devserver/hub.h"

namespace quatrima::devserver {

// What the server announces in "welcome" and holds itself to.
struct ServerLimits {
  std::int64_t profileGifMaxBytes = 4 * 1024 * 1024;
  std::string privacyNoticeVersion = "2026-08-05";
};

nlohmann::json welcomeFrame(const Peer& peer, const ServerLimits& limits);

// Sign-up, sign-in (with two-factor), resume, sign-out, password reset, heartbeat, ICE refresh.
void addSessionHandlers(Hub& hub, const ServerLimits& limits);
// The signed-in account: sessions, safety, two-factor settings, profile, notification settings,
// privacy notice, deletion.
void addAccountHandlers(Hub& hub, const ServerLimits& limits);
// Rooms, channels, members, rosters, room chat and its history.
void addRoomHandlers(Hub& hub);
// Friends, requests, blocks, user search, direct messages, reports.
void addSocialHandlers(Hub& hub);
// End-to-end key material: published keys, backups, channel epochs, key requests and shares.
void addE2eHandlers(Hub& hub);
// Voice channels, signalling, microphone and speaking state, friend calls.
void addVoiceHandlers(Hub& hub);

// The room's live roster ("roster") to every connection that has the room open.
void sendRoster(Hub& hub, const std::string& roomId);
// One connection as the roster shows it: the member's profile, role and permissions, its
// connection id as "id" and its voice state.
nlohmann::json rosterUser(Hub& hub, const Room& room, const Peer& peer);
// "friendList" to every connection of the user.
void sendFriendList(Hub& hub, const std::string& userId);
// The user's presence or profile changed: friends and rooms hear of it.
void announceProfile(Hub& hub, const std::string& userId);

// The texts shared by several domains.
namespace texts {
inline constexpr const char* kInvalidArguments = "İstek eksik ya da hatalı.";
inline constexpr const char* kWrongPassword = "Şifre yanlış.";
}  // namespace texts

}  // namespace quatrima::devserver
