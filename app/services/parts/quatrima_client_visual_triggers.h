// Visual triggers of the remote game tools (uploaded pictures a desktop watches for).
#pragma once

namespace quatrima {

class QuatrimaClient;

class QuatrimaClientVisualTriggers {
 public:
  explicit QuatrimaClientVisualTriggers(QuatrimaClient& client) : client_(client) {}

 private:
  [[maybe_unused]] QuatrimaClient& client_;
};

}  // namespace quatrima
