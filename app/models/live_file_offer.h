// A file another client offers to send computer to computer, waiting for the user's answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quatrima {

struct LiveFileOffer {
  std::string transferId;
  std::string fromClientId;  // the offering connection; every answer and signal goes there
  std::string fromName;
  std::string fileName;
  std::int64_t size = 0;
  std::string fromUserId;  // who offers, to drop offers of blocked users

  // A "fileOffer" frame as an offer; nothing without a transfer or client id, or with a size
  // outside 1 byte to 2 GiB.
  static std::optional<LiveFileOffer> fromFrame(const nlohmann::json& frame);

  bool operator==(const LiveFileOffer&) const = default;
};

}  // namespace quatrima
