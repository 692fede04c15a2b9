/*
 * Takes in files sent with chat messages, streams them to disk and serves them again by ticket. An
 * upload passes through begin when its headers are in, a chunk callback while the body arrives,
 * and finish when it is complete; an Upload object tied to the message carries the state between
 * the three. The file enters files_ after its chat message was accepted. Reading takes two steps:
 * answerAccess checks the account and issues a ticket into tickets_, and answerTicketed serves a
 * page or the bytes to whoever presents that ticket for that file.
 */
#include "devserver/chat_file_store.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <fstream>
#include <stdexcept>

#include "app/models/date_time.h"
#include "app/models/json_read.h"
#include "devserver/handlers.h"
#include "devserver/secrets.h"

namespace quatrima::devserver {
namespace {

using json = nlohmann::json;
constexpr const char* kSessionHeader = "x-quatrima-session-token";
// Counted from the moment the upload is complete, since finish sets expiresAt after the whole body
// is in.
constexpr auto kKeptFor = std::chrono::hours(24);

void answer(SoupServerMessage* message, int status, const json& body) {
  const std::string text = body.dump();
  soup_server_message_set_status(message, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
}

void refuse(SoupServerMessage* message, int status, const char* text) { answer(message, status, {{"message", text}}); }

// Returns an empty string both when the key is absent and when its value is empty, so callers test
// for empty. The value is copied out before the table that owns it is released.
std::string queryValue(SoupServerMessage* message, const char* key) {
  GUri* uri = soup_server_message_get_uri(message);
  const char* query = g_uri_get_query(uri);
  if (query == nullptr) return {};
  GHashTable* values = soup_form_decode(query);
  const auto* value = static_cast<const char*>(g_hash_table_lookup(values, key));
  std::string result = value != nullptr ? value : "";
  g_hash_table_unref(values);
  return result;
}

std::string htmlEscaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// A text file's beginning, shown on its view page; the rest is for the download.
std::string textExcerpt(const std::string& path) {
  constexpr std::size_t kShownBytes = 64 * 1024;
  std::ifstream in(path, std::ios::binary);
  std::string text(kShownBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A multi-byte character cut at the end, or bytes that are not UTF-8, would spoil the page.
  const gchar* validEnd = nullptr;
  // The return value isn't needed, because validEnd marks the end of the valid prefix either way.
  // If the last byte read is the first half of a two-byte letter, the text gets one byte shorter.
  g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &validEnd);
  text.resize(static_cast<std::size_t>(validEnd - text.data()));
  return "<pre style=\"color:#e8edf5;background:#0a1220;padding:16px;margin:16px;white-space:pre-wrap;"
         "font:15px monospace;max-width:90vw\">" +
         htmlEscaped(text) + "</pre>";
}

// Fallback for uploads without a Content-Type. PHOTO.JPG is lowered first and gives image/jpeg; an
// ending outside the table gives application/octet-stream. The type later decides how the view
// page shows the file.
std::string mimeOf(const std::string& name) {
  const std::string lower = [&] {
    std::string out = name;
    for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
    return out;
  }();
  const std::pair<const char*, const char*> types[] = {
      {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
      {".webp", "image/webp"}, {".pdf", "application/pdf"}, {".mp3", "audio/mpeg"}, {".ogg", "audio/ogg"},
      {".mp4", "video/mp4"}, {".webm", "video/webm"}, {".txt", "text/plain"}};
  for (const auto& [ending, type] : types) {
    if (lower.ends_with(ending)) return type;
  }
  return "application/octet-stream";
}

}  // namespace

json StoredFile::toJson() const {
  return {{"id", id}, {"name", name}, {"mime", mime}, {"size", size}, {"state", state},
          {"expiresAt", formatIso8601Utc(expiresAt)}};
}

// One upload while its body arrives.
struct ChatFileStore::Upload {
  StoredFile file;
  std::ofstream out;
  std::int64_t written = 0;
  bool failed = false;
  bool stored = false;

  // An upload the client gave up (or that failed) leaves nothing in the folder.
  ~Upload() {
    // finish sets stored once the chat message is posted; from then on the file belongs to files_
    // and must survive the request.
    if (stored) return;
    out.close();
    std::error_code ignored;
    std::filesystem::remove(file.path, ignored);
  }
};

ChatFileStore::ChatFileStore(Hub& hub) : hub_(hub) {
  gchar* made = g_dir_make_tmp("quatrima-chat-files-XXXXXX", nullptr);
  if (made == nullptr) throw std::runtime_error("sohbet dosyaları için geçici klasör açılamadı");
  folder_ = made;
  g_free(made);
}

ChatFileStore::~ChatFileStore() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// Deletes the bytes but keeps the record, so answerAccess can still report the state evicted,
// without a ticket. Tickets issued earlier stop working as well, because answerTicketed demands
// the state ready. An unknown id changes nothing.
void ChatFileStore::evict(const std::string& id) {
  const auto found = files_.find(id);
  if (found == files_.end()) return;
  found->second.state = "evicted";
  std::error_code ignored;
  std::filesystem::remove(found->second.path, ignored);
}

const Account* ChatFileStore::accountOf(SoupServerMessage* message) {
  const char* token = soup_message_headers_get_one(soup_server_message_get_request_headers(message), kSessionHeader);
  if (token == nullptr) return nullptr;
  return hub_.state().sessionByToken(token).first;
}

// The uploader and the direct recipient get in by id. For a channel file, membership of the room
// is looked up at the time of the request, so a member who leaves loses access and one who joins
// later gains it.
bool ChatFileStore::mayAccess(const Account& account, const StoredFile& file) {
  if (account.id == file.uploaderId || account.id == file.recipientId) return true;
  Room* room = nullptr;
  return !file.channelId.empty() && hub_.state().channel(file.channelId, &room) != nullptr && room != nullptr &&
         room->members.contains(account.id);
}

void ChatFileStore::attach(SoupServer* server) {
  // Early handlers run when the headers are in and before the body is read, in time to choose
  // streaming. The plain handler below runs after the body. Both hold a bare this, so the store
  // must live until the server is gone.
  soup_server_add_early_handler(
      server, "/chat-files",
      +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
        static_cast<ChatFileStore*>(self)->begin(message, path);
      },
      this, nullptr);
  soup_server_add_handler(
      server, "/chat-files",
      +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
        static_cast<ChatFileStore*>(self)->finish(message, path);
      },
      this, nullptr);
}

// The headers of an upload arrived: check them and stream the body into a file as it comes,
// instead of holding up to 2 GiB in memory.
void ChatFileStore::begin(SoupServerMessage* message, const std::string& path) {
  // Anything but an upload is left without a status here and is answered later by finish.
  if (path != "/chat-files" || std::string(soup_server_message_get_method(message)) != "POST") return;
  const Account* account = accountOf(message);
  if (account == nullptr) return refuse(message, 401, "Yeniden giriş yapın.");
  auto upload = std::make_unique<Upload>();
  upload->file.channelId = queryValue(message, "channelId");
  upload->file.recipientId = queryValue(message, "recipientId");
  upload->file.name = queryValue(message, "name");
  const std::optional<std::int64_t> size = json_read::parseWhole(queryValue(message, "size"));
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  const goffset declared = soup_message_headers_get_content_length(headers);
  // The comparison of the two empty() results is true when both or neither target is given: c1 and
  // an empty recipient give false == true, which passes. The announced size must lie between 1 and
  // kMaxBytes and equal Content-Length, so a chunked body, which declares no length, is refused.
  if (upload->file.channelId.empty() == upload->file.recipientId.empty() || upload->file.name.empty() || !size ||
      *size < 1 || *size > kMaxBytes || declared != *size) {
    return refuse(message, 400, "Dosya isteği hatalı.");
  }
  upload->file.id = newUuid();
  upload->file.size = *size;
  upload->file.uploaderId = account->id;
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  upload->file.mime = type != nullptr && *type != '\0' ? type : mimeOf(upload->file.name);
  upload->file.path = folder_ / upload->file.id;
  upload->out.open(upload->file.path, std::ios::binary);
  soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
  g_signal_connect(message, "got-chunk", G_CALLBACK(+[](SoupServerMessage* held, GBytes* chunk, gpointer) {
                     auto* arriving = static_cast<Upload*>(g_object_get_data(G_OBJECT(held), "quatrima-upload"));
                     if (arriving == nullptr || arriving->failed) return;
                     gsize length = 0;
                     const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &length));
                     arriving->written += static_cast<std::int64_t>(length);
                     // With 10 bytes announced and chunks of 6 and 5, the second brings written to
                     // 11: the upload fails and that chunk isn't written, so the disk file can't
                     // outgrow its announced size.
                     if (arriving->written > arriving->file.size) {
                       arriving->failed = true;
                       return;
                     }
                     arriving->out.write(data, static_cast<std::streamsize>(length));
                   }),
                   nullptr);
  // Ownership passes to the message here: when the message is destroyed, whether finished or
  // broken off, the Upload destructor runs and clears up.
  g_object_set_data_full(G_OBJECT(message), "quatrima-upload", upload.release(),
                         +[](gpointer data) { delete static_cast<Upload*>(data); });
}

void ChatFileStore::finish(SoupServerMessage* message, const std::string& path) {
  const std::string method = soup_server_message_get_method(message);
  if (path == "/chat-files") {
    auto* upload = static_cast<Upload*>(g_object_get_data(G_OBJECT(message), "quatrima-upload"));
    if (upload == nullptr) {
      // begin may have refused this upload already; its status must not be overwritten with 405.
      if (soup_server_message_get_status(message) == 0) refuse(message, 405, "Yöntem desteklenmiyor.");
      return;
    }
    // Closing flushes the last bytes, so a full disk shows up in the stream state tested below. A
    // file that could not be opened is caught there too, since written counts arriving bytes
    // whatever the disk does.
    upload->out.close();
    StoredFile file = upload->file;
    if (upload->failed || upload->written != file.size || !upload->out) {
      std::error_code ignored;
      std::filesystem::remove(file.path, ignored);
      return refuse(message, 400, "Dosya eksik ya da fazla geldi.");
    }
    file.expiresAt = std::chrono::system_clock::now() + kKeptFor;
    const std::string content = "quatrima-file:" + file.toJson().dump();
    const bool posted = file.channelId.empty() ? postDirectMessage(hub_, file.uploaderId, file.recipientId, content)
                                               : postRoomMessage(hub_, file.uploaderId, file.channelId, content);
    if (!posted) {
      std::error_code ignored;
      std::filesystem::remove(file.path, ignored);
      return refuse(message, 403, "Bu dosyayı buraya gönderemezsin.");
    }
    // Without this the Upload destructor would delete the file that the posted message refers to.
    upload->stored = true;
    files_[file.id] = file;
    return answer(message, 201, {{"ok", true}, {"file", file.toJson()}});
  }
  // "/chat-files/<id>" and what lies under it.
  constexpr std::string_view kPrefix = "/chat-files/";
  if (!path.starts_with(kPrefix)) return refuse(message, 404, "Dosya bulunamadı.");
  const std::string rest = path.substr(kPrefix.size());
  const std::size_t slash = rest.find('/');
  // /chat-files/ab12/view leaves ab12/view, so the id is ab12 and the kind is view. With no slash,
  // find gives npos and substr returns the whole rest.
  const std::string id = rest.substr(0, slash);
  if (slash == std::string::npos) {
    if (method != "POST") return refuse(message, 405, "Yöntem desteklenmiyor.");
    return answerAccess(message, id);
  }
  if (method != "GET" && method != "HEAD") return refuse(message, 405, "Yöntem desteklenmiyor.");
  answerTicketed(message, id, rest.substr(slash + 1));
}

void ChatFileStore::answerAccess(SoupServerMessage* message, const std::string& id) {
  const Account* account = accountOf(message);
  if (account == nullptr) return refuse(message, 401, "Yeniden giriş yapın.");
  const auto found = files_.find(id);
  // An unknown file and a forbidden one get the same answer, so the reply doesn't tell whether the
  // id exists.
  if (found == files_.end() || !mayAccess(*account, found->second)) return refuse(message, 404, "Dosya bulunamadı.");
  StoredFile& file = found->second;
  // Expiry is applied when someone asks for access, and before the record is written out, so the
  // client sees expired and gets no ticket.
  if (file.state == "ready" && file.expiresAt <= std::chrono::system_clock::now()) file.state = "expired";
  json body = {{"file", file.toJson()}};
  if (file.state == "ready") {
    const std::string ticket = newUuid();
    tickets_[ticket] = id;
    body["ticket"] = ticket;
  }
  answer(message, 200, body);
}

// A ticket opens one file id and isn't used up, since the view page passes the same ticket on to
// the content address.
void ChatFileStore::answerTicketed(SoupServerMessage* message, const std::string& id, const std::string& kind) {
  const auto ticket = tickets_.find(queryValue(message, "ticket"));
  const auto found = files_.find(id);
  if (ticket == tickets_.end() || ticket->second != id || found == files_.end() || found->second.state != "ready") {
    return refuse(message, 403, "Dosya bağlantısının süresi doldu.");
  }
  const StoredFile& file = found->second;
  if (kind == "view") {
    const std::string content = "/chat-files/" + id + "/content?ticket=" + queryValue(message, "ticket");
    std::string shown = "<a href=\"" + htmlEscaped(content) + "&amp;download=1\">" + htmlEscaped(file.name) + "</a>";
    if (file.mime.starts_with("image/")) shown = "<img src=\"" + htmlEscaped(content) + "\" alt=\"" + htmlEscaped(file.name) + "\">";
    if (file.mime.starts_with("video/")) shown = "<video controls src=\"" + htmlEscaped(content) + "\"></video>";
    if (file.mime.starts_with("audio/")) shown = "<audio controls src=\"" + htmlEscaped(content) + "\"></audio>";
    if (file.mime.starts_with("text/")) shown = textExcerpt(file.path);
    const std::string page = "<!doctype html><meta charset=\"utf-8\"><title>" + htmlEscaped(file.name) +
                             "</title><body style=\"margin:0;background:#000;display:grid;place-items:center;height:100vh\">" +
                             shown + "</body>";
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY, page.data(), page.size());
    return;
  }
  if (kind != "content") return refuse(message, 404, "Dosya bulunamadı.");
  GError* error = nullptr;
  GMappedFile* mapped = g_mapped_file_new(file.path.c_str(), FALSE, &error);
  if (mapped == nullptr) {
    g_error_free(error);
    return refuse(message, 404, "Dosya bulunamadı.");
  }
  // The bytes hold their own reference to the mapping, so ours can be released at once. The
  // content reaches libsoup without being read into a separate buffer.
  GBytes* bytes = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_set_content_type(headers, file.mime.c_str(), nullptr);
  if (queryValue(message, "download") == "1") {
    GHashTable* parameters = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(parameters, const_cast<char*>("filename"), const_cast<char*>(file.name.c_str()));
    soup_message_headers_set_content_disposition(headers, "attachment", parameters);
    g_hash_table_unref(parameters);
  }
  soup_message_body_append_bytes(soup_server_message_get_response_body(message), bytes);
  g_bytes_unref(bytes);
  soup_server_message_set_status(message, 200, nullptr);
}

}  // namespace quatrima::devserver
