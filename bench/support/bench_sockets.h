// The two receiving ends the socket benchmarks compare: a bare libsoup WebSocket client that
// only counts the text frames it gets (the floor), and the client connected like the program.
#pragma once

#include <functional>
#include <memory>
#include <string>

typedef struct _SoupSession SoupSession;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

namespace quatrima {
class QuatrimaClient;
}

namespace quatrima::bench {

class BareReceiver {
 public:
  BareReceiver() = default;
  ~BareReceiver();
  BareReceiver(const BareReceiver&) = delete;
  BareReceiver& operator=(const BareReceiver&) = delete;

  // Opens on `url` and waits for the first frame (the greeting); false when that did not happen.
  bool open(const std::string& url);
  long received() const { return received_; }

 private:
  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* connection_ = nullptr;
  long received_ = 0;
};

// A client on `url` with in-memory stores, no sounds, connected (the greeting read); null when
// it did not connect.
std::unique_ptr<QuatrimaClient> connectedClient(const std::string& url);

// Runs the default main context until `waiting` turns false.
void pumpWhile(const std::function<bool()>& waiting);

}  // namespace quatrima::bench
