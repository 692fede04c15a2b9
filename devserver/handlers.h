// The message handlers of each domain, added to a hub, and what the domains ask of each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "devserver/hub.h"

namespace quatrima::devserver {

// What the server announces in "welcome" and holds itself to.
struct ServerLimits {
  // Avatars travel inside rosters and friend lists as data URLs, so every member's picture adds
  // to those frames; the client's own default keeps a roster of a few members under its limit.
  std::int64_t profileGifMaxBytes = 2 * 1024 * 1024;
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
// Voice channels, signalling, microphone and speaking state, screen shares, friend calls.
void addVoiceHandlers(Hub& hub);
// Live file offers between two apps: introduction, answer, signalling, cancellation.
void addFileHandlers(Hub& hub);

// The room's live roster ("roster") to every connection that has the room open.
void sendRoster(Hub& hub, const std::string& roomId);
// One connection as the roster shows it: the member's profile, role and permissions, its
// connection id as "id" and its voice state.
nlohmann::json rosterUser(Hub& hub, const Room& room, const Peer& peer);
// "friendList" to every connection of the user.
void sendFriendList(Hub& hub, const std::string& userId);
// The user's presence or profile changed: friends and rooms hear of it.
void announceProfile(Hub& hub, const std::string& userId);

// The channel of a room the user is a member of; otherwise an "error" frame (with `extra`'s
// keys) and nothing.
Channel* memberChannel(Hub& hub, const Peer& peer, const std::string& channelId, Room** room,
                       const nlohmann::json& extra = nlohmann::json::object());

// A message the server itself writes on a user's behalf (a stored chat file's card): stored and
// sent like one the user sent. False when the user may not write there (not friends, blocked,
// not a member of the channel's room).
bool postDirectMessage(Hub& hub, const std::string& fromUserId, const std::string& toUserId, const std::string& content);
bool postRoomMessage(Hub& hub, const std::string& userId, const std::string& channelId, const std::string& content);

// The rules of account names and passwords, the same at sign-up, reset and account changes.
bool validUsername(const std::string& username);
bool validPassword(const std::string& password);

// The longest room or direct message text the server takes.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;

// The texts shared by several domains.
namespace texts {
inline constexpr const char* kInvalidArguments = "İstek eksik ya da hatalı.";
inline constexpr const char* kWrongPassword = "Şifre yanlış.";
inline constexpr const char* kWeakPassword = "Şifre en az 8, en fazla 128 karakter olmalı.";
}  // namespace texts

}  // namespace quatrima::devserver
