/*
 * Checks the QV Base64 encoder and decoder against known vectors, lenient decoding rules, and the
 * length and round trip of random bytes. It then checks the XOR cipher's symmetry, key cycling and
 * empty cases. The random tests use fixed seeds, so every run sees the same inputs.
 */
#include "helpers/Base64.h"
#include "helpers/XOREncryptor.h"

#include <gtest/gtest.h>

#include <random>

TEST(Base64, KnownVectors)
{
    // RFC 4648 section 10.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(QV::base64_encode(plain), encoded);
        EXPECT_EQ(QV::base64_decode(encoded), plain) << encoded;
    }
}

TEST(Base64, DecodingStopsAtPaddingOrForeignCharacters)
{
    // text is the decoder's input and bytes is what it must return. Every case shows decoding
    // keeping what it decoded before a stop, rather than failing.
    struct Case {
        std::string text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"Zm9vYg", "foob"}, // padding left out
        {"Zm9vYmE", "fooba"}, // padding left out
        {"Zm9v\nYmFy", "foo"}, // a line end ends the decoding
        {"Zm9vYmFy\n", "foobar"}, // trailing line end
        {"Zm9v YmFy", "foo"}, // so does a blank
        {"Zm9=vYmFy", "fo"}, // everything behind "=" is ignored
        {"Z", ""}, // one left-over character gives nothing
        {"Zm9vZ", "foo"},
        {"=Zm9v", ""},
        {"Zm9v-_", "foo"}, // URL-safe alphabet is not standard
        {std::string("Zg\0Zg", 5), "f"},
        {"Zh==", "f"}, // unused low bits are dropped without a check
    };
    for (const auto& c : cases)
        EXPECT_EQ(QV::base64_decode(c.text), c.bytes) << c.text;
}

TEST(Base64, EncodedLengthAndRoundTripOfAllByteValues)
{
    std::mt19937 random(7);
    for (size_t n = 0; n < 300; ++n) {
        std::string bytes(n, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random() & 0xff);
        const std::string text = QV::base64_encode(bytes);
        // Each 3 bytes become 4 characters, and a partial group is padded to 4. For n = 4 this
        // gives 4 × ((4 + 2) / 3) = 8, as with "foob" → "Zm9vYg==" above.
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(QV::base64_decode(text), bytes);
    }
}

TEST(Base64, ArbitraryInputNeverFails)
{
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 64, '\0');
        for (auto& c : text)
            c = static_cast<char>(random() & 0xff);
        const std::string bytes = QV::base64_decode(text);
        // Four characters decode to at most three bytes, so a 63-character input yields at most 47
        // bytes, whatever the byte values.
        EXPECT_LE(bytes.size(), text.size() * 3 / 4);
    }
}

TEST(XOREncryptor, TwiceRestoresAndMatchingKeyBytesBecomeZero)
{
    const QV::XOREncryptor x("k3y");
    std::string data = "k3y!token with k3y inside";
    const std::string original = data;
    x.encrypt(data.data(), data.size());
    EXPECT_NE(data, original);
    // Each byte XORed with the equal key byte gives zero, so the leading "k3y" becomes three zero
    // bytes.
    EXPECT_EQ(data.substr(0, 3), std::string(3, '\0'));
    // The Base64 form of the stored token survives the zero bytes.
    EXPECT_EQ(QV::base64_decode(QV::base64_encode(data)), data);
    x.encrypt(data.data(), data.size());
    EXPECT_EQ(data, original);
}

TEST(XOREncryptor, KeyRestartsForEveryCallAndRepeatsOverLongData)
{
    const QV::XOREncryptor x(std::string("\x01\x02", 2));
    std::string a = "\x10\x10\x10\x10\x10";
    x.encrypt(a.data(), a.size());
    // Key bytes 1 and 2 alternate over the five 0x10 bytes: 0x10 ^ 1 = 0x11 and 0x10 ^ 2 = 0x12.
    EXPECT_EQ(a, "\x11\x12\x11\x12\x11");
    std::string b = "\x10";
    x.encrypt(b.data(), b.size());
    // A new call starts again at the first key byte, so a lone 0x10 becomes 0x11, not 0x12.
    EXPECT_EQ(b, "\x11");
}

TEST(XOREncryptor, EmptyKeyOrEmptyDataChangeNothing)
{
    const QV::XOREncryptor empty("");
    std::string data = "unchanged";
    empty.encrypt(data.data(), data.size());
    EXPECT_EQ(data, "unchanged");
    const QV::XOREncryptor x("key");
    x.encrypt(data.data(), 0);
    EXPECT_EQ(data, "unchanged");
    // Null data with zero length must be accepted; the test only needs this not to crash.
    x.encrypt(nullptr, 0);
}
