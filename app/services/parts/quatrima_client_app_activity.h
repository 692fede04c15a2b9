// Which app (game, music) each user is using, shared with friends and room members.
#pragma once

#include <map>
#include <string>

#include "app/models/app_activity.h"
#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

class QuatrimaClientAppActivity {
 public:
  explicit QuatrimaClientAppActivity(QuatrimaClient& client) : client_(client) {}

  // Activities by user id (the own entry too).
  std::map<std::string, AppActivity> appActivities;
  // Whether this desktop shares its own activity; every connection attempt starts with it off.
  bool sharingEnabled = false;

  void _resetAppActivities() { appActivities.clear(); }
  void _switchSharingOff() { sharingEnabled = false; }
  // Drops activities that are no longer fresh; arrives with the activity messages.
  qtk::Future<void> _pollAppActivity() { return qtk::Future<void>::ready(); }

 private:
  [[maybe_unused]] QuatrimaClient& client_;
};

}  // namespace quatrima
