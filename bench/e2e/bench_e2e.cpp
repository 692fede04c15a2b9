// Figures of the end-to-end layer: creating an epoch for a large channel (one wrapped key per
// member) and sealing/opening one room message. Prints medians over several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/services/e2e/crypto_primitives.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_keyring_backup.h"
#include "app/services/e2e/e2e_room_crypto.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace quatrima;

// Runs the body `runs` times, which must be at least one, and returns the middle sample, so a few
// slow outliers do not move the figure. With an even count it takes the upper of the two middle
// ones: for 200 runs, index 100, the 101st smallest.
template <class F>
double medianMicros(int runs, F&& body) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  const auto now = std::chrono::system_clock::now();
  const std::string channel = "dce5e37f-bc16-4590-b9bd-ae28b06ae07d";
  const e2e::E2eKey own = e2e::generateE2eKey(now);
  std::vector<e2e::ChannelKeyMember> members;
  // Keys are generated outside the timed part, and members get different ones, so the shares are
  // not built for one repeated public key.
  for (int i = 0; i < 500; ++i) {
    const e2e::E2eKey key = e2e::generateE2eKey(now);
    members.push_back({"member-" + std::to_string(i), key.id, key.publicKey});
  }
  const crypto::SecretBytes channelKey = e2e::generateChannelKey();

  size_t shareCount = 0;
  const double epochMicros = medianMicros(15, [&] {
    shareCount = e2e::buildChannelEpochShares(channel, channelKey, 7, members, own, "owner").size();
  });
  std::printf("epoch shares for %zu members (500 + own): %.2f ms (median of 15)\n", shareCount,
              epochMicros / 1000.0);

  // The floor of the above: the X25519 agreements alone, with the own key loaded once.
  const crypto::X25519PrivateKey ownPrivate(own.privateKey);
  const double agreeMicros = medianMicros(15, [&] {
    for (const auto& member : members) ownPrivate.agree(member.publicKey);
  });
  std::printf("  of which 500 X25519 agreements alone: %.2f ms\n", agreeMicros / 1000.0);

  // Wraps for the same member in all 200 runs; compare it with the epoch time divided by its
  // shares.
  const double singleWrapMicros = medianMicros(200, [&] {
    e2e::wrapChannelKey(channel, channelKey, 7, members[0].keyId, members[0].publicKey,
                        members[0].userId, own, "owner");
  });
  std::printf("one wrapChannelKey call (loads the own key each time): %.1f us\n", singleWrapMicros);

  const std::string text(512, 'a');
  std::string envelope;
  constexpr int kBatch = 1000;
  // A sample is a batch of 1000 messages, which keeps the clock's own cost small beside the work;
  // dividing by kBatch gives the time of one message. The last envelope is kept for the opening
  // run.
  const double sealMicros = medianMicros(9, [&] {
    for (int i = 0; i < kBatch; ++i) envelope = e2e::encryptRoomEnvelope(channel, channelKey, 7, text, "owner");
  }) / kBatch;
  size_t opened = 0;
  const double openMicros = medianMicros(9, [&] {
    for (int i = 0; i < kBatch; ++i) {
      const auto parsed = e2e::parseRoomEnvelope(envelope);
      // The channel, epoch and owner have to match those used for sealing. The sizes add up to 9 x
      // 1000 x 512 = 4,608,000 bytes.
      opened += e2e::decryptRoomEnvelope(channelKey, *parsed, channel, 7, "owner")->size();
    }
  }) / kBatch;
  std::printf("room message of 512 bytes: seal %.2f us, parse+open %.2f us (envelope %zu chars)\n",
              sealMicros, openMicros, envelope.size());

  const double backupMicros = medianMicros(3, [&] { e2e::wrapKeyring({own}, "parola", "owner"); });
  std::printf("keyring backup (PBKDF2, %u iterations): %.0f ms\n", e2e::kBackupIterations,
              backupMicros / 1000.0);
  // Using the total here keeps the decryption results needed, and the exit code is 1 when no text
  // came out.
  return opened == 0 ? 1 : 0;
}
