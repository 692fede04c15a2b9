// The test session's PulseAudio, driven with pactl: whether it is there, virtual devices that
// come and go, and the streams this process holds.
#pragma once

#include <optional>
#include <string>
#include <thread>

namespace quatrima::test {

// True when a PulseAudio server (or PipeWire's PulseAudio service) answers.
bool pulseAvailable();

// A name no other test process uses.
std::string uniqueDeviceName(const std::string& stem);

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

// A sink of its own that a 440 Hz sine plays into, or a silent one: its monitor is a microphone
// that hears a steady tone (or nothing). The sound server's sine source would deliver in blocks
// of seconds, which a voice capture's short buffer drops.
class TestSink {
 public:
  TestSink(const std::string& stem, bool withTone)
      : name_(uniqueDeviceName(stem)), sink_("module-null-sink", "sink_name=" + name_) {
    if (withTone) sine_.emplace("module-sine", "sink=" + name_ + " frequency=440");
  }

  bool loaded() const { return sink_.loaded() && (!sine_ || sine_->loaded()); }
  const std::string& name() const { return name_; }
  std::string monitor() const { return name_ + ".monitor"; }

 private:
  std::string name_;
  PulseModule sink_;
  std::optional<PulseModule> sine_;
};

// A sound server of the test's own, on its own socket, that the test stops and starts again
// (the session's server stays up for the other tests). Stopped and removed when the object goes.
class PrivateSoundServer {
 public:
  PrivateSoundServer();
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // True once it answers.
  bool start();
  // True once it no longer answers.
  bool stop();
  // What PULSE_SERVER takes.
  std::string address() const { return "unix:" + folder_ + "/native"; }

 private:
  std::string folder_;
};

// A socket where a sound server would listen that hangs up on every connection: a client's
// connection starts and then fails on the event loop.
class HangingUpSoundServer {
 public:
  HangingUpSoundServer();
  ~HangingUpSoundServer();
  HangingUpSoundServer(const HangingUpSoundServer&) = delete;
  HangingUpSoundServer& operator=(const HangingUpSoundServer&) = delete;

  bool listening() const { return listener_ >= 0; }
  std::string address() const { return "unix:" + path_; }

 private:
  std::string path_;
  int listener_ = -1;
  std::thread hangingUp_;
};

// Points this process's sound clients (libpulse, pactl) at `address` until the object goes.
class ScopedSoundServer {
 public:
  explicit ScopedSoundServer(const std::string& address);
  ~ScopedSoundServer();
  ScopedSoundServer(const ScopedSoundServer&) = delete;
  ScopedSoundServer& operator=(const ScopedSoundServer&) = delete;
  void use(const std::string& address);

 private:
  std::optional<std::string> previous_;
};

// Capture ("source-outputs") or playback ("sink-inputs") streams opened by this process.
int streamsOfThisProcess(const std::string& kind);

}  // namespace quatrima::test
