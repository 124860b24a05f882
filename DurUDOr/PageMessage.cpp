/*
 * Gates page messages by size and nesting depth, lays out compact JSON with indentation, and
 * rations log lines per time window. IndentCompactJson makes one pass over the characters with a
 * depth counter and an in-string flag, so nothing inside a string literal is reformatted.
 */
#include "DurUDOr/PageMessage.h"

#include "helpers/JsonDepth.h"

namespace DurUDOr {

bool IsAcceptablePageMessage(const std::string& text)
{
    return text.size() <= kMaxPageMessageBytes && !QV::jsonNestsDeeperThan(text);
}

std::optional<std::string> IndentCompactJson(const std::string& compact, size_t limit)
{
    std::string out;
    size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    const auto newLine = [&] {
        out += '\n';
        out.append(2 * depth, ' ');
    };
    for (size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (inString) {
            out += c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else {
            switch (c) {
            case '"':
                inString = true;
                out += c;
                break;
            case '{':
            case '[':
                out += c;
                // For {"a":[1],"b":{}} the output is "{", then "a": [ at two blanks, 1 at four, ],
                // at two, "b": {} at two, and "}" at column 0.
                if (i + 1 < compact.size() && compact[i + 1] == (c == '{' ? '}' : ']')) {
                    out += compact[++i];
                } else {
                    ++depth;
                    newLine();
                }
                break;
            case '}':
            case ']':
                // A closer without a matching opener keeps depth at zero instead of wrapping the
                // unsigned counter.
                depth = depth ? depth - 1 : 0;
                newLine();
                out += c;
                break;
            case ',':
                out += c;
                newLine();
                break;
            case ':': out += ": "; break;
            default: out += c; break;
            }
        }
        // The length is checked after every character, so an oversized layout is abandoned as soon
        // as it passes the limit.
        if (out.size() > limit)
            return std::nullopt;
    }
    return out;
}

bool LogBudget::Take(Clock::time_point now, unsigned* dropped)
{
    if (!mStarted || now - mWindowStart >= mWindow) {
        mStarted = true;
        mWindowStart = now;
        mUsed = 0;
    }
    // With 2 lines per window, a third call in one window returns false and counts one drop;
    // mDropped survives the window reset, so the next true call reports 1 and clears it.
    if (mUsed >= mLines) {
        ++mDropped;
        return false;
    }
    ++mUsed;
    if (dropped)
        *dropped = mDropped;
    mDropped = 0;
    return true;
}

} // namespace DurUDOr
