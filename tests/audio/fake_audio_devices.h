// A device list a test edits by hand: unplugging is erasing entries and calling `changed`, as
// the system's device monitor would.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/audio/audio_device_source.h"

namespace quatrima::test {

class FakeAudioDevices : public AudioDeviceSource {
 public:
  qtk::Future<std::vector<MediaDeviceInfo>> enumerate() override {
    // Counted before the failure check, so failed attempts are included.
    ++enumerations;
    if (failure) return qtk::Future<std::vector<MediaDeviceInfo>>::failed(std::make_exception_ptr(std::runtime_error(*failure)));
    return qtk::Future<std::vector<MediaDeviceInfo>>::ready(devices);
  }
  void watch(std::function<void()> callback, std::function<void()> failure) override {
    // Thrown before the callbacks are stored, so a refused watch leaves both as they were.
    if (refuseWatch) throw std::runtime_error("izlenemiyor");
    changed = std::move(callback);
    failed = std::move(failure);
  }
  // Afterwards both callbacks are empty and calling either would throw, so a test checks them
  // first.
  void unwatch() override {
    changed = nullptr;
    failed = nullptr;
  }

  // Tests erase by position: the first two entries are the headset's microphone and speaker, and
  // the built-in microphone stays behind.
  std::vector<MediaDeviceInfo> devices{{"mic-usb", "USB Mikrofon", "audioinput"},
                                       {"spk-usb", "USB Kulaklık", "audiooutput"},
                                       {"mic-built-in", "Dahili", "audioinput"}};
  std::optional<std::string> failure;
  std::function<void()> changed;
  std::function<void()> failed;
  bool refuseWatch = false;
  int enumerations = 0;
};

}  // namespace quatrima::test
