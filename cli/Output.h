#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace kivo {

// 1: network, server or file; 4: no token stored, or the platform refused it (401).
enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitNotSignedIn = 4 };

// Options every command understands.
struct CommonOptions {
    std::string domain; // resolved before a command runs
    bool json = false;
    bool debug = false; // --debug or KIVO_DEBUG=1: one line per request and answer on standard error
};

// Standard output is a terminal (pretty JSON, aligned tables).
bool stdoutIsTerminal();
// Colour on a terminal unless NO_COLOR is set and not empty or TERM=dumb; CLICOLOR_FORCE (not empty, not "0")
// keeps it off a terminal too. NO_COLOR wins.
bool useColour();

enum class Tone { Plain, Good, Warn, Bad, Dim };
// `text` wrapped in the tone's colour when colour is on. The colour codes pass only through the print functions
// below, which turn them into the terminal's.
std::string paint(const std::string& text, Tone tone);

// `text` with each control character (C0 but newline and tab, DEL, C1) and each byte that is not part of UTF-8
// shown as a visible escape ("\x1b", "\u009b"); colour codes made by paint() become the terminal's. Server text
// must not move the cursor, retitle the window or write to the clipboard. Every human-readable line that kivo
// prints goes through it; JSON output does not need it (the JSON writer escapes).
std::string terminalSafe(const std::string& text);

// "kivo: <text>" on standard error.
void printError(const std::string& text);
// One human-readable line on standard output (the line end is added).
void printLine(const std::string& text);
// Text as it came (an answer body) on standard output; through terminalSafe() when that is a terminal.
void printBody(const std::string& text);

// One JSON document on standard output: indented on a terminal, compact otherwise. Invalid UTF-8 is replaced.
void printJson(const nlohmann::json& doc);
// One compact JSON object and a line end, flushed (for line-by-line readers).
void printJsonLine(const nlohmann::json& doc);
std::string dumpJson(const nlohmann::json& doc, int indent);

// "Name:  value" lines with the values aligned; values may already carry colour.
void printFields(const std::vector<std::pair<std::string, std::string>>& fields);
// Columns padded to their widest cell (colour codes not counted); the first row is the heading.
void printTable(const std::vector<std::vector<std::string>>& rows);

// Display width of UTF-8 text without colour codes (one column per code point).
size_t displayWidth(const std::string& text);

} // namespace kivo
