// Building the shares of a new channel epoch for 500 members: on one core, and on four worker
// threads while the GLib loop keeps turning, next to the bare cost of 500 X25519 agreements
// through OpenSSL on one core, measured in the same run.
//
// The worker run does what a new epoch costs the client: the shares on workers, then on the loop
// the "createChannelEpoch" frame and the text the client's send makes of it. Meanwhile a 1 ms
// timer ticks on the loop, and the longest loop turn and the longest gap between ticks are kept.
// Last, on one core: the frame text alone, and what each step of a share costs.
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <glib.h>
#include <openssl/evp.h>

#include "app/services/client/core/outgoing_frame.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"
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

// Agreements with nothing of ours around them: `threads` plain threads share the members, and
// the wall time of all of them is returned. One thread gives the floor the goal is measured
// against; four show what the machine allows right now for four workers.
double bareAgreements(const std::vector<e2e::ChannelKeyMember>& members, const e2e::E2eKey& own, std::size_t threads) {
  EVP_PKEY* self = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, own.privateKey.data(), own.privateKey.size());
  std::vector<EVP_PKEY*> peers;
  for (const auto& member : members) {
    peers.push_back(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, member.publicKey.data(), member.publicKey.size()));
  }
  const auto agreeWith = [&](std::size_t from, std::size_t to) {
    unsigned char secret[32];
    for (std::size_t i = from; i < to; ++i) {
      EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(self, nullptr);
      size_t length = sizeof(secret);
      EVP_PKEY_derive_init(context);
      EVP_PKEY_derive_set_peer(context, peers[i]);
      EVP_PKEY_derive(context, secret, &length);
      EVP_PKEY_CTX_free(context);
    }
  };
  const auto start = Clock::now();
  if (threads <= 1) {
    agreeWith(0, peers.size());
  } else {
    std::vector<std::thread> running;
    const std::size_t slice = (peers.size() + threads - 1) / threads;
    for (std::size_t from = 0; from < peers.size(); from += slice) {
      running.emplace_back(agreeWith, from, std::min(peers.size(), from + slice));
    }
    for (std::thread& thread : running) thread.join();
  }
  const double elapsed = millisSince(start);
  for (EVP_PKEY* peer : peers) EVP_PKEY_free(peer);
  EVP_PKEY_free(self);
  return elapsed;
}

double threadCpuMillis() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Ticks of a 1 ms timer on the default context: the longest wall-clock gap between two ticks.
// On a busy machine that also holds the time the loop thread waited for a core.
struct TickWatch {
  Clock::time_point last = Clock::now();
  double longest = 0;
  int ticks = 0;

  void restart() {
    last = Clock::now();
    longest = 0;
    ticks = 0;
  }
  static gboolean tick(gpointer data) {
    auto* watch = static_cast<TickWatch*>(data);
    const auto now = Clock::now();
    watch->longest = std::max(watch->longest, std::chrono::duration<double, std::milli>(now - watch->last).count());
    watch->last = now;
    ++watch->ticks;
    return G_SOURCE_CONTINUE;
  }
};

// What one share costs, step by step, on one core: each step done for every member in turn,
// the total divided by the members. Shows where the time above the bare agreement goes.
void printStepCosts(const std::vector<e2e::ChannelKeyMember>& members, const e2e::E2eKey& own,
                    const crypto::SecretBytes& channelKey) {
  const crypto::X25519PrivateKey ownPrivate(own.privateKey);
  std::vector<crypto::SecretBytes> secrets, wrapKeys;
  std::vector<crypto::Bytes> sealed;
  std::vector<std::string> texts;
  const auto perShare = [&](const std::function<void(const e2e::ChannelKeyMember&)>& step) {
    std::vector<double> samples;
    for (int run = 0; run < 5; ++run) {
      const auto start = Clock::now();
      for (const auto& member : members) step(member);
      samples.push_back(millisSince(start) * 1000.0 / static_cast<double>(members.size()));
    }
    return median(samples);
  };
  const double keyId = perShare([](const e2e::ChannelKeyMember& member) { (void)e2e::e2eKeyId(member.publicKey); });
  const double agree = perShare([&](const e2e::ChannelKeyMember& member) {
    if (secrets.size() < members.size()) secrets.push_back(ownPrivate.agree(member.publicKey));
    else (void)ownPrivate.agree(member.publicKey);
  });
  std::size_t at = 0;
  const double hkdf = perShare([&](const e2e::ChannelKeyMember& member) {
    const std::string info = e2e::channelWrapInfo("chan", 1, "me", own.id, member.userId, member.keyId);
    wrapKeys.push_back(crypto::hkdfSha256(secrets[at++ % secrets.size()], crypto::asBytes(e2e::kChannelKeySalt),
                                          crypto::asBytes(info), e2e::kChannelKeySize));
  });
  at = 0;
  const double nonce = perShare([&](const e2e::ChannelKeyMember&) { (void)crypto::secureRandom().bytes(crypto::kGcmNonceSize); });
  const crypto::Bytes fixedNonce(crypto::kGcmNonceSize, 7);
  const double seal = perShare([&](const e2e::ChannelKeyMember& member) {
    sealed.push_back(crypto::aes256GcmSeal(wrapKeys[at++ % wrapKeys.size()], fixedNonce,
                                           crypto::asBytes(e2e::channelWrapAad("chan", 1, member.userId)), channelKey));
  });
  at = 0;
  const double encode = perShare([&](const e2e::ChannelKeyMember&) { texts.push_back(e2e::b64uEncode(sealed[at++ % sealed.size()])); });
  at = 0;
  const double json = perShare([&](const e2e::ChannelKeyMember& member) {
    (void)e2e::ChannelEpochShare{member.userId, member.keyId, texts[at++ % texts.size()]}.toJson().dump();
  });
  // The frame text alone, from shares' text already written.
  WrittenJsonList list{"shares", {}};
  for (std::size_t i = 0; i < members.size(); ++i) {
    list.items.push_back(e2e::ChannelEpochShare{members[i].userId, members[i].keyId, texts[i]}.toJson().dump());
  }
  nlohmann::ordered_json frame;
  frame["type"] = "createChannelEpoch";
  frame["channelId"] = "chan";
  frame["epoch"] = 1;
  frame["sharerKeyId"] = own.id;
  std::vector<double> frameSamples;
  for (int run = 0; run < 15; ++run) {
    const auto start = Clock::now();
    (void)frameText(frame, list, EnvelopeRules());
    frameSamples.push_back(millisSince(start));
  }
  std::printf("  frame text from the written shares, one core: %.3f ms\n", median(frameSamples));
  std::printf("  per share on one core, in us: key id %.2f, agreement %.2f, HKDF %.2f, nonce drawn alone %.2f, AES-GCM %.2f, "
              "base64url %.2f, JSON text %.2f\n", keyId, agree, hkdf, nonce, seal, encode, json);
}

struct WorkerRun {
  double wall = 0;
  double shared = 0;  // until the shares' text was ready on the loop
  double frame = 0;
  std::size_t frameBytes = 0;
  bool complete = false;
};

// One epoch as the client makes it: shares on the workers, the frame and its text on the loop.
qtk::Future<void> createEpoch(const std::vector<e2e::ChannelKeyMember>& members, const e2e::E2eKey& own,
                              const crypto::SecretBytes& channelKey, WorkerRun& run) {
  const auto start = Clock::now();
  auto building = e2e::buildEpochShareListOnWorkers("chan", channelKey, 1, members, own, "me", kWorkers);
  std::vector<std::string> shares = co_await building;
  run.shared = millisSince(start);
  run.complete = shares.size() == static_cast<std::size_t>(kMembers) + 1;
  nlohmann::ordered_json frame;
  frame["type"] = "createChannelEpoch";
  frame["channelId"] = "chan";
  frame["epoch"] = 1;
  frame["sharerKeyId"] = own.id;
  // The text the client's send builds from it.
  const auto writing = Clock::now();
  run.frameBytes = frameText(frame, WrittenJsonList{"shares", std::move(shares)}, EnvelopeRules()).value_or("").size();
  run.frame = millisSince(writing);
  run.wall = millisSince(start);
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
    bare.push_back(bareAgreements(members, own, 1));
    const auto start = Clock::now();
    e2e::buildChannelEpochShares("chan", channelKey.view(), 1, members, own, "me");
    single.push_back(millisSince(start));
  }

  pinTo(static_cast<int>(std::max(kWorkers + 1, static_cast<std::size_t>(g_get_num_processors()))));
  std::vector<double> spread, gaps, turns, idleGaps, idleTurns, bareSpread, frames, sharedTimes;
  std::size_t frameBytes = 0;
  // The loop is turned by hand: the loop thread's CPU time across one turn is the work that turn
  // did (waiting in poll takes none), so the longest turn shows what other work on the loop would
  // have waited for, apart from the time the machine kept the thread from a core.
  const auto turnUntil = [](const std::function<bool()>& done) {
    double longest = 0;
    while (!done()) {
      const double before = threadCpuMillis();
      g_main_context_iteration(nullptr, TRUE);
      longest = std::max(longest, threadCpuMillis() - before);
    }
    return longest;
  };
  for (int run = 0; run < kRuns; ++run) {
    TickWatch watch;
    const guint ticker = g_timeout_add(1, &TickWatch::tick, &watch);
    // The same timer with nothing else on the loop: the machine's own gaps and turns right now.
    watch.restart();
    idleTurns.push_back(turnUntil([&] { return watch.ticks >= 30; }));
    idleGaps.push_back(watch.longest);
    watch.restart();
    WorkerRun result;
    auto creating = createEpoch(members, own, channelKey, result);
    turns.push_back(turnUntil([&] { return creating.isReady(); }));
    // The gap still open when the run ended counts too.
    TickWatch::tick(&watch);
    g_source_remove(ticker);
    if (!result.complete) return 1;
    spread.push_back(result.wall);
    frames.push_back(result.frame);
    sharedTimes.push_back(result.shared);
    gaps.push_back(watch.longest);
    bareSpread.push_back(bareAgreements(members, own, kWorkers));
    frameBytes = result.frameBytes;
  }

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
  std::printf("  bare agreements on %zu plain threads:     %.2f ms (%.2fx): what the machine gives now\n", kWorkers,
              median(bareSpread), median(bareSpread) / floor);
  std::printf("  longest loop turn (thread CPU):          %.3f ms median, %.3f ms worst run (idle loop: %.3f / %.3f)\n",
              median(turns), *std::max_element(turns.begin(), turns.end()), median(idleTurns),
              *std::max_element(idleTurns.begin(), idleTurns.end()));
  std::printf("  longest gap between 1 ms loop ticks:     %.3f ms median, %.3f ms worst run (idle loop: %.3f / %.3f)\n",
              median(gaps), *std::max_element(gaps.begin(), gaps.end()), median(idleGaps),
              *std::max_element(idleGaps.begin(), idleGaps.end()));
  std::printf("  shares' text ready on the loop after %.2f ms; frame text: %zu bytes, %.3f ms on the loop (medians)\n",
              median(sharedTimes), frameBytes, median(frames));
  pinTo(1);
  printStepCosts(members, own, channelKey);
  return 0;
}
