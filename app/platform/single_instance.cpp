#include "app/platform/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "app/models/json_read.h"
#include "toolkit/async/timer.h"

namespace quatrima::platform {
namespace {

constexpr const char* kLockFileName = "instance.lock";
constexpr const char* kSocketFileName = "instance.sock";
constexpr gsize kReadChunk = 4096;
constexpr guint kHandOverSendSeconds = 3;
// Room in the socket's queue for connections beyond those being read.
constexpr int kListenBacklog = 32;
// After a failed accept (no descriptor free, for one) the socket is still readable, so trying
// again at once would spin; the waits double up to the last one.
constexpr qtk::Duration kFirstAcceptRetry{50};
constexpr qtk::Duration kLastAcceptRetry{2000};

std::string textForm(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// A folder of this user that nobody else can enter: created 0700 when missing; an existing one
// must be a real folder (not a link) owned by us, and is narrowed to 0700 when it is wider.
bool ensurePrivateFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

HandOver readHandOver(std::string_view bytes) {
  HandOver result;
  if (!g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return result;
  // Within the depth limit, so writing an element out again (textForm) stays shallow too.
  const auto parsed = json_read::parseDepthLimited(bytes);
  if (!parsed) return result;
  const nlohmann::json& value = *parsed;
  if (!value.is_object()) {
    result.kind = HandOver::Kind::Ignore;
    return result;
  }
  const auto arguments = value.find("arguments");
  if (arguments != value.end() && !arguments->is_null()) {
    if (!arguments->is_array()) return result;
    for (const auto& element : *arguments) result.arguments.push_back(textForm(element));
  }
  const auto show = value.find("show");
  result.show = show != value.end() && show->is_boolean() && show->get<bool>();
  result.kind = HandOver::Kind::Apply;
  return result;
}

std::string encodeHandOver(bool show, const std::vector<std::string>& arguments) {
  nlohmann::ordered_json message;
  message["show"] = show;
  message["arguments"] = arguments;
  // Arguments that are not valid UTF-8 are carried with the replacement character instead of
  // failing the whole hand-over.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::filesystem::path privateInstanceFolderIn(const std::filesystem::path& base) {
  const std::filesystem::path folder = base / "quatrima";
  return ensurePrivateFolder(folder) ? folder : std::filesystem::path();
}

std::filesystem::path privateInstanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') return privateInstanceFolderIn(runtime);
  // Without a runtime folder, the user's own cache folder. Not the shared temporary folder:
  // another user could make the folder's name there first, and the program would then run
  // without its lock.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = cache != nullptr && *cache == '/' ? std::filesystem::path(cache)
                                     : home != nullptr && *home == '/'  ? std::filesystem::path(home) / ".cache"
                                                                        : std::filesystem::path(g_get_home_dir()) / ".cache";
  g_mkdir_with_parents(base.c_str(), 0700);
  return privateInstanceFolderIn(base);
}

// ---- Holder side ------------------------------------------------------------------------------

struct SingleInstanceServer::Impl {
  int lockFd = -1;
  GSocketListener* listener = nullptr;
  GCancellable* accepting = g_cancellable_new();
  bool serving = false;
  bool acceptPending = false;
  qtk::Timer acceptRetry;
  qtk::Duration nextRetry = kFirstAcceptRetry;
  HandOverHandler handler;
  // Connections being read; each ends with exactly one hand-over (or with close()).
  struct Reader;
  std::set<std::shared_ptr<Reader>> readers;

  struct Reader {
    Impl* owner = nullptr;
    GSocketConnection* connection = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    std::string bytes;
    qtk::Timer deadline;
    bool done = false;

    ~Reader() {
      g_object_unref(cancellable);
      if (connection != nullptr) {
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
      }
    }
  };

  void finish(const std::shared_ptr<Reader>& reader, const HandOver& handOver) {
    if (reader->done) return;
    reader->done = true;
    reader->deadline.cancel();
    g_cancellable_cancel(reader->cancellable);
    readers.erase(reader);  // the pending read keeps its own reference until it returns
    acceptNext();           // a place to read is free again
    if (handler) handler(handOver);
  }

  ~Impl() {
    close();
    g_object_unref(accepting);
  }

  // Takes the next connection while fewer than kHandOversInProgress are being read; the rest
  // wait in the socket's queue.
  void acceptNext() {
    if (!serving || listener == nullptr || acceptPending || acceptRetry.isActive() ||
        readers.size() >= kHandOversInProgress) {
      return;
    }
    acceptPending = true;
    g_socket_listener_accept_async(
        listener, accepting,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GSocketConnection* connection =
              g_socket_listener_accept_finish(G_SOCKET_LISTENER(source), result, nullptr, &error);
          if (connection == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);  // closed: the server may be gone
            return;
          }
          auto* self = static_cast<Impl*>(data);
          self->acceptPending = false;
          if (connection == nullptr) {
            g_error_free(error);
            self->acceptRetry = qtk::Timer::oneShot(self->nextRetry, [self] { self->acceptNext(); });
            self->nextRetry = std::min(self->nextRetry * 2, kLastAcceptRetry);
            return;
          }
          self->nextRetry = kFirstAcceptRetry;
          self->accept(connection);
          g_object_unref(connection);
          self->acceptNext();
        },
        this);
  }

  void readMore(const std::shared_ptr<Reader>& reader) {
    GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(reader->connection));
    auto* hold = new std::shared_ptr<Reader>(reader);
    g_input_stream_read_bytes_async(
        input, kReadChunk, G_PRIORITY_DEFAULT, reader->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Reader>> held(static_cast<std::shared_ptr<Reader>*>(data));
          const std::shared_ptr<Reader> current = *held;
          GError* error = nullptr;
          GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
          if (current->done) {
            if (chunk) g_bytes_unref(chunk);
            if (error) g_error_free(error);
            return;
          }
          Impl* owner = current->owner;
          if (chunk == nullptr) {
            g_error_free(error);
            owner->finish(current, HandOver{});
            return;
          }
          gsize size = 0;
          const auto* data2 = static_cast<const char*>(g_bytes_get_data(chunk, &size));
          if (size == 0) {
            g_bytes_unref(chunk);
            owner->finish(current, readHandOver(current->bytes));
            return;
          }
          current->bytes.append(data2, size);
          g_bytes_unref(chunk);
          if (current->bytes.size() > kHandOverLimit) {
            owner->finish(current, HandOver{});
            return;
          }
          owner->readMore(current);
        },
        hold);
  }

  void accept(GSocketConnection* connection) {
    auto reader = std::make_shared<Reader>();
    reader->owner = this;
    reader->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
    readers.insert(reader);
    std::weak_ptr<Reader> weak = reader;
    reader->deadline = qtk::Timer::oneShot(kHandOverTimeLimit, [this, weak] {
      if (auto current = weak.lock()) finish(current, HandOver{});
    });
    readMore(reader);
  }

  void close() {
    serving = false;
    acceptRetry.cancel();
    if (listener != nullptr) {
      // A pending accept ends with "cancelled" and touches nothing of this object.
      g_cancellable_cancel(accepting);
      g_socket_listener_close(listener);
      g_object_unref(listener);
      listener = nullptr;
    }
    for (const auto& reader : readers) {
      reader->done = true;
      reader->deadline.cancel();
      g_cancellable_cancel(reader->cancellable);
    }
    readers.clear();
    handler = nullptr;
    if (lockFd >= 0) {
      ::close(lockFd);  // releases the lock
      lockFd = -1;
    }
  }
};

SingleInstanceServer::SingleInstanceServer(std::unique_ptr<Impl> impl, std::filesystem::path socketPath)
    : impl_(std::move(impl)), socketPath_(std::move(socketPath)) {}

SingleInstanceServer::~SingleInstanceServer() { close(); }

void SingleInstanceServer::serve(HandOverHandler handler) {
  if (impl_->listener == nullptr) return;
  impl_->handler = std::move(handler);
  impl_->serving = true;
  impl_->acceptNext();
}

void SingleInstanceServer::close() {
  if (impl_->listener != nullptr) ::unlink(socketPath_.c_str());
  impl_->close();
}

SingleInstanceClaim claimSingleInstance(const std::filesystem::path& folder) {
  SingleInstanceClaim claim;
  if (folder.empty()) return claim;
  const auto lockPath = folder / kLockFileName;
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return claim;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    claim.outcome = errno == EWOULDBLOCK ? SingleInstanceClaim::Outcome::AnotherInstance
                                         : SingleInstanceClaim::Outcome::Unavailable;
    return claim;
  }

  // The lock is ours, so a socket file left there belongs to a process that has ended.
  const auto socketPath = folder / kSocketFileName;
  ::unlink(socketPath.c_str());
  auto impl = std::make_unique<SingleInstanceServer::Impl>();
  impl->lockFd = fd;
  impl->listener = g_socket_listener_new();  // accepts only once serve() names a handler
  g_socket_listener_set_backlog(impl->listener, kListenBacklog);
  GSocketAddress* address = g_unix_socket_address_new(socketPath.c_str());
  GError* error = nullptr;
  const bool listening = g_socket_listener_add_address(impl->listener, address, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!listening) {
    g_error_free(error);
    g_object_unref(impl->listener);
    impl->listener = nullptr;
  }
  // Holding the lock without a socket still makes this the one instance: later starts find the
  // lock taken, fail to connect and end, which is what a running instance means.
  claim.outcome = SingleInstanceClaim::Outcome::Holder;
  claim.server.reset(new SingleInstanceServer(std::move(impl), socketPath));
  return claim;
}

// ---- Second instance --------------------------------------------------------------------------

bool handOverToRunningInstance(const std::filesystem::path& folder, std::string_view message) {
  if (folder.empty()) return false;
  const auto socketPath = folder / kSocketFileName;
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, kHandOverSendSeconds);
  GSocketAddress* address = g_unix_socket_address_new(socketPath.c_str());
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  g_object_unref(address);
  g_object_unref(client);
  if (connection == nullptr) return false;
  GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  const bool written =
      g_output_stream_write_all(output, message.data(), message.size(), nullptr, nullptr, nullptr) &&
      g_output_stream_flush(output, nullptr, nullptr);
  const bool closed = g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  g_object_unref(connection);
  return written && closed;
}

}  // namespace quatrima::platform
