// The remote game controller page's rules: the desktops the server lists as taking remote game
// commands, which one is chosen, and the status line under them.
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
  bool operator==(const RemoteGameDevice&) const = default;
};

// The server's device objects as the page reads them (every value taken as text).
std::vector<RemoteGameDevice> readRemoteGameDevices(const std::vector<nlohmann::json>& devices);

// The chosen desktop: `selected` while a listed device has it, else the first device's id, else "".
std::string chooseRemoteGameDevice(const std::vector<RemoteGameDevice>& devices, const std::string& selected);

// What the chosen desktop last reported; when it said nothing, the result of the last command.
std::string remoteGameStatusLine(const RemoteGameDevice* chosen, const std::string& lastCommandResult);

inline constexpr const char* kRemoteGamePageTitle = "Masaüstü kumandası";
inline constexpr const char* kRemoteGameHeader = "Masaüstü Oyun Araçlarını Kontrol Et";
inline constexpr const char* kNoRemoteGameDevices =
    "Mobil kontrole izin veren çevrimiçi masaüstü cihazı yok. Masaüstü uygulamasında Ayarlar > Uygulama bölümünden "
    "izni açın.";

}  // namespace quatrima::phone
