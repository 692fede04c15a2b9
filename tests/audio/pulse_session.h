// The test session's PulseAudio, driven with pactl: whether it is there, virtual devices that
// come and go, and the streams this process holds.
#pragma once

#include <string>

namespace quatrima::test {

// True when a PulseAudio server (or PipeWire's PulseAudio service) answers.
bool pulseAvailable();

// A loaded module, unloaded when the object goes (or earlier with unload()).
class PulseModule {
 public:
  PulseModule(const std::string& name, const std::string& arguments);
  ~PulseModule();
  PulseModule(const PulseModule&) = delete;
  PulseModule& operator=(const PulseModule&) = delete;

  bool loaded() const { return !index_.empty(); }
  void unload();

 private:
  std::string index_;
};

// Capture ("source-outputs") or playback ("sink-inputs") streams opened by this process.
int streamsOfThisProcess(const std::string& kind);

// A name no other test process uses.
std::string uniqueDeviceName(const std::string& stem);

}  // namespace quatrima::test
