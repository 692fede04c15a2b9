// A file that a member's client offers for peer-to-peer download in a channel.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace quatrima {

struct ChannelFileShare {
  std::string id;
  std::string channelId;
  std::string ownerClientId;  // connection id of the offering client
  std::string ownerUserId;
  std::string ownerName = "Bilinmeyen kullanıcı";
  std::string fileName = "dosya";
  std::int64_t size = 0;  // bytes
  std::string category = "file";

  static ChannelFileShare fromJson(const nlohmann::json& map);

  bool operator==(const ChannelFileShare&) const = default;
};

}  // namespace quatrima
