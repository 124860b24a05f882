/*
 * XORs each byte with the key byte at its index modulo the key length, so with key "ab", byte 2
 * meets 'a'.
 */
#include "helpers/XOREncryptor.h"

namespace QV {

void XOREncryptor::encrypt(void* data, size_t length) const
{
    if (mKey.empty() || !data)
        return;
    auto* bytes = static_cast<unsigned char*>(data);
    const size_t keyLength = mKey.size();
    for (size_t i = 0; i < length; ++i)
        bytes[i] ^= static_cast<unsigned char>(mKey[i % keyLength]);
}

} // namespace QV
