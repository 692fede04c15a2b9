// The delays the engine's voice path is built with, in one place: the sound server's buffers on
// both ends and how received voice is decoded. The mouth-to-ear benchmark builds its bare floor
// from the same values, so the two are compared on equal terms. docs/architecture.md ("The media
// engine") gives the measurements behind each value.
#pragma once

#include <gst/gst.h>

namespace quatrima::media::gst {

// The microphone reads 10 ms at a time from a 40 ms buffer: the sound server sizes what it
// delivers by what a reader asks, and its default 200 ms buffer added about 100 ms to every voice.
inline constexpr gint64 kCaptureBufferUs = 40000;
inline constexpr gint64 kCaptureSegmentUs = 10000;
// Not shorter: `webrtcdsp` passes nothing at all from buffers shorter than its 10 ms frame
// (measured with 5 ms buffers: not one came out), so every processed microphone would go silent.
// Its 10 ms frames are no delay of their own: a frame leaves it 0.2 ms after it came in.
static_assert(kCaptureSegmentUs >= 10000, "the echo canceller needs whole 10 ms frames");
// Playback writes 10 ms at a time into a 30 ms buffer, what libwebrtc asks of the sound server
// on this desktop: every millisecond of it is a millisecond of delay, and three segments give a
// busy machine two of them to refill it in time.
inline constexpr gint64 kPlaybackBufferUs = 30000;
inline constexpr gint64 kPlaybackSegmentUs = 10000;
inline constexpr gint64 kPlaybackAlignmentUs = 5000;

// The output's mixer works in 5 ms blocks, and its silent source with it. The mixer declares
// one block of delay of its own on top of its inputs', because a block is complete only once
// its last sample has come from every voice, and a voice may bring it as late as its jitter
// buffer allows; every voice plays that much later (10 ms blocks: 10 ms over the bare pipeline,
// which has no mixer). The silent source is not what it waits for: it hands each block over at
// the block's start. Smaller blocks cost CPU: with 2 ms ones the process's threads went to
// sleep about 2000 more times a second and took 4 to 11 points of a core more with 8 peers;
// 5 ms ones cost no measurable CPU over 10 ms ones.
inline constexpr gint64 kMixerBlockUs = 5000;
inline constexpr int kMixerBlockSamples = 48000 * kMixerBlockUs / 1000000;
// The output's silent source hands the mixer four blocks (20 ms) at a time, each buffer at its
// start: it wakes a quarter as often and wakes the mixer a quarter as often as with one block a
// buffer. A live source declares its buffer as delay, so a buffer is never longer than the
// jitter buffer's delay (`receiveLatencyMs`), which the mixer waits anyway, and never shorter
// than one block.
int silenceBufferSamples(int receiveLatencyMs);

// Sets up the output's `audiomixer` for voices received with `receiveLatencyMs` of jitter
// buffer, before it plays.
void configureVoiceMixer(GstElement* audiomixer, int receiveLatencyMs);

// Sets up a `pulsesink` for voice: its buffer and segment above, each sample played within 5 ms
// of its time.
void configureVoicePlayback(GstElement* pulsesink);
// Sets up a `pulsesrc` as the microphone: its buffer and segment above, on the pipeline's clock.
void configureVoiceCapture(GstElement* pulsesrc);
// Sets up an `opusenc` for voice: 32 kbit/s with in-band error correction, silence suppressed
// (DTX), 20 ms frames.
void configureVoiceEncoder(GstElement* opusenc);

// A new Opus decoder for received voice, named `name`: losses concealed (PLC), no in-band FEC.
// With FEC the decoder holds every packet back until the next one arrives (to rebuild a lost
// packet from its successor) and declares 120 ms for it, the longest packet Opus allows, so the
// output played every voice that much later. The sender still adds FEC for libwebrtc peers.
GstElement* makeVoiceDecoder(const char* name);

}  // namespace quatrima::media::gst
