/*
 * Checks that QV::base64_encode and base64_decode produce the same results as OpenSSL's
 * EVP_EncodeBlock and EVP_DecodeBlock on 1 MiB plus one byte of seeded random data, and exits with
 * 1 if any of them disagree. It then times each of the four calls with medianSeconds and prints
 * milliseconds, MiB/s and the QV/OpenSSL time ratio for encode and decode.
 */
#include "bench/foundation/BenchClock.h"
#include "helpers/Base64.h"

#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// Every timed lambda adds its result size here, so the result of each call is used.
volatile size_t sSink = 0;

std::string opensslEncode(const std::string& bytes)
{
    // Four characters per 3-byte group, rounded up, plus one for the terminating NUL that
    // EVP_EncodeBlock writes; for 1048577 bytes that is 4 * 349526 + 1 = 1398105.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // The count excludes the NUL, so the resize drops it.
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string opensslDecode(const std::string& text)
{
    // Three bytes per 4 characters, plus spare room for the padding bytes that EVP_DecodeBlock
    // writes out.
    std::string out(3 * (text.size() / 4) + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // EVP_DecodeBlock counts padding bytes as output; drop them like a real caller must.
    size_t size = n < 0 ? 0 : static_cast<size_t>(n);
    // For 1048577 bytes (349525 * 3 + 2) the text ends in one '=', EVP_DecodeBlock reports
    // 1048578, and subtracting 1 gives 1048577.
    if (!text.empty() && text.back() == '=')
        size -= (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    out.resize(size);
    return out;
}

} // namespace

int main()
{
    constexpr size_t kSize = 1 << 20;
    constexpr int kRounds = 31;
    std::mt19937 random(1);
    std::string bytes(kSize + 1, '\0'); // not a multiple of 3, so padding is exercised
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xff);

    const std::string ours = QV::base64_encode(bytes);
    const std::string theirs = opensslEncode(bytes);
    // Both round trips are checked before timing, so a fast but wrong implementation never gets
    // reported.
    if (ours != theirs || QV::base64_decode(ours) != bytes || opensslDecode(theirs) != bytes) {
        std::fprintf(stderr, "bench_base64: implementations disagree\n");
        return 1;
    }

    const double encOurs = medianSeconds(kRounds, [&] { sSink = sSink + QV::base64_encode(bytes).size(); });
    const double encSsl = medianSeconds(kRounds, [&] { sSink = sSink + opensslEncode(bytes).size(); });
    const double decOurs = medianSeconds(kRounds, [&] { sSink = sSink + QV::base64_decode(ours).size(); });
    const double decSsl = medianSeconds(kRounds, [&] { sSink = sSink + opensslDecode(theirs).size(); });

    // bytes.size() is one byte over 1 MiB, so this divisor is slightly above 1.
    const double mib = static_cast<double>(bytes.size()) / (1 << 20);
    std::printf("Base64 of 1 MiB, median of %d runs\n", kRounds);
    std::printf("  encode: QV %.3f ms (%.0f MiB/s), OpenSSL EVP_EncodeBlock %.3f ms; ratio QV/OpenSSL = %.2f\n",
                encOurs * 1e3, mib / encOurs, encSsl * 1e3, encOurs / encSsl);
    std::printf("  decode: QV %.3f ms (%.0f MiB/s), OpenSSL EVP_DecodeBlock %.3f ms; ratio QV/OpenSSL = %.2f\n",
                decOurs * 1e3, mib / decOurs, decSsl * 1e3, decOurs / decSsl);
    return 0;
}
