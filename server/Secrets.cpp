/*
 * Makes random ids and tokens and hashes secrets for keeping, all through libsodium, so
 * StartSecrets must succeed before the rest is used. Tokens get a fast, unsalted hash that can be
 * computed again and compared; the experimenter's secret gets a slow, salted one that has to be
 * verified.
 */
#include "Secrets.h"

#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace server {

bool StartSecrets()
{
    return sodium_init() >= 0;
}

std::string RandomHex(std::size_t bytes)
{
    std::vector<unsigned char> random(bytes);
    randombytes_buf(random.data(), random.size());
    // The extra character takes the zero that sodium_bin2hex writes at the end: 16 bytes need 33
    // and leave 32.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
    hex.pop_back();
    return hex;
}

std::string TokenHash(std::string_view token)
{
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char *>(token.data()),
                       token.size(), nullptr, 0);
    std::string hex(sizeof hash * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), hash, sizeof hash);
    hex.pop_back();
    return hex;
}

bool TokenMatches(std::string_view token, std::string_view keptHash)
{
    const std::string hash = TokenHash(token);
    if (keptHash.size() != hash.size())
        return false;
    return sodium_memcmp(hash.data(), keptHash.data(), hash.size()) == 0;
}

std::string SecretHashOf(std::string_view secret)
{
    char hash[crypto_pwhash_STRBYTES];
    // The text holds its own salt and cost settings, so hashing one secret twice gives different
    // texts.
    if (crypto_pwhash_str(hash, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("no memory to hash the experimenter's secret");
    return hash;
}

bool SecretMatches(std::string_view secret, const std::string &keptHash)
{
    return crypto_pwhash_str_verify(keptHash.c_str(), secret.data(), secret.size()) == 0;
}

} // namespace server
