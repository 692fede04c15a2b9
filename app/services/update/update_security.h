// The rules every update download obeys, and signed documents: a JSON file on the web host
// with a detached Ed25519 signature beside it (the same address with ".sig" for ".json").
// Nothing of a document is parsed before its signature has verified.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/services/update/update_config.h"
#include "toolkit/async/future.h"

namespace quatrima::update {

// `trustedUpdateUri`: the address in its normal form (dot segments removed) when its scheme is
// https, its host exactly the web host (and its port the configured one, when one is
// configured) and its path under "/assets/". Throws UpdateError otherwise. `config` resolved.
std::string trustedUpdateUri(std::string_view text, const UpdateConfig& config);

// The signature's address of a trusted document address: the path's final ".json" replaced by
// ".sig", the query kept. Throws UpdateError when the path does not end in ".json".
std::string signatureAddressOf(const std::string& trustedDocumentUri);

// Checks the base64 signature (surrounding white space ignored) over the document's exact
// bytes with the base64 Ed25519 `publicKey`, and only then reads the bytes as a strict UTF-8
// JSON object. Throws UpdateError.
nlohmann::json verifySignedUpdateManifest(std::string_view documentBytes, std::string_view signatureText,
                                          std::string_view publicKey);

// A document whose signature verified, with what was verified.
struct SignedDocument {
  std::string bytes;      // exactly as downloaded
  std::string signature;  // the signature text, trimmed
  nlohmann::json object;
};

// Downloads a signed document at `url` and verifies it: document first (at most 65,536 bytes),
// then its signature (at most 2,048 bytes). Fails with UpdateError (UpdateHttpException for a
// status other than 200, its uri telling which of the two files answered).
qtk::Future<SignedDocument> fetchVerifiedSignedDocument(std::string url, UpdateConfig config);

// The verified object alone; the manifest's name for the same operation.
qtk::Future<nlohmann::json> fetchVerifiedSignedJson(std::string url, UpdateConfig config);
qtk::Future<nlohmann::json> fetchVerifiedUpdateManifest(std::string url, UpdateConfig config);

}  // namespace quatrima::update
