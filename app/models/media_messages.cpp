/*
 * Converts JSON objects into typed messages and, for SignalPayload, back into JSON. Every fromJson
 * starts from a default-constructed message and fills it key by key, so a part that is absent
 * usually just keeps its default. Wrongly shaped nested values are mostly passed over in the same
 * way, but a delivery list of the wrong type throws. The functions share no state and may be
 * called in any order.
 */
#include "app/models/media_messages.h"

#include "app/models/json_read.h"

namespace quatrima {

using namespace json_read;

SpeakingMessage SpeakingMessage::fromJson(const nlohmann::json& map) {
  SpeakingMessage message;
  message.speaking = readTrueOnly(map, {"speaking"});
  // Assigned only when a value is found, so without one channelId keeps its default instead of
  // taking whatever readText returns for an absent key.
  if (const nlohmann::json* channel = firstPresent(map, {"channelId"})) message.channelId = textForm(*channel);
  message.clientId = readText(map, {"clientId"});
  message.userId = readText(map, {"userId"});
  return message;
}

ChannelNotice ChannelNotice::fromJson(const nlohmann::json& map) {
  ChannelNotice notice;
  notice.channelId = readText(map, {"channelId"});
  notice.message = readTrimmedText(map, {"message"});
  return notice;
}

PeerSignal PeerSignal::fromJson(const nlohmann::json& map, std::string_view idKey) {
  PeerSignal signal;
  // An empty idKey means the caller expects no session id; sessionId then stays at its default.
  if (!idKey.empty()) signal.sessionId = readText(map, {idKey});
  signal.from = readText(map, {"from"});
  // Data that is not an object is dropped, yet the signal is still returned with its sender.
  if (const nlohmann::json* data = firstPresent(map, {"data"}); data != nullptr && data->is_object()) {
    signal.data = *data;
  }
  return signal;
}

SignalPayload SignalPayload::fromJson(const nlohmann::json& data) {
  SignalPayload payload;
  // At most one part is filled, tried in the order description, candidate, mediaKind. A part
  // counts only if it is an object: {"description": "x", "candidate": {}} yields a candidate, and
  // with no usable part the payload stays empty.
  if (const nlohmann::json* description = firstPresent(data, {"description"}); description && description->is_object()) {
    payload.description = SignalDescription{readText(*description, {"sdp"}), readText(*description, {"type"})};
  } else if (const nlohmann::json* candidate = firstPresent(data, {"candidate"}); candidate && candidate->is_object()) {
    SignalCandidate decoded;
    decoded.candidate = readText(*candidate, {"candidate"});
    decoded.sdpMid = readOptionalText(*candidate, {"sdpMid"});
    decoded.sdpMLineIndex = readWhole(*candidate, {"sdpMLineIndex"});
    payload.candidate = std::move(decoded);
  } else if (const nlohmann::json* kind = firstPresent(data, {"mediaKind"}); kind && kind->is_object()) {
    payload.mediaKind = SignalMediaKind{readText(*kind, {"streamId"}), readText(*kind, {"kind"}), readTrueOnly(*kind, {"active"})};
  }
  return payload;
}

nlohmann::json SignalPayload::toJson() const {
  // Tests the parts in the same order as fromJson, so a payload holding both a description and a
  // candidate writes only the description.
  if (description) return {{"description", {{"sdp", description->sdp}, {"type", description->type}}}};
  if (candidate) {
    // An absent sdpMid is written as an explicit null, so the key is present in every candidate.
    const nlohmann::json mid = candidate->sdpMid ? nlohmann::json(*candidate->sdpMid) : nlohmann::json();
    return {{"candidate", {{"candidate", candidate->candidate}, {"sdpMid", mid}, {"sdpMLineIndex", candidate->sdpMLineIndex}}}};
  }
  if (mediaKind) {
    return {{"mediaKind", {{"streamId", mediaKind->streamId}, {"kind", mediaKind->kind}, {"active", mediaKind->active}}}};
  }
  // An empty payload becomes {} rather than null, so the result is an object in every case.
  return nlohmann::json::object();
}

ScreenShareViewersMessage ScreenShareViewersMessage::fromJson(const nlohmann::json& map) {
  ScreenShareViewersMessage message;
  message.broadcasterClientId = readText(map, {"broadcasterClientId"});
  if (const nlohmann::json* viewers = firstPresent(map, {"viewers"})) message.viewers = objectsOf(*viewers);
  if (const nlohmann::json* peers = firstPresent(map, {"deliveryPeerIds"})) {
    // A present value that is not a list abandons the whole message, whereas elements that are not
    // strings are merely skipped below: ["a", 7, "b"] gives a and b.
    if (!peers->is_array()) throw JsonTypeError("deliveryPeerIds is not a list");
    std::vector<std::string> ids;
    for (const auto& id : *peers) {
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
    // Assigned even when nothing was collected: [] and [7] both store an empty list, while an
    // absent key leaves the default.
    message.deliveryPeerIds = std::move(ids);
  }
  return message;
}

// The caller names the keys for the id and the user, so messages that differ only in those names
// share this reader.
PartyMessage PartyMessage::fromJson(const nlohmann::json& map, std::string_view idKey, std::string_view userKey) {
  PartyMessage message;
  message.id = readText(map, {idKey});
  if (const nlohmann::json* user = firstPresent(map, {userKey})) message.user = asObject(*user);
  message.initiator = readTrueOnly(map, {"initiator"});
  message.mode = readText(map, {"mode"}, "control_target");
  message.source = readText(map, {"source"}, "friend");
  message.role = readText(map, {"role"});
  return message;
}

std::string RemoteControlRejection::text() const {
  // A timeout takes precedence, so its text never mentions remaining attempts. A count of 0 is
  // still a present value and is shown as 0.
  if (reason == "timeout") return "Uzaktan kontrol isteği zaman aşımına uğradı.";
  if (!attemptsRemaining) return "Uzaktan kontrol isteği reddedildi.";
  return "Uzaktan kontrol isteği reddedildi. Kalan deneme: " + std::to_string(*attemptsRemaining);
}

RemoteControlRejection RemoteControlRejection::fromJson(const nlohmann::json& map) {
  RemoteControlRejection rejection;
  rejection.reason = readText(map, {"reason"});
  rejection.attemptsRemaining = readTruncatedWhole(map, {"attemptsRemaining"});
  return rejection;
}

ChannelFileShareListMessage ChannelFileShareListMessage::fromJson(const nlohmann::json& map) {
  ChannelFileShareListMessage message;
  message.channelId = readText(map, {"channelId"});
  if (const nlohmann::json* shares = firstPresent(map, {"shares"})) {
    for (const auto& share : objectsOf(*shares)) message.shares.push_back(ChannelFileShare::fromJson(share));
  }
  return message;
}

SoundStageClipsMessage SoundStageClipsMessage::fromJson(const nlohmann::json& map) {
  SoundStageClipsMessage message;
  message.channelId = readText(map, {"channelId"});
  if (const nlohmann::json* clips = firstPresent(map, {"clips"})) {
    for (const auto& clip : objectsOf(*clips)) message.clips.push_back(SoundStageClip::fromJson(clip));
  }
  return message;
}

ChannelListeningStateMessage ChannelListeningStateMessage::fromJson(const nlohmann::json& map) {
  ChannelListeningStateMessage message;
  message.channelId = readText(map, {"channelId"});
  if (const nlohmann::json* state = firstPresent(map, {"state"}); state != nullptr && state->is_object()) {
    message.state = *state;
  }
  return message;
}

SearchResultsMessage SearchResultsMessage::fromJson(const nlohmann::json& map) {
  SearchResultsMessage message;
  message.query = readTrimmedText(map, {"query"});
  // Elements are copied unchecked, whatever their kind, so users of results must test each one
  // before reading it as an object.
  if (const nlohmann::json* results = firstPresent(map, {"results"}); results != nullptr && results->is_array()) {
    message.results.assign(results->begin(), results->end());
  }
  return message;
}

}  // namespace quatrima
