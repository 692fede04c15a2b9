// Certificates made at test time for TLS tests: a private root and a server certificate it
// signs, valid for "localhost" and 127.0.0.1. Nothing is kept between runs.
#pragma once

#include <filesystem>
#include <string>

namespace quatrima::test {

struct TestCertificates {
  std::filesystem::path rootPem;         // the root certificate a client trusts
  std::filesystem::path serverChainPem;  // the server certificate followed by its root
  std::filesystem::path serverKeyPem;    // the server's private key (PKCS#8, unencrypted)
};

// Writes a new root named `rootName` and a server certificate under it into `folder`
// (file names are prefixed with `rootName`). `serverNames` is the server certificate's subject
// alternative names in OpenSSL's notation. Throws std::runtime_error on any OpenSSL failure.
TestCertificates makeTestCertificates(const std::filesystem::path& folder, const std::string& rootName,
                                      const std::string& serverNames = "DNS:localhost,IP:127.0.0.1");

}  // namespace quatrima::test
