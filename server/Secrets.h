#pragma once

#include <string>
#include <string_view>

namespace server {

// Random bytes from libsodium, as lower-case hex: 16 bytes for a session id, 32 for a token or
// the experimenter's secret.
std::string RandomHex(std::size_t bytes);

// A session token is random and long, so a fast hash keeps it safe: BLAKE2b-256, hex.
std::string TokenHash(std::string_view token);
// Compares a token with the kept hash in constant time.
bool TokenMatches(std::string_view token, std::string_view keptHash);

// The experimenter's secret is kept as a libsodium password hash (Argon2id).
std::string SecretHashOf(std::string_view secret);
bool SecretMatches(std::string_view secret, const std::string &keptHash);

// Starts libsodium; false when it cannot run (no randomness).
bool StartSecrets();

} // namespace server
