#pragma once

#include <string>
#include <vector>

// Console text may carry links written as "[label](target)". Splits such a text into plain and link pieces.
struct ConsoleSegment {
    std::string text;
    std::string href; // empty for plain text
    bool isLink = false;

    bool operator==(const ConsoleSegment& other) const
    {
        return text == other.text && href == other.href && isLink == other.isLink;
    }
};

// Walks the text from the left: at each step the first "](" closes the link whose "[" is the last one before
// it, and the first ")" after it ends the target. Anything without a complete markup stays plain text.
// Empty plain pieces are left out.
std::vector<ConsoleSegment> parseConsoleMarkup(const std::string& text);

// The markup for a link whose label and target are both `text`. Only text that cannot break out of the markup (no
// "[", "]", ")" and no control characters) becomes a link; other text comes back as consoleText(text).
std::string consoleLink(const std::string& text);

// Text from servers, pages or users, made safe to put into console text: it shows as it is and never forms or
// breaks a link. A word joiner (U+2060, invisible) goes between every "](" pair; other text stays unchanged. Keep a
// separator between it and a link the program writes next to it (as every console format does).
std::string consoleText(const std::string& text);
