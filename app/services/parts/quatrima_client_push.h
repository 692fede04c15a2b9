// Push notification registration. Desktop builds have no push service; the operations the
// session messages call keep their place for the push status the settings show.
#pragma once

#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

class QuatrimaClientPush {
 public:
  explicit QuatrimaClientPush(QuatrimaClient& client) : client_(client) {}

  qtk::Future<void> _syncMobilePush() { return qtk::Future<void>::ready(); }
  qtk::Future<void> _clearMobilePush() { return qtk::Future<void>::ready(); }

 private:
  [[maybe_unused]] QuatrimaClient& client_;
};

}  // namespace quatrima
