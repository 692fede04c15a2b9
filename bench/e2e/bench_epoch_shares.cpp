// Building the shares of a new channel epoch for 500 members: on one core, and on four worker
// threads while the GLib loop keeps turning, next to the bare cost of 500 X25519 agreements
// through OpenSSL on one core, measured in the same run.
//
// The worker run does what a new epoch costs the client: the shares on workers, then on the loop
// the "createChannelEpoch" frame and its text. A 1 ms timer on the loop records the longest gap
// between two of its ticks while that runs: the longest the loop was kept from other work, plus
// the tick itself.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <glib.h>
#include <openssl/evp.h>

#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_room_crypto.h"
#include "app/services/e2e/epoch_share_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace quatrima;
constexpr int kMembers = 500;
constexpr int kRuns = 15;
constexpr std::size_t kWorkers = 4;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

void pinTo(int cpuCount) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < cpuCount; ++cpu) CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof(set), &set);
}

// 500 agreements with nothing of ours around them.
double bareAgreements(const std::vector<e2e::ChannelKeyMember>& members, const e2e::E2eKey& own) {
  EVP_PKEY* self = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, own.privateKey.data(), own.privateKey.size());
  std::vector<EVP_PKEY*> peers;
  for (const auto& member : members) {
    peers.push_back(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, member.publicKey.data(), member.publicKey.size()));
  }
  unsigned char secret[32];
  const auto start = Clock::now();
  for (EVP_PKEY* peer : peers) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(self, nullptr);
    size_t length = sizeof(secret);
    EVP_PKEY_derive_init(context);
    EVP_PKEY_derive_set_peer(context, peer);
    EVP_PKEY_derive(context, secret, &length);
    EVP_PKEY_CTX_free(context);
  }
  const double elapsed = millisSince(start);
  for (EVP_PKEY* peer : peers) EVP_PKEY_free(peer);
  EVP_PKEY_free(self);
  return elapsed;
}

// The longest gap between two ticks of a 1 ms timer on the default context.
struct TickWatch {
  Clock::time_point last = Clock::now();
  double longest = 0;

  static gboolean tick(gpointer data) {
    auto* watch = static_cast<TickWatch*>(data);
    const auto now = Clock::now();
    watch->longest = std::max(watch->longest, std::chrono::duration<double, std::milli>(now - watch->last).count());
    watch->last = now;
    return G_SOURCE_CONTINUE;
  }
};

struct WorkerRun {
  double wall = 0;
  std::size_t frameBytes = 0;
  bool complete = false;
};

// One epoch as the client makes it: shares on the workers, the frame and its text on the loop.
qtk::Future<void> createEpoch(const std::vector<e2e::ChannelKeyMember>& members, const e2e::E2eKey& own,
                              const crypto::SecretBytes& channelKey, WorkerRun& run, GMainLoop* loop) {
  const auto start = Clock::now();
  auto building = e2e::buildEpochShareListOnWorkers("chan", channelKey, 1, members, own, "me", kWorkers);
  nlohmann::json shares = co_await building;
  run.complete = shares.size() == static_cast<std::size_t>(kMembers) + 1;
  const nlohmann::json frame = {{"type", "createChannelEpoch"},
                                {"channelId", "chan"},
                                {"epoch", 1},
                                {"sharerKeyId", own.id},
                                {"shares", std::move(shares)}};
  run.frameBytes = frame.dump().size();
  run.wall = millisSince(start);
  g_main_loop_quit(loop);
}

}  // namespace

int main() {
  const e2e::E2eKey own = e2e::generateE2eKey();
  std::vector<e2e::ChannelKeyMember> members;
  for (int i = 0; i < kMembers; ++i) {
    const e2e::E2eKey key = e2e::generateE2eKey();
    members.push_back({"user-" + std::to_string(i), key.id, key.publicKey});
  }
  const crypto::SecretBytes channelKey = e2e::generateChannelKey();

  pinTo(1);
  std::vector<double> bare, single;
  for (int run = 0; run < kRuns; ++run) {
    bare.push_back(bareAgreements(members, own));
    const auto start = Clock::now();
    e2e::buildChannelEpochShares("chan", channelKey.view(), 1, members, own, "me");
    single.push_back(millisSince(start));
  }

  pinTo(static_cast<int>(std::max(kWorkers + 1, static_cast<std::size_t>(g_get_num_processors()))));
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<double> spread, gaps;
  std::size_t frameBytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    TickWatch watch;
    const guint ticker = g_timeout_add(1, &TickWatch::tick, &watch);
    // A few idle ticks first, so that the timer's own rhythm is what the watch starts from.
    for (int i = 0; i < 3; ++i) g_main_context_iteration(nullptr, TRUE);
    watch.last = Clock::now();
    watch.longest = 0;
    WorkerRun result;
    auto creating = createEpoch(members, own, channelKey, result, loop);
    g_main_loop_run(loop);
    g_source_remove(ticker);
    if (!creating.isReady() || !result.complete) return 1;
    // The gap still open when the run ended counts too.
    TickWatch::tick(&watch);
    spread.push_back(result.wall);
    gaps.push_back(watch.longest);
    frameBytes = result.frameBytes;
  }
  g_main_loop_unref(loop);

  const double floor = median(bare);
  std::printf("epoch shares for %d members (median of %d; load %.1f)\n", kMembers, kRuns, [] {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
  }());
  std::printf("  bare OpenSSL X25519 agreements, one core: %.2f ms\n", floor);
  std::printf("  shares on one core:                      %.2f ms (%.2fx)\n", median(single), median(single) / floor);
  std::printf("  shares and frame with %zu workers, wall:   %.2f ms (%.2fx; best %.2f ms, %.2fx)\n", kWorkers,
              median(spread), median(spread) / floor, *std::min_element(spread.begin(), spread.end()),
              *std::min_element(spread.begin(), spread.end()) / floor);
  std::printf("  longest gap between 1 ms loop ticks:     %.3f ms median, %.3f ms worst run\n", median(gaps),
              *std::max_element(gaps.begin(), gaps.end()));
  std::printf("  frame text: %zu bytes\n", frameBytes);
  return 0;
}
