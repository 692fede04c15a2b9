// The GStreamer engine's one pipeline: every capture, connection and the audio output live in
// it, on the monotonic system clock, so their timestamps share one time line (the encoded
// microphone is sent to every peer as it is, and delays are measured on one clock). Its bus is
// watched on the GLib main loop; errors and level reports go to the owner of the element that
// raised them, named by the prefix every owner gives its elements.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "app/services/media/gst_loop.h"

namespace quatrima::media::gst {

struct ElementOwner {
  std::function<void(const std::string& error)> onError;
  std::function<void(GstElement* level, const LevelReading& reading)> onLevel;
};

class AudioOutput;

class EnginePipeline : public std::enable_shared_from_this<EnginePipeline> {
 public:
  // `receiveLatencyMs`: the jitter buffer's delay of every received voice.
  EnginePipeline(LoopPoster poster, std::string name, int receiveLatencyMs);
  ~EnginePipeline();
  EnginePipeline(const EnginePipeline&) = delete;
  EnginePipeline& operator=(const EnginePipeline&) = delete;

  GstElement* bin() const { return pipeline_; }
  const LoopPoster& poster() const { return poster_; }
  const std::string& name() const { return name_; }
  int receiveLatencyMs() const { return receiveLatencyMs_; }

  // A fresh owner prefix ("q<engine>-<kind><n>-"); elements named with it report to `owner`.
  std::string registerOwner(const std::string& kind, ElementOwner owner);
  void unregisterOwner(const std::string& prefix);

  // Brings elements just added to the pipeline to its state.
  void start(std::initializer_list<GstElement*> elements);
  // Stops the elements and takes them out of the pipeline.
  void removeElements(std::initializer_list<GstElement*> elements);

  // The audio output, made on first use; playback into it with its mixer's request pads.
  std::shared_ptr<AudioOutput> output();

 private:
  static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer data);
  void dispatch(GstMessage* message);
  // The owner of the element, none when it has none; `retired` tells an owner that went.
  const ElementOwner* ownerOf(GstObject* source, bool& retired) const;

  LoopPoster poster_;
  std::string name_;
  int receiveLatencyMs_;
  GstElement* pipeline_ = nullptr;
  guint busWatch_ = 0;
  int nextOwner_ = 0;
  std::map<std::string, ElementOwner> owners_;
  // Owners that went: their elements' last words (an error while stopping) are not news.
  std::set<std::string> retired_;
  std::weak_ptr<AudioOutput> output_;
};

// The echo probes in the output's stream, in the order the mixer's thread links them.
struct EchoProbeChain;

// One mixer that every remote voice plays into, on one output device:
//   audiotestsrc (silence, live) -> audiomixer -> audioconvert -> audioresample
//     -> capsfilter (48 kHz: the only rates besides 8, 16 and 32 kHz an echo probe takes)
//     -> webrtcechoprobe ... (one per echo-cancelling capture) -> queue -> pulsesink
// The silent source keeps the mixer's clock running while nobody speaks. An echo probe serves
// one canceller only, so each capture that cancels echo gets its own. The probes sit in the
// mixer's stream before the queue: they take each block as the mixer hands it on, the output's
// delay before it plays ahead of them (a canceller reads the far end that far ahead), and cost
// no thread of their own. The output exists while something holds it (connections, renderers,
// processed captures).
class AudioOutput {
 public:
  explicit AudioOutput(std::shared_ptr<EnginePipeline> pipeline);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // A new mixer input (thread-safe); give it back with releaseInput.
  GstPad* requestInput();
  void releaseInput(GstPad* pad);
  // Moves playback to the sink `deviceId` (empty: the default); false when it did not move.
  bool setDevice(const std::string& deviceId);
  const std::string& device() const { return device_; }
  // A new echo probe hearing what is played; its name goes to the canceller's "probe".
  std::string acquireEchoProbe();
  void releaseEchoProbe(const std::string& name);

 private:
  // Links the probes the chain wants between the format and the queue once no block passes.
  void relinkProbes();

  std::shared_ptr<EnginePipeline> pipeline_;
  std::string prefix_;
  GstElement* silence_ = nullptr;
  GstElement* mixer_ = nullptr;
  GstElement* convert_ = nullptr;
  GstElement* resample_ = nullptr;
  GstElement* format_ = nullptr;
  GstElement* queue_ = nullptr;
  GstElement* sink_ = nullptr;
  std::string device_;
  std::shared_ptr<EchoProbeChain> probes_;
  int nextProbe_ = 0;
};

}  // namespace quatrima::media::gst
