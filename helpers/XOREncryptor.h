#pragma once

#include <cstddef>
#include <string>

namespace QV {

// Keyed XOR scrambler: applying encrypt twice restores the bytes. The key restarts at byte 0 on each call.
class XOREncryptor {
public:
    explicit XOREncryptor(const std::string& key) : mKey(key) {}

    // An empty key leaves the data unchanged.
    void encrypt(void* data, size_t length) const;

private:
    std::string mKey;
};

} // namespace QV
