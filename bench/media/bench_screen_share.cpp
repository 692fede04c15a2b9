// A 1920 x 1080, 30 frames a second screen share to one peer on loopback, against a floor in the
// same run:
// - CPU over the same wall time: (a) the sending engine's own threads (its elements are named
//   "q1-…", and threads a thread starts inherit its name, so the encoder's workers count too),
//   sharing the X screen to a second engine in this process, and (b) the floor, a bare
//   `ximagesrc ! videoconvert ! vp8enc ! fakesink` pipeline with the engine's encoder settings,
//   alone in the process. The whole process (receiver, transport, loop) is printed beside it;
// - frame delay: a small X window changes colour, and the time until the receiving renderer
//   shows the new colour is taken on one clock.
// Needs an X screen of at least 1920 x 1080:
//   QUATRIMA_TEST_SCREEN=1920x1080x24 dbus-run-session -- ./scripts/test-session.sh build
//     --run $PWD/build/bin/bench_screen_share
#include <gst/gst.h>
#include <sys/resource.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/services/media/gst_media_engine.h"
#include "media/engine_link.h"
#include "tests/support/loop_pump.h"

// Last: Xlib's macros (None, Status) would clash with the test headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using quatrima::test::pumpFor;
using quatrima::test::pumpUntil;
namespace media = quatrima::media;

namespace {

constexpr auto kMeasure = 10s;
constexpr int kFlips = 20;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this process's threads whose name starts with `prefix`, living ones only.
double threadSeconds(const std::string& prefix) {
  double ticks = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (line.compare(open + 1, prefix.size(), prefix) != 0) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    for (int index = 3; rest >> field; ++index) {
      if (index == 14) utime = std::stod(field);
      if (index == 15) {
        stime = std::stod(field);
        break;
      }
    }
    ticks += utime + stime;
  }
  closedir(tasks);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Shares {
  double process = 0;
  double sender = 0;
};

// Shares of one core over `wall` while the loop runs: the whole process and the threads named
// `prefix`.
Shares coreShare(qtk::VirtualScheduler& loop, std::chrono::milliseconds wall, const std::string& prefix = "q1-") {
  const double before = cpuSeconds();
  const double senderBefore = threadSeconds(prefix);
  const auto start = std::chrono::steady_clock::now();
  pumpFor(wall, &loop);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {(cpuSeconds() - before) / seconds, (threadSeconds(prefix) - senderBefore) / seconds};
}

double floorShare(qtk::VirtualScheduler& loop) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "ximagesrc use-damage=false show-pointer=true ! video/x-raw,framerate=30/1 ! videoconvert ! videoscale ! "
      "videorate drop-only=true skip-to-first=true ! "
      "video/x-raw,format=I420,framerate=30/1 ! vp8enc deadline=1 cpu-used=8 target-bitrate=6000000 "
      "keyframe-max-dist=60 error-resilient=1 lag-in-frames=0 threads=4 end-usage=cbr ! fakesink sync=false",
      &error);
  if (error != nullptr) {
    std::fprintf(stderr, "floor pipeline: %s\n", error->message);
    std::exit(1);
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  pumpFor(2s, &loop);
  const double share = coreShare(loop, kMeasure).process;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return share;
}

}  // namespace

int main() {
  // Each line as it happens: a run cut short still shows how far it got.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  gst_init(nullptr, nullptr);
  qtk::ScopedVirtualScheduler loop;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  if (width < 1920 || height < 1080) {
    std::fprintf(stderr, "the X screen is %dx%d; set QUATRIMA_TEST_SCREEN=1920x1080x24\n", width, height);
    return 1;
  }

  const double floor = floorShare(loop);

  media::MediaEngineSettings settings;
  settings.loopbackIceOnly = true;
  auto sender = media::makeGstMediaEngine(settings);
  auto receiver = media::makeGstMediaEngine(settings);
  auto opening = sender->openVideo({.kind = media::VideoSourceKind::Screen, .deviceId = "monitor:0,0,1920x1080",
                                    .width = 1920, .height = 1080, .framesPerSecond = 30});
  if (!pumpUntil([&] { return opening.isReady(); }, &loop, 10s) || opening.hasError()) {
    std::fprintf(stderr, "the screen capture did not start\n");
    return 1;
  }
  const auto screen = opening.get();
  quatrima::test::EngineLink link(sender->createPeerConnection({}), receiver->createPeerConnection({}));
  auto videoSender = link.a().connection->addTrack(screen->tracks().front(), {screen->id()});
  if (!link.negotiate(loop) || !link.waitConnected(loop)) return 1;
  media::RtpSendParameters parameters = videoSender->parameters();
  parameters.encodings.front().maxBitrate = 6'000'000;
  parameters.encodings.front().maxFramerate = 30;
  (void)videoSender->setParameters(parameters);
  if (!pumpUntil([&] { return !link.b().tracks.empty(); }, &loop, 10s)) return 1;
  auto renderer = receiver->createVideoRenderer();
  renderer->setSource(link.b().tracks.front().streams.front());

  // Frame delay: a 64 x 64 window at the origin turns red or blue; the renderer's callback
  // notes when the picture shows it. A change not seen within 3 s is printed with where it got
  // lost: the X server's own pixel (XGetImage), the sender's capture before the encoder (its
  // preview) and the received picture.
  Window flag = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;
  XChangeWindowAttributes(display, flag, CWOverrideRedirect, &attributes);
  XMapRaised(display, flag);
  XSync(display, False);
  bool wantRed = false;
  std::chrono::steady_clock::time_point flippedAt;
  std::vector<double> delays;
  bool waiting = false;
  auto preview = sender->createVideoRenderer();
  preview->setSource(screen);
  std::string previewSeen;
  int previewFrames = 0;
  preview->setFrameCallback([&](const media::VideoFrame& frame) {
    ++previewFrames;
    if (frame.width < 64) return;
    const std::uint8_t* pixel = frame.pixels.get() + 32 * frame.stride + 32 * 4;
    previewSeen = std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," + std::to_string(pixel[2]);
  });
  // The colour the received picture shows at the flag now: 'r', 'b', or '-' for neither.
  char shown = '-';
  int framesWhileWaiting = 0;
  std::string lastSeen;
  renderer->setFrameCallback([&](const media::VideoFrame& frame) {
    if (frame.width < 64) return;
    const std::uint8_t* pixel = frame.pixels.get() + 32 * frame.stride + 32 * 4;
    const bool red = pixel[2] > 180 && pixel[0] < 80;
    const bool blue = pixel[0] > 180 && pixel[2] < 80;
    shown = red ? 'r' : blue ? 'b' : '-';
    if (!waiting) return;
    ++framesWhileWaiting;
    lastSeen = std::to_string(frame.width) + "x" + std::to_string(frame.height) + " bgr " + std::to_string(pixel[0]) + "," +
               std::to_string(pixel[1]) + "," + std::to_string(pixel[2]);
    if ((wantRed && red) || (!wantRed && blue)) {
      delays.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - flippedAt).count());
      waiting = false;
    }
  });
  pumpFor(2s, &loop);
  int timed = 0;
  for (int i = 0; i < kFlips; ++i) {
    // A change is timed only from a picture that shows the flag as it is: otherwise an old
    // picture of the same colour would pass for the new one.
    const char before = i == 0 ? '-' : (wantRed ? 'r' : 'b');
    if (!pumpUntil([&] { return shown == before; }, &loop, 3s)) {
      std::printf("  flip %d skipped: the received picture never caught up with the last change\n", i);
      continue;
    }
    ++timed;
    wantRed = !wantRed;
    XSetWindowBackground(display, flag, wantRed ? 0xff0000 : 0x0000ff);
    XClearWindow(display, flag);
    XSync(display, False);
    flippedAt = std::chrono::steady_clock::now();
    waiting = true;
    framesWhileWaiting = 0;
    previewFrames = 0;
    const auto rendered = renderer->framesRendered();
    if (!pumpUntil([&] { return !waiting; }, &loop, 3s)) {
      XImage* shot = XGetImage(display, DefaultRootWindow(display), 32, 32, 1, 1, AllPlanes, ZPixmap);
      std::printf("  miss %d: %d frames seen, %llu rendered, last %s, X root pixel %06lx, preview %s (%d pictures)\n", i,
                  framesWhileWaiting, static_cast<unsigned long long>(renderer->framesRendered() - rendered),
                  lastSeen.c_str(), shot != nullptr ? XGetPixel(shot, 0, 0) : 0ul, previewSeen.c_str(), previewFrames);
      if (shot != nullptr) XDestroyImage(shot);
    }
    waiting = false;
  }
  // The preview converts every picture; the CPU figure is the share's alone.
  preview->dispose();
  const Shares engine = coreShare(loop, kMeasure);
  std::sort(delays.begin(), delays.end());
  const double median = delays.empty() ? -1 : delays[delays.size() / 2];
  const double worst = delays.empty() ? -1 : delays.back();
  std::printf("screen share 1920x1080@30 to one peer (loopback)\n");
  std::printf("  floor (ximagesrc ! videoconvert ! vp8enc, alone): %.1f%% of a core\n", floor * 100);
  std::printf("  sending engine's threads (capture, encode, payload): %.1f%% of a core\n", engine.sender * 100);
  std::printf("  ratio: %.2f (goal <= 1.2)\n", floor > 0 ? engine.sender / floor : 0);
  std::printf("  whole process (with the receiver's decode and drawing, transport, loop): %.1f%% of a core\n",
              engine.process * 100);
  std::printf("  pictures rendered: %llu\n", static_cast<unsigned long long>(renderer->framesRendered()));
  std::printf("  frame delay capture to renderer: median %.0f ms, worst %.0f ms, %zu of %d timed changes seen, %d of %d "
              "flips timed (goal <= 150 ms)\n",
              median, worst, delays.size(), timed, timed, kFlips);
  renderer->dispose();
  XDestroyWindow(display, flag);
  XCloseDisplay(display);
  return 0;
}
