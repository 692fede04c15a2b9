#include "app/screens/phone/logic/remote_game_rules.h"

#include "app/models/json_read.h"

namespace quatrima::phone {

std::vector<RemoteGameDevice> readRemoteGameDevices(const std::vector<nlohmann::json>& devices) {
  std::vector<RemoteGameDevice> result;
  result.reserve(devices.size());
  for (const nlohmann::json& device : devices) {
    RemoteGameDevice read;
    read.clientId = json_read::readText(device, {"clientId"});
    read.deviceInfo = json_read::readText(device, {"deviceInfo"});
    if (const nlohmann::json* capabilities = json_read::firstPresent(device, {"capabilities"}); capabilities != nullptr && capabilities->is_array()) {
      for (const nlohmann::json& capability : *capabilities) read.capabilities.push_back(json_read::textForm(capability));
    }
    read.lastStatus = json_read::readTrimmedText(device, {"lastStatus"});
    result.push_back(std::move(read));
  }
  return result;
}

std::string chooseRemoteGameDevice(const std::vector<RemoteGameDevice>& devices, const std::string& selected) {
  for (const RemoteGameDevice& device : devices) {
    if (device.clientId == selected) return selected;
  }
  return devices.empty() ? std::string() : devices.front().clientId;
}

std::string remoteGameStatusLine(const RemoteGameDevice* chosen, const std::string& lastCommandResult) {
  if (chosen != nullptr && !chosen->lastStatus.empty()) return chosen->lastStatus;
  return lastCommandResult;
}

}  // namespace quatrima::phone
