/*
 * Turns a JSON object into a file share, taking the id from either of two keys. The fallback texts
 * repeat the field defaults in the struct, so both places must change together.
 */
#include "app/models/channel_file_share.h"

#include "app/models/json_read.h"

namespace quatrima {

using namespace json_read;

ChannelFileShare ChannelFileShare::fromJson(const nlohmann::json& map) {
  ChannelFileShare share;
  share.id = readText(map, {"id", "shareId"});
  share.channelId = readText(map, {"channelId"});
  share.ownerClientId = readText(map, {"ownerClientId"});
  share.ownerUserId = readText(map, {"ownerUserId"});
  share.ownerName = readText(map, {"ownerName"}, "Bilinmeyen kullanıcı");
  share.fileName = readText(map, {"fileName"}, "dosya");
  share.size = readWhole(map, {"size"});
  share.category = readText(map, {"category"}, "file");
  return share;
}

}  // namespace quatrima
