#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace DurUDOr {

// Largest message a page may post on either script channel; a longer one is dropped whole.
constexpr size_t kMaxPageMessageBytes = size_t(4) << 20;

// What a page-message channel takes: strings only, or objects too (not arrays, not functions), which arrive as the
// page's JSON laid out with indentation.
enum class PageMessageKind { Text, TextAndObjects };

// True when a page's message may be parsed: short enough, and nested no deeper than the cloud client accepts
// from servers (parsed documents are copied and serialised recursively).
bool IsAcceptablePageMessage(const std::string& text);

// Compact JSON as the script engine writes it (no blanks outside strings) laid out as JSON.stringify(value, null, 2)
// lays it out: a line per member, two blanks a level, ": " after names, "{}" and "[]" when empty. Nothing when the
// result would be longer than `limit`: every line repeats its depth in blanks, so a deep message that is short
// when compact can be huge laid out.
std::optional<std::string> IndentCompactJson(const std::string& compact, size_t limit = kMaxPageMessageBytes);

// Bounds what pages can make the program write to the system log: at most `lines` lines per `window`; lines
// beyond that are counted and the count is reported with the next line written.
class LogBudget {
public:
    using Clock = std::chrono::steady_clock;

    LogBudget(unsigned lines, Clock::duration window) : mLines(lines), mWindow(window) {}

    // True when a line may be written at `now`; then *dropped is the number refused since the last one written.
    bool Take(Clock::time_point now, unsigned* dropped = nullptr);

private:
    unsigned mLines;
    Clock::duration mWindow;
    Clock::time_point mWindowStart{};
    bool mStarted = false;
    unsigned mUsed = 0;
    unsigned mDropped = 0;
};

} // namespace DurUDOr
