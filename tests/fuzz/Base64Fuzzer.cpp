#include "helpers/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Decoding never fails and only yields fewer bytes; encoding then decoding gives back every input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string decoded = QV::base64_decode(input);
    if (decoded.size() > size * 3 / 4)
        std::abort();
    // Whatever was decoded re-encodes to a prefix-compatible text that decodes to the same bytes.
    if (QV::base64_decode(QV::base64_encode(decoded)) != decoded)
        std::abort();

    const std::string encoded = QV::base64_encode(input);
    if (encoded.size() != (size + 2) / 3 * 4)
        std::abort();
    if (QV::base64_decode(encoded) != input)
        std::abort();
    return 0;
}
