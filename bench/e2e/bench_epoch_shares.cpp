// Building the shares of a new channel epoch for 500 members: on one core, and spread over four
// worker threads while the event loop keeps turning, next to the bare cost of 500 X25519
// agreements through OpenSSL on one core, measured in the same run.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

  pinTo(static_cast<int>(std::max(5u, g_get_num_processors())));
  std::vector<double> spread, blocked;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    auto building = e2e::buildChannelEpochSharesOnWorkers("chan", channelKey, 1, members, own, "me", 4);
    double longest = millisSince(start);  // the part that runs inside the call, on the loop
    while (!building.isReady()) {
      const auto turn = Clock::now();
      g_main_context_iteration(nullptr, FALSE);
      longest = std::max(longest, millisSince(turn));
    }
    spread.push_back(millisSince(start));
    blocked.push_back(longest);
    if (building.get().size() != static_cast<size_t>(kMembers) + 1) return 1;
  }

  const double floor = median(bare);
  std::printf("epoch shares for %d members (median of %d)\n", kMembers, kRuns);
  std::printf("  bare OpenSSL X25519 agreements, one core: %.2f ms\n", floor);
  std::printf("  shares on one core:                      %.2f ms (%.2fx)\n", median(single), median(single) / floor);
  std::printf("  shares with 4 workers, wall:             %.2f ms (%.2fx)\n", median(spread), median(spread) / floor);
  std::printf("  longest loop turn while they ran:        %.3f ms (worst run %.3f ms)\n", median(blocked),
              *std::max_element(blocked.begin(), blocked.end()));
  return 0;
}
