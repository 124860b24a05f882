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

// The markup for a link whose label and target are both `text`.
std::string consoleLink(const std::string& text);
