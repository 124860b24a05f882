#include "app/ConsoleMarkup.h"

#include "helpers/QVStrings.h"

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

std::string consoleLink(const std::string& text)
{
    return QV::strprintf("[%s](%s)", text.c_str(), text.c_str());
}
