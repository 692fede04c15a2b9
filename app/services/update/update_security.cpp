/*
 * Decides which addresses an update may come from and turns a signed document into a parsed JSON
 * object. A fetch checks the address, derives the signature's address from the checked one,
 * downloads the two files one after the other and verifies the signature before parsing. Each step
 * takes the output of the one before, so the bytes that are parsed are the very bytes that were
 * verified.
 */
#include "app/services/update/update_security.h"

#include <glib.h>

#include <memory>

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"
#include "app/models/text_units.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/update/update_errors.h"
#include "app/services/update/update_http.h"

namespace quatrima::update {
namespace {

struct UriFree {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriFree>;

std::string textOf(GUri* uri) {
  char* text = g_uri_to_string(uri);
  std::string result = text;
  g_free(text);
  return result;
}

// Percent escapes are kept as they are; only dot segments are resolved, so the path that is
// checked is the path that is requested.
UriPtr parse(std::string_view text) {
  return UriPtr(g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

constexpr std::string_view kDocumentSuffix = ".json";

}  // namespace

std::string trustedUpdateUri(std::string_view text, const UpdateConfig& config) {
  const UriPtr uri = parse(text);
  if (!uri) throw UpdateError(update_text::kUntrustedAddress);
  // Null when the address has no authority part; the condition below tests it before asciiLower
  // reads it.
  const char* host = g_uri_get_host(uri.get());
  const std::string_view path = g_uri_get_path(uri.get());
  const int port = g_uri_get_port(uri.get());
  // GLib gives -1 for an address without a port, which matches a configured 443 only: with 8443
  // configured, the address has to spell the port out. The host is lower-cased first, as host
  // names ignore case.
  const bool trusted = std::string_view(g_uri_get_scheme(uri.get())) == "https" && host != nullptr &&
                       asciiLower(host) == config.hostName() && path.starts_with("/assets/") &&
                       (!config.port() || port == *config.port() || (port == -1 && *config.port() == 443));
  if (!trusted) throw UpdateError(update_text::kUntrustedAddress);
  // Written from the parsed address, not copied from the input, so callers request what was
  // checked.
  return textOf(uri.get());
}

std::string signatureAddressOf(const std::string& trustedDocumentUri) {
  const UriPtr uri = parse(trustedDocumentUri);
  // An address that does not parse yields an empty path, which fails the suffix test; past that
  // test `uri` is not null.
  const std::string path = uri ? g_uri_get_path(uri.get()) : "";
  if (!path.ends_with(kDocumentSuffix)) throw UpdateError(update_text::kInvalidDocumentPath);
  // "/assets/app/latest.json" loses its last five characters and becomes "/assets/app/latest.sig".
  // A fragment is not carried over.
  const std::string signaturePath = path.substr(0, path.size() - kDocumentSuffix.size()) + ".sig";
  UriPtr signature(g_uri_build(G_URI_FLAGS_ENCODED, g_uri_get_scheme(uri.get()), g_uri_get_userinfo(uri.get()),
                               g_uri_get_host(uri.get()), g_uri_get_port(uri.get()), signaturePath.c_str(),
                               g_uri_get_query(uri.get()), nullptr));
  return textOf(signature.get());
}

nlohmann::json verifySignedUpdateManifest(std::string_view documentBytes, std::string_view signatureText,
                                          std::string_view publicKey) {
  const auto key = e2e::b64uDecode(trimWhitespace(publicKey));
  // A key that does not decode or has the wrong length ends in the same error as a bad signature,
  // before the verifier is given it.
  if (!key || key->size() != crypto::kEd25519PublicKeySize) throw UpdateError(update_text::kSignatureInvalid);
  const auto signature = e2e::b64uDecode(trimWhitespace(signatureText));
  if (!signature || !crypto::ed25519Verify(*key, crypto::asBytes(documentBytes), *signature)) {
    throw UpdateError(update_text::kSignatureInvalid);
  }
  // Verified: only now is anything of the document read.
  if (!g_utf8_validate_len(documentBytes.data(), documentBytes.size(), nullptr)) {
    throw UpdateError(update_text::kDocumentNotObject);
  }
  auto object = json_read::parseDepthLimited(documentBytes);
  // A correctly signed array or bare number is refused too, so callers can look up members without
  // testing the type.
  if (!object || !object->is_object()) throw UpdateError(update_text::kDocumentNotObject);
  return std::move(*object);
}

qtk::Future<SignedDocument> fetchVerifiedSignedDocument(std::string url, UpdateConfig config) {
  // Resolved before anything else, since the address check, the trusted root and the key are all
  // read from it.
  config = config.resolved();
  const std::string documentUri = trustedUpdateUri(url, config);
  const std::string signatureUri = signatureAddressOf(documentUri);
  auto documentDownload = downloadBytes(documentUri, config.trustedRootPem, kMaxSignedDocumentBytes);
  std::string bytes = co_await documentDownload;
  // Requested only once the document has arrived, so a failed document download costs no second
  // request.
  auto signatureDownload = downloadBytes(signatureUri, config.trustedRootPem, kMaxSignatureBytes);
  const std::string signature = co_await signatureDownload;
  SignedDocument document;
  // Must come before the move below, which would leave `bytes` without its content to verify.
  document.object = verifySignedUpdateManifest(bytes, signature, config.publicKey);
  document.bytes = std::move(bytes);
  document.signature = std::string(trimWhitespace(signature));
  co_return document;
}

qtk::Future<nlohmann::json> fetchVerifiedSignedJson(std::string url, UpdateConfig config) {
  auto fetching = fetchVerifiedSignedDocument(std::move(url), std::move(config));
  // The exact bytes and the signature are dropped here; a caller that needs them uses
  // fetchVerifiedSignedDocument.
  const SignedDocument document = co_await fetching;
  co_return document.object;
}

qtk::Future<nlohmann::json> fetchVerifiedUpdateManifest(std::string url, UpdateConfig config) {
  return fetchVerifiedSignedJson(std::move(url), std::move(config));
}

}  // namespace quatrima::update
