/*
 * Runs a real TLS server inside the test process. Each request reaches handle, which counts it and
 * plays back the answer stored for its path; the serve functions only fill that table, so answers
 * can be set or replaced between requests. The server works from the GLib main loop, so a test
 * must keep the loop turning to get a reply. The signing key at the end shares no state with the
 * host.
 */
#include "tests/update/update_test_host.h"

#include <libsoup/soup.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "tests/support/loop_pump.h"

namespace quatrima::test {
namespace {

std::string base64(const unsigned char* data, std::size_t size) {
  gchar* text = g_base64_encode(data, size);
  std::string result = text;
  // g_base64_encode allocates its result, which belongs to the caller once copied.
  g_free(text);
  return result;
}

}  // namespace

UpdateTestHost::UpdateTestHost(const TestCertificates& certificates) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_files(certificates.serverChainPem.c_str(),
                                                                  certificates.serverKeyPem.c_str(), &error);
  if (certificate == nullptr) throw std::runtime_error(error->message);
  server_ = soup_server_new("tls-certificate", certificate, nullptr);
  // The server holds its own reference to the certificate, so this one can go.
  g_object_unref(certificate);
  // A null path makes this the handler for every path. The lambda captures nothing, so it can
  // become a C function pointer; the host travels as user data and must therefore stay at one
  // address.
  soup_server_add_handler(
      server_, nullptr,
      +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
        static_cast<UpdateTestHost*>(self)->handle(message, path);
      },
      this, nullptr);
  const auto flags = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY | SOUP_SERVER_LISTEN_HTTPS);
  // Port 0 lets the system pick a free port, which is read back from the server's own address
  // below. Parallel test runs thus do not collide.
  if (!soup_server_listen_local(server_, 0, flags, &error)) throw std::runtime_error(error->message);
  GSList* uris = soup_server_get_uris(server_);
  port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

UpdateTestHost::~UpdateTestHost() {
  // These connections were taken away from the server, so disconnecting it would not close them;
  // the host has to release them itself.
  for (GIOStream* stream : heldOpen_) {
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
  soup_server_disconnect(server_);
  g_object_unref(server_);
  drainPending();
}

std::string UpdateTestHost::authority() const { return "localhost:" + std::to_string(port_); }

std::string UpdateTestHost::url(const std::string& path) const { return "https://" + authority() + path; }

void UpdateTestHost::serve(const std::string& path, std::string body) {
  answers_[path] = {Answer::Kind::withLength, 200, std::move(body)};
}

void UpdateTestHost::serveWithoutLength(const std::string& path, std::string body) {
  answers_[path] = {Answer::Kind::withoutLength, 200, std::move(body)};
}

void UpdateTestHost::serveStatus(const std::string& path, int status, std::string location) {
  answers_[path] = {Answer::Kind::status, status, {}, std::move(location)};
}

void UpdateTestHost::serveRaw(const std::string& path, std::string response, bool holdOpen) {
  // The status 0 is never read for a raw answer, since the bytes bring their own status line.
  answers_[path] = {Answer::Kind::raw, 0, std::move(response), {}, holdOpen};
}

int UpdateTestHost::requestCount(const std::string& path) const {
  // Looks up without inserting, so asking about a path leaves no entry behind.
  const auto found = requests_.find(path);
  return found == requests_.end() ? 0 : found->second;
}

void UpdateTestHost::handle(SoupServerMessage* message, const char* path) {
  // Counted before the lookup, so requests that end in 404 or a redirect count too, and a count of
  // 0 means the path was never requested.
  ++requests_[path];
  const auto found = answers_.find(path);
  if (found == answers_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  const Answer& answer = found->second;
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  switch (answer.kind) {
    case Answer::Kind::withLength:
    case Answer::Kind::withoutLength:
      soup_server_message_set_status(message, 200, nullptr);
      if (answer.kind == Answer::Kind::withoutLength) soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
      // SOUP_MEMORY_COPY gives the response its own copy of the body, so replacing the stored
      // answer later cannot disturb a reply still being sent.
      soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY, answer.body.data(),
                                       answer.body.size());
      // A chunked body ends only with its last, empty chunk.
      soup_message_body_complete(soup_server_message_get_response_body(message));
      return;
    case Answer::Kind::status:
      soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
      if (!answer.location.empty()) soup_message_headers_replace(headers, "Location", answer.location.c_str());
      return;
    case Answer::Kind::raw: {
      // From here libsoup sends nothing on this connection, and this code owns the stream: it must
      // either close and release it or keep it in heldOpen_.
      GIOStream* stream = soup_server_message_steal_connection(message);
      g_output_stream_write_all(g_io_stream_get_output_stream(stream), answer.body.data(), answer.body.size(),
                                nullptr, nullptr, nullptr);
      g_output_stream_flush(g_io_stream_get_output_stream(stream), nullptr, nullptr);
      if (answer.holdOpen) {
        // The client sees neither more bytes nor an end of the connection until the host is
        // destroyed.
        heldOpen_.push_back(stream);
      } else {
        g_io_stream_close(stream, nullptr, nullptr);
        g_object_unref(stream);
      }
      return;
    }
  }
}

TestSigningKey::TestSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
  if (key_ == nullptr) throw std::runtime_error("Ed25519 key generation failed");
}

TestSigningKey::~TestSigningKey() { EVP_PKEY_free(key_); }

std::string TestSigningKey::publicKeyBase64() const {
  unsigned char raw[32];
  // Goes in as the buffer's capacity and comes back as the length written, 32 for Ed25519.
  std::size_t size = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key_, raw, &size) != 1) throw std::runtime_error("public key");
  return base64(raw, size);
}

std::string TestSigningKey::sign(const std::string& document) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char signature[64];
  std::size_t size = sizeof signature;
  // No digest is named because Ed25519 does its own hashing, and it signs in a single call over
  // the whole document. The 64 signature bytes become 88 base64 characters.
  if (EVP_DigestSignInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr, key_, nullptr) != 1 ||
      EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(document.data()),
                     document.size()) != 1) {
    throw std::runtime_error("signing failed");
  }
  return base64(signature, size);
}

}  // namespace quatrima::test
