/*
 * Builds and parses the texts used for node paths and random names. splitSlash cuts a path at
 * every slash. unescapeSegment decodes a part's percent escapes, and escapeSegment encodes a part
 * again. canonicalPath chains these so that differently escaped spellings of one path compare
 * equal. randomHex draws bytes from OpenSSL and writes each one as two lowercase digits.
 */
#include "tools/devcloud/PlatformText.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace devcloud {

std::vector<std::string> splitSlash(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty parts are kept: "a//b" gives "a", "", "b", and an empty text gives one empty part.
    for (;;) {
        size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

std::string randomHex(size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    // RAND_bytes signals success only with 1; any other result throws instead of returning digits.
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
        throw std::runtime_error("no randomness");
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        // The high half of each byte comes first, so 0xa3 becomes "a3" and the result has twice as
        // many characters as bytes.
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string newBlobName()
{
    // Twelve bytes give "b" plus 24 digits, 25 characters in all.
    return "b" + randomHex(12);
}

std::string escapeSegment(const std::string& name)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        // The characters a URL path segment may hold as they are; ':' keeps "KC:Setup" readable.
        if (std::isalnum(c) || std::strchr("-._~!$&'()*+,;=:@", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string canonicalPath(const std::string& path)
{
    std::string out;
    auto parts = splitSlash(path);
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string name;
        if (i > 0)
            out += "/";
        // A part that fails to decode keeps its text as given; "a%2fb" decodes to "a/b" and is
        // written back as "a%2Fb".
        out += unescapeSegment(parts[i], name) ? escapeSegment(name) : parts[i];
    }
    return out;
}

bool unescapeSegment(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two hex digits after it, so "%4" at the end or "%zz" fails the whole part.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return true;
}

} // namespace devcloud
