#pragma once

#include <optional>
#include <string>

namespace SSO {

// The token scrambling shared with the other local apps: bytes XOR-ed with the machine identifier, then Base64.
class TokenScrambler {
public:
    // The process-wide machine key, read once; asked again only while it is still empty.
    static std::string MachineKey();

    explicit TokenScrambler(std::string key) : mKey(std::move(key)) {}

    bool HasKey() const { return !mKey.empty(); }
    std::string Scramble(const std::string& token) const;
    std::string Unscramble(const std::string& base64) const;

    // Tagged form for tokens kept outside the token file: kScrambledPrefix + Scramble(token). Empty stays empty.
    std::string Tag(const std::string& token) const;
    // Reverses Tag; a value without the tag, or whose payload is not canonical Base64, is taken as a clear token
    // written by an older version. *wasTagged tells which.
    std::string Untag(const std::string& value, bool* wasTagged = nullptr) const;

    static const char* const kScrambledPrefix;

private:
    std::string mKey;
};

} // namespace SSO
