/*
 * Reads the server's device objects into typed records, settles which one is chosen and derives
 * the rows and status line from it. The calls build on each other in that order, and none of them
 * keeps state.
 */
#include "app/screens/phone/logic/remote_game_rules.h"

#include <algorithm>

#include "app/models/json_read.h"

namespace quatrima::phone {

std::vector<RemoteGameDevice> readRemoteGameDevices(const std::vector<nlohmann::json>& devices) {
  std::vector<RemoteGameDevice> result;
  result.reserve(devices.size());
  for (const nlohmann::json& device : devices) {
    RemoteGameDevice read;
    read.clientId = json_read::readText(device, {"clientId"});
    read.deviceInfo = json_read::readText(device, {"deviceInfo"});
    // A missing or non-array value leaves the list empty, so the device is still listed but offers
    // no game rows.
    if (const nlohmann::json* capabilities = json_read::firstPresent(device, {"capabilities"}); capabilities != nullptr && capabilities->is_array()) {
      for (const nlohmann::json& capability : *capabilities) read.capabilities.push_back(json_read::textForm(capability));
    }
    read.lastStatus = json_read::readTrimmedText(device, {"lastStatus"});
    read.cs2Running = json_read::readTrueOnly(device, {"cs2Running"});
    read.valorantRunning = json_read::readTrueOnly(device, {"valorantRunning"});
    result.push_back(std::move(read));
  }
  return result;
}

// With ids a and b, a selection of b stays b, while c, no longer listed, falls back to a.
std::string chooseRemoteGameDevice(const std::vector<RemoteGameDevice>& devices, const std::string& selected) {
  for (const RemoteGameDevice& device : devices) {
    if (device.clientId == selected) return selected;
  }
  return devices.empty() ? std::string() : devices.front().clientId;
}

namespace {

bool offers(const RemoteGameDevice& device, std::string_view capability) {
  return std::find(device.capabilities.begin(), device.capabilities.end(), capability) != device.capabilities.end();
}

// The running flag picks both the button's text and its action, so the two always agree.
GameRow gameRow(std::string game, std::string title, std::string badge, bool running, std::string start, std::string stop) {
  GameRow row{std::move(game), std::move(title), std::move(badge), running, running ? "Durdur" : "Başlat"};
  row.action = running ? std::move(stop) : std::move(start);
  return row;
}

}  // namespace

std::vector<GameRow> remoteGameRows(const RemoteGameDevice& device, const std::string& selectedAgentId) {
  std::vector<GameRow> rows;
  if (offers(device, "cs2")) {
    rows.push_back(gameRow("cs2", "CS2 Otomatik Kabul", "CS2", device.cs2Running, "cs2_start", "cs2_stop"));
  }
  if (offers(device, "valorant")) {
    GameRow row = gameRow("valorant", "Valorant Ajan Seçimi", "V", device.valorantRunning, "valorant_start", "valorant_stop");
    // Only a start needs the agent: without one the row is disabled. A running game keeps the
    // defaults, an empty visualId and an enabled button, so it can be stopped with no agent
    // chosen.
    if (!row.running) {
      row.visualId = selectedAgentId;
      row.enabled = !selectedAgentId.empty();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// A null device is allowed and goes straight to the last command's result.
std::string remoteGameStatusLine(const RemoteGameDevice* chosen, const std::string& lastCommandResult) {
  if (chosen != nullptr && !chosen->lastStatus.empty()) return chosen->lastStatus;
  return lastCommandResult;
}

}  // namespace quatrima::phone
