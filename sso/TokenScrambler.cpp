/*
 * Converts tokens to the shared scrambled form and back: XOR with a machine key cached for the
 * process, then Base64. Tag and Untag add or remove the "xor64:" prefix for values stored outside
 * the token file, and Untag accepts both tagged and untagged values.
 */
#include "sso/TokenScrambler.h"

#include "helpers/Base64.h"
#include "helpers/QVProcess.h"
#include "helpers/XOREncryptor.h"

#include <mutex>

namespace SSO {

const char* const TokenScrambler::kScrambledPrefix = "xor64:";

std::string TokenScrambler::MachineKey()
{
    static std::mutex mutex;
    static std::string key;
    std::lock_guard<std::mutex> lock(mutex);
    // An empty answer is not cached, so the next call asks the machine again.
    if (key.empty())
        key = QV::machineID();
    return key;
}

std::string TokenScrambler::Scramble(const std::string& token) const
{
    std::string bytes(token);
    QV::XOREncryptor(mKey).encrypt(bytes.data(), bytes.size());
    return QV::base64_encode(bytes);
}

std::string TokenScrambler::Unscramble(const std::string& base64) const
{
    std::string bytes = QV::base64_decode(base64);
    // XOR undoes itself, so the same call that scrambled the bytes restores them.
    QV::XOREncryptor(mKey).encrypt(bytes.data(), bytes.size());
    return bytes;
}

std::string TokenScrambler::Tag(const std::string& token) const
{
    // Tag("") gives "", and Untag("xor64:") returns "xor64:" unchanged because its payload is
    // empty.
    if (token.empty())
        return {};
    return kScrambledPrefix + Scramble(token);
}

std::string TokenScrambler::Untag(const std::string& value, bool* wasTagged) const
{
    if (wasTagged)
        *wasTagged = false;
    const std::string prefix(kScrambledPrefix);
    if (value.compare(0, prefix.size(), prefix) != 0)
        return value;
    const std::string payload = value.substr(prefix.size());
    const std::string decoded = QV::base64_decode(payload);
    // A clear token that merely starts with the tag would not survive the canonical round trip.
    if (payload.empty() || QV::base64_encode(decoded) != payload)
        return value;
    if (wasTagged)
        *wasTagged = true;
    std::string bytes(decoded);
    QV::XOREncryptor(mKey).encrypt(bytes.data(), bytes.size());
    return bytes;
}

} // namespace SSO
