/*
 * Provides the two receiving ends and the loop pumping that drives them. Each connection is only
 * started by the opening call; pumping then continues until the state it waits for appears, and a
 * failure comes back as false or null. The bare receiver's later frames are counted by a signal
 * handler that runs as the loop is iterated, for instance by pumpWhile.
 */
#include "bench/support/bench_sockets.h"

#include <glib.h>
#include <libsoup/soup.h>

#include "app/services/app_sounds/audio_player.h"
#include "app/services/quatrima_client.h"
#include "tests/support/loop_pump.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::bench {

// Either pointer may still be null: both if open never ran, the connection alone if the handshake
// failed.
BareReceiver::~BareReceiver() {
  if (connection_ != nullptr) g_object_unref(connection_);
  if (session_ != nullptr) g_object_unref(session_);
}

bool BareReceiver::open(const std::string& url) {
  session_ = soup_session_new();
  SoupMessage* opening = soup_message_new(SOUP_METHOD_GET, url.c_str());
  soup_session_websocket_connect_async(
      session_, opening, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<BareReceiver*>(data);
        self->connection_ = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
        if (self->connection_ == nullptr) return;
        // libsoup's default limit is 128 KiB, and a larger message would close the connection.
        soup_websocket_connection_set_max_incoming_payload_size(self->connection_, 16u * 1024 * 1024);
        // Connected inside the completion callback, before the loop can deliver the greeting, so
        // the greeting counts as frame 1.
        g_signal_connect(self->connection_, "message",
                         G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes*, gpointer receiver) {
                           ++static_cast<BareReceiver*>(receiver)->received_;
                         }),
                         self);
      },
      this);
  g_object_unref(opening);
  return test::pumpUntil([&] { return connection_ != nullptr && received_ == 1; });
}

std::unique_ptr<QuatrimaClient> connectedClient(const std::string& url) {
  QuatrimaClientConfig config;
  config.serverUrl = url;
  config.trustedRootPem = std::string(QUATRIMA_SOURCE_DIR) + "/assets/certificates/isrg-root-x1.pem";
  config.preferences = std::make_shared<platform::InMemoryPreferenceStore>();
  config.secureStore = std::make_shared<platform::InMemorySecureStore>();
  config.launcher = std::make_shared<platform::FakeProcessLauncher>();
  // The floor plays nothing either: a sound is the sound server's work, not the receiving
  // side's.
  config.makeAudioPlayer = [] { return std::unique_ptr<AudioPlayer>(); };
  auto client = std::make_unique<QuatrimaClient>(config);
  client->connect();
  if (!test::pumpUntil([&] { return client->state().connected(); })) return nullptr;
  return client;
}

// Each iteration blocks until a source is ready, so whatever turns `waiting` false must happen on,
// or wake, the default context.
void pumpWhile(const std::function<bool()>& waiting) {
  while (waiting()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace quatrima::bench
