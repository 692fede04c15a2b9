// The server's voice, screen-share, call, file-share, listening, sound-stage, remote-control and
// remote-game messages, decoded before they are handled. User objects stay raw JSON objects here:
// the client reads each one through its profile cache before it becomes a RoomUser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/channel_file_share.h"
#include "app/models/sound_stage_clip.h"

namespace quatrima {

// "speaking".
struct SpeakingMessage {
  bool speaking = false;
  std::optional<std::string> channelId;  // the text form, when the key is present
  std::string clientId;
  std::string userId;

  static SpeakingMessage fromJson(const nlohmann::json& map);
};

// A message for a text channel or a voice channel with a trimmed, optional text: "voicePullRequested"
// {channelId, message}, "channelLeft" {message}, "youtubeSearchError" {query, message}.
struct ChannelNotice {
  std::string channelId;
  std::string message;  // trimmed; empty when missing

  static ChannelNotice fromJson(const nlohmann::json& map);
};

// A signal for a peer connection: "signal" {from, data}, "friendSignal" {callId, from, data},
// "remoteControlSignal" {sessionId, from, data}. `data` only when it is an object.
struct PeerSignal {
  std::string sessionId;  // the call or session id; empty for the voice mesh
  std::string from;
  std::optional<nlohmann::json> data;

  // `idKey` names the key of the call or session id ("callId", "sessionId"); empty for none.
  static PeerSignal fromJson(const nlohmann::json& map, std::string_view idKey);
};

// The "data" of a voice or friend-call signal, decoded: exactly one of a session description, an
// ICE candidate or a media-kind notice; none of them for any other payload (which is ignored).
struct SignalDescription {
  std::string sdp;
  std::string type;  // "offer" or "answer"
};

struct SignalCandidate {
  std::string candidate;
  std::optional<std::string> sdpMid;
  std::int64_t sdpMLineIndex = 0;  // an integer, or numeric text parsed as one
};

struct SignalMediaKind {
  std::string streamId;
  std::string kind;     // "camera", "screen" or "screen2"
  bool active = false;  // true only for the literal true
};

struct SignalPayload {
  std::optional<SignalDescription> description;
  std::optional<SignalCandidate> candidate;
  std::optional<SignalMediaKind> mediaKind;

  bool empty() const { return !description && !candidate && !mediaKind; }
  // "description" wins over "candidate", which wins over "mediaKind", when several are sent.
  static SignalPayload fromJson(const nlohmann::json& data);
  // The wire form of "data"; an empty payload is an empty object.
  nlohmann::json toJson() const;
};

// "screenShareViewers". A "deliveryPeerIds" that is neither a list nor missing raises
// JsonTypeError; elements that are no text are skipped.
struct ScreenShareViewersMessage {
  std::string broadcasterClientId;
  std::vector<nlohmann::json> viewers;
  std::optional<std::vector<std::string>> deliveryPeerIds;

  static ScreenShareViewersMessage fromJson(const nlohmann::json& map);
};

// A friend-call or remote-control message about one party: "friendCallIncoming" {callId, from},
// "friendCallOutgoing" {callId, target}, "friendCallAccepted" {callId, peer, initiator},
// "remoteControlIncoming" {requestId, mode, source, from}, "remoteControlOutgoing" {requestId,
// mode, source, target}, "remoteControlAccepted" {sessionId, role, peer, initiator, source}.
struct PartyMessage {
  std::string id;                     // callId, requestId or sessionId
  nlohmann::json user = nlohmann::json::object();  // the other party, raw
  bool initiator = false;
  std::string mode = "control_target";
  std::string source = "friend";
  std::string role;

  // `idKey` and `userKey` name the keys of the id and of the other party.
  static PartyMessage fromJson(const nlohmann::json& map, std::string_view idKey, std::string_view userKey);
};

// "remoteControlRejected". A present "attemptsRemaining" that is no number raises JsonTypeError.
struct RemoteControlRejection {
  std::string reason;
  std::optional<std::int64_t> attemptsRemaining;

  // The text the user sees.
  std::string text() const;
  static RemoteControlRejection fromJson(const nlohmann::json& map);
};

// "channelFileShareList" and "soundStageClips": a channel and its objects.
struct ChannelFileShareListMessage {
  std::string channelId;
  std::vector<ChannelFileShare> shares;
  static ChannelFileShareListMessage fromJson(const nlohmann::json& map);
};

struct SoundStageClipsMessage {
  std::string channelId;
  std::vector<SoundStageClip> clips;
  static SoundStageClipsMessage fromJson(const nlohmann::json& map);
};

// "channelListeningState". `state` only when it is an object.
struct ChannelListeningStateMessage {
  std::string channelId;
  std::optional<nlohmann::json> state;
  static ChannelListeningStateMessage fromJson(const nlohmann::json& map);
};

// "youtubeSearchResults": the trimmed query and the results as they came.
struct SearchResultsMessage {
  std::string query;
  std::vector<nlohmann::json> results;
  static SearchResultsMessage fromJson(const nlohmann::json& map);
};

}  // namespace quatrima
