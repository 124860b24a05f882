/*
 * Splits console text into plain and link pieces, and escapes or wraps text so that it cannot form
 * or break that markup. For example, "see [a](b) x" gives the plain piece "see ", the link with
 * label a and target b, and the plain piece " x".
 */
#include "app/ConsoleMarkup.h"

#include "helpers/QVStrings.h"

#include <algorithm>

std::vector<ConsoleSegment> parseConsoleMarkup(const std::string& text)
{
    std::vector<ConsoleSegment> segments;
    auto addPlain = [&segments](std::string piece) {
        if (!piece.empty())
            segments.push_back(ConsoleSegment{std::move(piece), std::string(), false});
    };

    std::string rest = text;
    for (;;) {
        const size_t f = rest.find("](");
        if (f == std::string::npos) {
            addPlain(rest);
            break;
        }
        const size_t i = rest.rfind('[', f);
        const size_t m = rest.find(')', f);
        // An incomplete "](" ends parsing. For example, "a](b) [c](d)" has no "[" before its first
        // "](", so the whole text comes back as one plain piece and the later link stays plain
        // too.
        if (i == std::string::npos || m == std::string::npos || !(i < f && f < m)) {
            addPlain(rest);
            break;
        }
        addPlain(rest.substr(0, i));
        segments.push_back(ConsoleSegment{rest.substr(i + 1, f - i - 1), rest.substr(f + 2, m - f - 2), true});
        rest = rest.substr(m + 1);
    }
    return segments;
}

namespace {
constexpr char kWordJoiner[] = "\u2060";
}

std::string consoleLink(const std::string& text)
{
    // Bytes from 0x80 up pass, so UTF-8 text can still become a link. "(" is allowed because only
    // ")" ends a target.
    const bool safe = std::none_of(text.begin(), text.end(), [](char c) {
        return c == '[' || c == ']' || c == ')' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (!safe)
        return consoleText(text);
    return QV::strprintf("[%s](%s)", text.c_str(), text.c_str());
}

std::string consoleText(const std::string& text)
{
    // "x](y" becomes "x]", the joiner, then "(y", which parseConsoleMarkup no longer finds as
    // "](".
    return QV::replaceAll(text, "](", std::string("]") + kWordJoiner + "(");
}
