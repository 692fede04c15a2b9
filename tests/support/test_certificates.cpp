/*
 * Builds a self-signed root and a server certificate signed by it, then writes them and the
 * server's key as PEM files. Both certificates take the same path: a fresh key, a certificate
 * holding its public half, an issuer name, extensions, and the signature last, since the signature
 * covers everything set before it. The root has to be finished first because the server
 * certificate copies its subject name and key identifier. OpenSSL objects sit in owning pointers,
 * so a failed check can throw at these steps and still release what was made.
 */
#include "tests/support/test_certificates.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quatrima::test {
namespace {

struct KeyFree { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct CertFree { void operator()(X509* cert) const { X509_free(cert); } };
// unique_ptr skips its deleter for a null pointer, so a failed fopen does not reach fclose.
struct FileClose { void operator()(FILE* file) const { std::fclose(file); } };
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using FilePtr = std::unique_ptr<FILE, FileClose>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr newKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EC key generation");
  return key;
}

// `issuer` and `cert` go into the context because some values are computed from them: "hash" is
// derived from the public key of `cert`, and "keyid:always" copies the key identifier of `issuer`.
// For the root both are the same certificate.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  // X509_add_ext stores a copy (-1 appends it), so this one is freed in either case, before the
  // check that may throw.
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  check(added, "adding extension");
}

CertPtr newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "X509_new");
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  check(X509_set_version(cert.get(), 2) == 1, "version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) == 1, "serial");
  // Starting an hour in the past tolerates small clock differences; the end lies 172800 seconds,
  // two days, ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600);
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                   0) == 1,
        "subject");
  return cert;
}

// The order of `certs` is the order in the file, and an existing file is overwritten.
void writeCertificates(const std::filesystem::path& file, std::initializer_list<X509*> certs) {
  FilePtr out(std::fopen(file.c_str(), "w"));
  check(out != nullptr, "opening certificate file");
  for (X509* cert : certs) check(PEM_write_X509(out.get(), cert) == 1, "writing certificate");
}

}  // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& folder, const std::string& rootName,
                                      const std::string& serverNames) {
  KeyPtr rootKey = newKey();
  CertPtr root = newCertificate(rootKey.get(), rootName + " Test Root", 1);
  // Naming the root as its own issuer is half of being self-signed; signing with its own key below
  // is the other half.
  check(X509_set_issuer_name(root.get(), X509_get_subject_name(root.get())) == 1, "root issuer");
  addExtension(root.get(), root.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(root.get(), root.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must be in place before the server certificate is made, whose authority key identifier is read
  // from this one.
  addExtension(root.get(), root.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's length, hence the test for more than 0 instead of 1.
  check(X509_sign(root.get(), rootKey.get(), EVP_sha256()) > 0, "signing root");

  KeyPtr serverKey = newKey();
  CertPtr server = newCertificate(serverKey.get(), "localhost", 2);
  check(X509_set_issuer_name(server.get(), X509_get_subject_name(root.get())) == 1, "server issuer");
  addExtension(server.get(), root.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), root.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(server.get(), root.get(), NID_ext_key_usage, "serverAuth");
  addExtension(server.get(), root.get(), NID_subject_alt_name, serverNames.c_str());
  addExtension(server.get(), root.get(), NID_authority_key_identifier, "keyid:always");
  // The root's key signs here, while the certificate itself carries the public half of
  // `serverKey`.
  check(X509_sign(server.get(), rootKey.get(), EVP_sha256()) > 0, "signing server certificate");

  TestCertificates result{folder / (rootName + "-root.pem"), folder / (rootName + "-server-chain.pem"),
                          folder / (rootName + "-server-key.pem")};
  writeCertificates(result.rootPem, {root.get()});
  // The server's own certificate comes first, followed by its issuer, the order in which a TLS
  // server presents a chain.
  writeCertificates(result.serverChainPem, {server.get(), root.get()});
  FilePtr keyOut(std::fopen(result.serverKeyPem.c_str(), "w"));
  check(keyOut != nullptr, "opening key file");
  check(PEM_write_PrivateKey(keyOut.get(), serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing key");
  return result;
}

}  // namespace quatrima::test
