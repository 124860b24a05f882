#include "cli/Output.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kivo {

bool stdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

bool useColour()
{
    static const bool colour = [] {
        const char* noColour = std::getenv("NO_COLOR");
        if (noColour && *noColour)
            return false;
        const char* force = std::getenv("CLICOLOR_FORCE");
        if (force && *force && std::strcmp(force, "0") != 0)
            return true;
        const char* term = std::getenv("TERM");
        if (term && std::strcmp(term, "dumb") == 0)
            return false;
        return stdoutIsTerminal();
    }();
    return colour;
}

std::string paint(const std::string& text, Tone tone)
{
    if (!useColour() || tone == Tone::Plain)
        return text;
    const char* code = "";
    switch (tone) {
    case Tone::Good: code = "\033[32m"; break;
    case Tone::Warn: code = "\033[33m"; break;
    case Tone::Bad: code = "\033[31m"; break;
    case Tone::Dim: code = "\033[2m"; break;
    case Tone::Plain: break;
    }
    return code + text + "\033[0m";
}

void printError(const std::string& text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "kivo: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string dumpJson(const nlohmann::json& doc, int indent)
{
    // Server text may hold invalid UTF-8; it must not abort the output.
    return doc.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

void printJson(const nlohmann::json& doc)
{
    const std::string text = dumpJson(doc, stdoutIsTerminal() ? 2 : -1) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printJsonLine(const nlohmann::json& doc)
{
    const std::string text = dumpJson(doc, -1) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

size_t displayWidth(const std::string& text)
{
    size_t width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1b) {
            // Skip an escape sequence up to its final letter.
            while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i])))
                ++i;
            continue;
        }
        if ((c & 0xc0) != 0x80)
            ++width;
    }
    return width;
}

namespace {

std::string padded(const std::string& text, size_t width)
{
    const size_t w = displayWidth(text);
    return w >= width ? text : text + std::string(width - w, ' ');
}

} // namespace

void printFields(const std::vector<std::pair<std::string, std::string>>& fields)
{
    size_t width = 0;
    for (const auto& field : fields)
        width = std::max(width, displayWidth(field.first) + 1);
    std::string out;
    for (const auto& field : fields) {
        // An empty name continues the field above.
        const std::string name = field.first.empty() ? std::string() : field.first + ":";
        out += padded(name, width + 2) + field.second + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void printTable(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size())
            widths.resize(row.size(), 0);
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
    std::string out;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        for (size_t i = 0; i < rows[r].size(); ++i) {
            const bool last = i + 1 == rows[r].size();
            const std::string cell = r == 0 ? paint(rows[r][i], Tone::Dim) : rows[r][i];
            line += last ? cell : padded(cell, widths[i] + 2);
        }
        out += line + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

} // namespace kivo
