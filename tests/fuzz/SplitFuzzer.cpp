#include "helpers/QVStrings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Input: first byte = number of delimiter characters (mod 4), then the delimiters, then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t count = std::min<size_t>(data[0] % 4, size - 1);
    const std::string delimiters(reinterpret_cast<const char*>(data + 1), count);
    const std::string text(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);

    const auto fields = QV::split(text, delimiters);
    // Fields joined back with the delimiters that separated them give the text again.
    size_t delimiterCount = 0;
    for (const char c : text)
        delimiterCount += delimiters.find(c) != std::string::npos ? 1 : 0;
    if (fields.size() != delimiterCount + 1)
        std::abort();
    std::string rebuilt;
    size_t position = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].find_first_of(delimiters) != std::string::npos && !delimiters.empty())
            std::abort();
        rebuilt += fields[i];
        position += fields[i].size();
        if (i + 1 < fields.size()) {
            rebuilt += text[position];
            ++position;
        }
    }
    if (rebuilt != text)
        std::abort();

    // Replacing a text by itself changes nothing; removing a single character removes every one of them.
    if (!delimiters.empty()) {
        if (QV::replaceAll(text, delimiters, delimiters) != text)
            std::abort();
        if (delimiters.size() == 1 && QV::replaceAll(text, delimiters, "").find(delimiters) != std::string::npos)
            std::abort();
    }
    return 0;
}
