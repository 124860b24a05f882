#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace kivo {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// Options every command understands.
struct CommonOptions {
    std::string domain; // resolved before a command runs
    bool json = false;
};

// Standard output is a terminal (pretty JSON, aligned tables).
bool stdoutIsTerminal();
// Colour only on a terminal, never with NO_COLOR set (to anything) or TERM=dumb.
bool useColour();

enum class Tone { Plain, Good, Warn, Bad, Dim };
// `text` wrapped in the tone's colour when colour is on.
std::string paint(const std::string& text, Tone tone);

// "kivo: <text>" on standard error.
void printError(const std::string& text);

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
