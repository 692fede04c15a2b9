// Remote-control sessions and the remote game controller as the desktop-tools module's message
// handlers use them. The desktop-tools subsystem implements it (screen capture, input
// injection, game commands, with checks of its own); until one is attached the module uses
// `DetachedRemoteDesktop`, with which nothing starts.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/room_user.h"
#include "toolkit/async/future.h"

namespace quatrima {

class RemoteDesktopService {
 public:
  virtual ~RemoteDesktopService() = default;

  // Sets up a session with `peer` in `role` ("controller" or "controlled"), closing another one.
  virtual void startRemoteControlSession(bool initiator, const RoomUser& peer, const std::string& role,
                                         const std::string& sessionId, const std::string& source) = 0;
  // Applies a signal of the running session.
  virtual void receiveRemoteControlSignal(const std::string& sessionId, const std::string& from,
                                          const nlohmann::json& data) = 0;
  // Ends the running session; `tellServer` sends "remoteControlEnd" for it.
  virtual qtk::Future<void> closeRemoteControlSession(bool tellServer) = 0;
  // The other party of the running session.
  virtual std::optional<RoomUser> remoteControlPeer() const = 0;
  // Carries out a "remoteGameCommand" frame and answers it.
  virtual void handleRemoteGameCommand(const nlohmann::json& frame) = 0;
};

class DetachedRemoteDesktop final : public RemoteDesktopService {
 public:
  void startRemoteControlSession(bool, const RoomUser&, const std::string&, const std::string&,
                                 const std::string&) override {}
  void receiveRemoteControlSignal(const std::string&, const std::string&, const nlohmann::json&) override {}
  qtk::Future<void> closeRemoteControlSession(bool) override { return qtk::Future<void>::ready(); }
  std::optional<RoomUser> remoteControlPeer() const override { return std::nullopt; }
  void handleRemoteGameCommand(const nlohmann::json&) override {}
};

}  // namespace quatrima
