// A local HTTPS web host for update tests (libsoup's server, a root made at test time), and an
// Ed25519 key that signs documents the way the service's release process does.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_certificates.h"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GIOStream GIOStream;
typedef struct evp_pkey_st EVP_PKEY;

namespace quatrima::test {

class UpdateTestHost {
 public:
  explicit UpdateTestHost(const TestCertificates& certificates);
  ~UpdateTestHost();
  UpdateTestHost(const UpdateTestHost&) = delete;
  UpdateTestHost& operator=(const UpdateTestHost&) = delete;

  // "localhost:PORT": the web host to configure.
  std::string authority() const;
  // https://localhost:PORT + path.
  std::string url(const std::string& path) const;

  // 200 with the body and its length. Paths not served answer 404.
  void serve(const std::string& path, std::string body);
  // 200 with the body in chunks: no length is declared.
  void serveWithoutLength(const std::string& path, std::string body);
  // Another status, with a Location header when one is given.
  void serveStatus(const std::string& path, int status, std::string location = "");
  // Exactly these bytes on the connection (status line, headers, blank line, body), then the
  // connection is closed, or held open with nothing more sent when `holdOpen`.
  void serveRaw(const std::string& path, std::string response, bool holdOpen = false);

  // How often `path` was asked for.
  int requestCount(const std::string& path) const;

 private:
  struct Answer {
    enum class Kind { withLength, withoutLength, status, raw } kind = Kind::withLength;
    int status = 200;
    std::string body;
    std::string location;
    bool holdOpen = false;
  };

  void handle(SoupServerMessage* message, const char* path);

  SoupServer* server_ = nullptr;
  std::uint16_t port_ = 0;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> requests_;
  std::vector<GIOStream*> heldOpen_;
};

// A throwaway Ed25519 key.
class TestSigningKey {
 public:
  TestSigningKey();
  ~TestSigningKey();
  TestSigningKey(const TestSigningKey&) = delete;
  TestSigningKey& operator=(const TestSigningKey&) = delete;

  // The public key as base64 of its 32 bytes.
  std::string publicKeyBase64() const;
  // The base64 signature of `document`'s exact bytes.
  std::string sign(const std::string& document) const;

 private:
  EVP_PKEY* key_ = nullptr;
};

}  // namespace quatrima::test
