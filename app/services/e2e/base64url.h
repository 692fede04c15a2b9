// Base64url text of end-to-end byte strings: written without "=" padding; read leniently, with
// or without padding and in the standard alphabet too ("+" and "/" count as "-" and "_").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/services/e2e/secret_bytes.h"

namespace quatrima::e2e {

std::string b64uEncode(crypto::ByteView bytes);

// Nothing when the text is not base64: a character outside both alphabets, "=" anywhere but at
// the end, more "=" than the length can lack, a length of 1 modulo 4, or stray bits in the
// last character.
std::optional<crypto::Bytes> b64uDecode(std::string_view text);
std::optional<crypto::SecretBytes> b64uDecodeSecret(std::string_view text);

// Whether the character is one of the 64 of the base64url alphabet (no "=", "+" or "/").
bool isBase64UrlChar(char c);
bool isBase64UrlText(std::string_view text);

}  // namespace quatrima::e2e
