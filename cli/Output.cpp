/*
 * Writes kivo's output to standard output and standard error, with control bytes in server text
 * shown as visible escapes. paint() marks its colour codes with a random per-process key after the
 * ESC. terminalSafe() turns only keyed ESCs back into real ones and escapes every other control
 * byte or broken UTF-8 byte. Each print function passes its text through terminalSafe(), or
 * dumpJson() for JSON, writes it in one piece and flushes, so lines keep their order when both
 * streams share a terminal. displayWidth() skips colour codes so that printFields() and
 * printTable() can align coloured text.
 */
#include "cli/Output.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace kivo {

namespace {

// Follows the ESC of every colour code paint() makes, so that terminalSafe() tells them from an ESC that came with
// server text. Random, so that no server can send it; digits only, so that displayWidth() skips a code up to its
// final letter as before.
const std::string& colourKey()
{
    // The key is built once, on first use, from four random numbers in decimal, so its length
    // varies between runs; terminalSafe() therefore matches key.size() bytes rather than a fixed
    // count.
    static const std::string key = [] {
        std::random_device random;
        std::string digits;
        for (int i = 0; i < 4; ++i)
            digits += std::to_string(random());
        return digits;
    }();
    return key;
}

// Length of the well-formed UTF-8 sequence at `i` (no overlong forms, surrogates or values past U+10FFFF); 0 when
// there is none.
size_t utf8Length(const std::string& text, size_t i)
{
    // Example: "é" is C3 A9. The lead gives length 2 and value 3, and the tail makes (3 << 6) |
    // 0x29 = 0xE9, which is at least 0x80, so 2 is returned. ED A0 80 decodes to 0xD800, a
    // surrogate, and gives 0.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned long value = 0;
    unsigned long least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, value = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, value = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3f);
    }
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    return length;
}

} // namespace

std::string terminalSafe(const std::string& text)
{
    static const char* const kHex = "0123456789abcdef";
    const std::string& key = colourKey();
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](const char* prefix, unsigned char value) {
        out += prefix;
        out += kHex[value >> 4];
        out += kHex[value & 15];
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Because i < size(), compare() never starts past the end, so an ESC as the last byte
        // simply fails to match. A keyed ESC is written bare and its key dropped; an ESC without
        // the key falls to the next branch and becomes "\x1b".
        if (c == 0x1b && text.compare(i + 1, key.size(), key) == 0) {
            out += '\x1b';
            i += 1 + key.size();
        } else if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
            escape("\\x", c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t length = utf8Length(text, i); length == 0) {
            escape("\\x", c);
            ++i;
        } else if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            escape("\\u00", static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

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
    // Plain text and text with colour off get no key, so terminalSafe() passes them through
    // unchanged.
    if (!useColour() || tone == Tone::Plain)
        return text;
    const char* code = "";
    switch (tone) {
    case Tone::Good: code = "[32m"; break;
    case Tone::Warn: code = "[33m"; break;
    case Tone::Bad: code = "[31m"; break;
    case Tone::Dim: code = "[2m"; break;
    case Tone::Plain: break;
    }
    // Both the opening code and the reset carry the key, so terminalSafe() turns both back into
    // real ESCs.
    const std::string escape = "\033" + colourKey();
    return escape + code + text + escape + "[0m";
}

void printError(const std::string& text)
{
    // Standard output is flushed first so that lines already printed come before the error when
    // both streams go to one terminal.
    std::fflush(stdout);
    const std::string line = "kivo: " + terminalSafe(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void printLine(const std::string& text)
{
    const std::string line = terminalSafe(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void printBody(const std::string& text)
{
    const std::string shown = stdoutIsTerminal() ? terminalSafe(text) : text;
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fflush(stdout);
}

std::string dumpJson(const nlohmann::json& doc, int indent)
{
    // Server text may hold invalid UTF-8; it must not abort the output.
    const std::string text = doc.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    // The writer escapes C0 only; DEL and C1 (valid in JSON strings, and acted on by terminals) get \u escapes
    // too, which read back as the same text. They can only stand inside strings.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x7f) {
            out += "\\u007f";
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            static const char* const kHex = "0123456789abcdef";
            const unsigned char next = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[next >> 4];
            out += kHex[next & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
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
        // Only bytes that are not UTF-8 continuation bytes are counted, so "é" (C3 A9) counts as
        // one column.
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

void printFields(const std::vector<std::pair<std::string, std::string>>& shownFields)
{
    std::vector<std::pair<std::string, std::string>> fields;
    // Fields are escaped before they are measured, so escapes such as "\x1b" count at the width
    // they will print at.
    for (const auto& [name, value] : shownFields)
        fields.emplace_back(terminalSafe(name), terminalSafe(value));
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

void printTable(const std::vector<std::vector<std::string>>& shownRows)
{
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : shownRows) {
        const bool heading = rows.empty();
        rows.emplace_back();
        for (const auto& cell : row)
            rows.back().push_back(terminalSafe(heading ? paint(cell, Tone::Dim) : cell));
    }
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
            const std::string& cell = rows[r][i];
            // The last cell of a row is not padded, so lines carry no trailing spaces.
            line += last ? cell : padded(cell, widths[i] + 2);
        }
        out += line + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

} // namespace kivo
