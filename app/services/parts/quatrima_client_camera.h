// Publishing the user's camera in a voice channel or a friend call.
#pragma once

namespace quatrima {

class QuatrimaClient;

class QuatrimaClientCamera {
 public:
  explicit QuatrimaClientCamera(QuatrimaClient& client) : client_(client) {}

  // The camera is being started or stopped.
  bool cameraOperationRunning = false;

 private:
  [[maybe_unused]] QuatrimaClient& client_;
};

}  // namespace quatrima
