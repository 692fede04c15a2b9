// The remote game controller page's rules: the desktops the server lists as taking remote game
// commands, which one is chosen, the game rows its capabilities offer, and the status line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quatrima::phone {

struct RemoteGameDevice {
  std::string clientId;
  std::string deviceInfo;
  std::vector<std::string> capabilities;
  std::string lastStatus;  // trimmed
  bool cs2Running = false;
  bool valorantRunning = false;
  bool operator==(const RemoteGameDevice&) const = default;
};

// The server's device objects as the page reads them (every value taken as text).
std::vector<RemoteGameDevice> readRemoteGameDevices(const std::vector<nlohmann::json>& devices);

// The chosen desktop: `selected` while a listed device has it, else the first device's id, else "".
std::string chooseRemoteGameDevice(const std::vector<RemoteGameDevice>& devices, const std::string& selected);

// One game's start/stop row for the chosen desktop: the button sends `action` (with `visualId`,
// the chosen agent, for "valorant_start").
struct GameRow {
  std::string game;  // "cs2" or "valorant"
  std::string title;
  std::string badge;  // the letters on the game's tile
  bool running = false;
  std::string button;  // "Durdur" while running, else "Başlat"
  std::string action;
  std::string visualId;
  bool enabled = true;
  bool operator==(const GameRow&) const = default;
};

// The rows the desktop's capabilities offer, CS2 first: its auto-accept starts at any time;
// Valorant's agent selection starts only with an agent chosen. Stopping is always possible.
std::vector<GameRow> remoteGameRows(const RemoteGameDevice& device, const std::string& selectedAgentId);

// What the chosen desktop last reported; when it said nothing, the result of the last command.
std::string remoteGameStatusLine(const RemoteGameDevice* chosen, const std::string& lastCommandResult);

inline constexpr const char* kRemoteGamePageTitle = "Masaüstü kumandası";
inline constexpr const char* kRemoteGameHeader = "Masaüstü Oyun Araçlarını Kontrol Et";
inline constexpr const char* kNoRemoteGameDevices =
    "Mobil kontrole izin veren çevrimiçi masaüstü cihazı yok. Masaüstü uygulamasında Ayarlar > Uygulama bölümünden "
    "izni açın.";

}  // namespace quatrima::phone
