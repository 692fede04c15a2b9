// A libsoup WebSocket server on loopback that runs its own GLib main loop in a thread of its
// own, as a real server would in another process: the frames it sends are framed and written
// there while the receiving loop reads them, so a benchmark counts the receiving side's work
// and the socket between them, never the sender's.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _SoupServer SoupServer;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

namespace quatrima::bench {

class ThreadedWebSocketServer {
 public:
  // Every connection is greeted with `greeting` (a text frame) as soon as it opens.
  explicit ThreadedWebSocketServer(std::string greeting);
  ~ThreadedWebSocketServer();
  ThreadedWebSocketServer(const ThreadedWebSocketServer&) = delete;
  ThreadedWebSocketServer& operator=(const ThreadedWebSocketServer&) = delete;

  // ws://127.0.0.1:<port>/ws; empty when the server could not listen.
  const std::string& url() const { return url_; }
  int connectionCount();
  // Sends `texts` in order as text frames to the connection opened `connection`-th (0 first),
  // from the server's thread. The texts must outlive the sending: the call returns at once.
  void send(int connection, std::vector<const std::string*> texts);

 private:
  void run();

  std::string greeting_;
  std::string url_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  SoupServer* server_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  std::vector<SoupWebsocketConnection*> connections_;
  std::thread thread_;
};

}  // namespace quatrima::bench
