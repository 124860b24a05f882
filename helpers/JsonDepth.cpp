/*
 * Guards JSON from outside sources: a linear bracket count refuses deep nesting before the
 * recursive nlohmann parser sees the text.
 */
#include "helpers/JsonDepth.h"

namespace QV {

bool jsonNestsDeeperThan(const std::string& text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Inside a string only escapes and the closing quote matter, so an escaped quote does not
        // end it and brackets there are not counted.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            // Stops at the first opener past the limit: with 512, the 513th unclosed '[' returns
            // true.
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return false;
}

nlohmann::json parseOutsideJson(const std::string& text, bool ignoreComments)
{
    if (jsonNestsDeeperThan(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // Exceptions are off, so malformed text also gives a discarded value.
    return nlohmann::json::parse(text, nullptr, false, ignoreComments);
}

} // namespace QV
