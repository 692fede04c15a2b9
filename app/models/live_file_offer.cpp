/*
 * Turns a JSON frame into an offer in one pass: the fields are first read into a local value, and
 * the id and size checks then decide whether it is returned.
 */
#include "app/models/live_file_offer.h"

#include "app/models/json_read.h"
#include "app/models/stored_chat_file.h"

namespace quatrima {

std::optional<LiveFileOffer> LiveFileOffer::fromFrame(const nlohmann::json& frame) {
  LiveFileOffer offer;
  offer.transferId = json_read::readText(frame, {"transferId"});
  offer.fromClientId = json_read::readText(frame, {"fromClientId"});
  offer.fromUserId = json_read::readText(frame, {"fromUserId"});
  offer.fromName = json_read::readText(frame, {"fromName"}, "Bilinmeyen kullanıcı");
  offer.fileName = json_read::readText(frame, {"fileName"}, "dosya");
  // The size is read from its text form, so "12" and 12 count alike and 1.5 does not.
  offer.size = json_read::parseWhole(json_read::readText(frame, {"size"})).value_or(0);
  if (offer.transferId.empty() || offer.fromClientId.empty()) return std::nullopt;
  // A size that could not be parsed became 0 above, so the lower bound refuses it too; exactly
  // kMaxStoredFileBytes still passes.
  if (offer.size < 1 || offer.size > kMaxStoredFileBytes) return std::nullopt;
  return offer;
}

}  // namespace quatrima
