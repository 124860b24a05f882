/*
 * Converts between bytes and base64 text with the standard 64-character alphabet: encoding packs
 * each 3 bytes into 4 characters and pads with "=", and decoding reverses this through a 256-entry
 * reverse table built at compile time.
 */
#include "helpers/Base64.h"

#include <array>
#include <cstdint>

namespace QV {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable()
{
    std::array<int8_t, 256> table{};
    // Every byte starts as -1, marking it outside the alphabet; the decoder stops at the first
    // such byte.
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr auto kDecode = makeDecodeTable();

} // namespace

std::string base64_encode(const std::string& bytes)
{
    const size_t n = bytes.size();
    // The length is rounded up to whole groups of 4, e.g. 4 input bytes give (4+2)/3*4 = 8
    // characters.
    std::string out((n + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* o = out.data();
    size_t i = 0;
    for (; i + 3 <= n; i += 3, o += 4) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        o[0] = kAlphabet[(v >> 18) & 63];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
    }
    const size_t rest = n - i;
    if (rest > 0) {
        // The output was pre-filled with "=", so only the data characters are written here.
        const uint32_t v = (uint32_t(in[i]) << 16) | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        // For one leftover byte 0x4D, v is 0x4D0000, giving "TQ" followed by the pre-filled "==".
        o[0] = kAlphabet[(v >> 18) & 63];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (rest == 2)
            o[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string base64_decode(const std::string& text)
{
    // Decoding ends at the first character outside the alphabet ("=" included).
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    size_t length = 0;
    while (length < text.size() && kDecode[in[length]] >= 0)
        ++length;

    // Size from the valid prefix: 3 bytes per 4 characters plus rest-1 bytes for a 2- or
    // 3-character tail, e.g. length 6 gives 3 + 1 = 4 bytes; a lone tail character adds 0.
    std::string out(length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1), '\0');
    char* o = out.data();
    size_t i = 0;
    for (; i + 4 <= length; i += 4, o += 3) {
        const uint32_t v = (uint32_t(kDecode[in[i]]) << 18) | (uint32_t(kDecode[in[i + 1]]) << 12) |
                           (uint32_t(kDecode[in[i + 2]]) << 6) | uint32_t(kDecode[in[i + 3]]);
        o[0] = static_cast<char>(v >> 16);
        o[1] = static_cast<char>((v >> 8) & 0xff);
        o[2] = static_cast<char>(v & 0xff);
    }
    // A final group of 2 or 3 characters gives 1 or 2 bytes; a single one gives nothing.
    const size_t rest = length - i;
    if (rest >= 2) {
        const uint32_t v = (uint32_t(kDecode[in[i]]) << 18) | (uint32_t(kDecode[in[i + 1]]) << 12) |
                           (rest == 3 ? uint32_t(kDecode[in[i + 2]]) << 6 : 0);
        o[0] = static_cast<char>(v >> 16);
        if (rest == 3)
            o[1] = static_cast<char>((v >> 8) & 0xff);
    }
    return out;
}

} // namespace QV
