/*
 * Byte-wise string helpers: prefix and suffix tests, case-insensitive comparisons built on
 * per-byte case mapping of both sides, splitting with Boost's any-of classifier, non-overlapping
 * replacement and printf-style formatting into a std::string.
 */
#include "helpers/QVStrings.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace QV {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size();
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool iendsWith(const std::string& text, const std::string& suffix)
{
    return endsWith(toLower(text), toLower(suffix));
}

bool iequals(const std::string& a, const std::string& b)
{
    return toLower(a) == toLower(b);
}

std::string toUpper(const std::string& text)
{
    std::string out(text);
    for (auto& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string toLower(const std::string& text)
{
    std::string out(text);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string> split(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> fields;
    boost::algorithm::split(fields, text, boost::algorithm::is_any_of(delimiters));
    return fields;
}

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    std::string::size_type pos = 0;
    for (;;) {
        auto hit = text.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(text, pos, hit - pos);
        out += to;
        // Searching resumes after the match, so "aaa" with from "aa" and to "b" gives "ba".
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string strprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    // vsnprintf consumes its va_list, so the measuring pass uses a copy and the writing pass uses
    // the original.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string out;
    if (length > 0) {
        out.resize(static_cast<size_t>(length));
        // Size plus one lets vsnprintf write its closing NUL into the slot std::string keeps past
        // its end; a negative or zero length leaves the result empty.
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    }
    va_end(args);
    return out;
}

} // namespace QV
