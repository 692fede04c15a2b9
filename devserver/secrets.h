// Passwords, tokens, identifiers and one-time codes of the development server.
//
// Passwords are kept only as salted PBKDF2-HMAC-SHA256 digests ("pbkdf2$<iterations>$<salt>$<digest>",
// both in base64), compared in constant time. Everything random comes from OpenSSL's generator.
#pragma once

#include <string>
#include <string_view>

namespace quatrima::devserver {

std::string hashPassword(std::string_view password);
bool passwordMatches(std::string_view password, std::string_view stored);

// A session token: 32 random bytes, base64url without padding.
std::string newToken();
// A random UUIDv4 in lower case (user, channel and message ids).
std::string newUuid();
// Seven characters of A-Z and 0-9: a room id is also its invitation code.
std::string newRoomCode();
// `digits` random decimal digits (registration and reset codes).
std::string newDigitCode(int digits);
// A base32 secret of 20 random bytes for an authenticator app.
std::string newTotpSecret();

// Constant-time comparison of two texts of any length.
bool sameText(std::string_view a, std::string_view b);

}  // namespace quatrima::devserver
