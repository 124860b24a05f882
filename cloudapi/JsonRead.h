#pragma once

#include "helpers/JsonDepth.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

// Field readers shared by the answer decoders. "Lenient" readers give a default for a missing or mistyped
// member; the others throw std::exception, which the calling decoder turns into an exception result.
namespace KivoCloudAPI::JsonRead {

using json = nlohmann::json;

// Answers nested deeper than this are refused before parsing: decoders, copies and dumps recurse per level.
constexpr int kMaxDepth = QV::kMaxJsonDepth;

// Parses an answer body; throws on malformed JSON or nesting deeper than kMaxDepth. Comments are not allowed.
json Parse(const std::string& body);

// Compact, members in key order; invalid UTF-8 in a caller's text is replaced rather than thrown on.
std::string Dump(const json& document, int indent = -1);

// Lenient: the member's string when `object` is an object holding a string under `key`, else "".
std::string String(const json& object, const char* key);
// Lenient: the member's boolean when present and a boolean, else false.
bool Bool(const json& object, const char* key);

// Strict conversions of one value.
std::string AsString(const json& value);
uint64_t AsUnsigned(const json& value);
int32_t AsInt32(const json& value);

// Calls f(item) for each array element or object member value; nothing for other values.
template <typename F>
void ForEachItem(const json& container, F&& f)
{
    if (container.is_array() || container.is_object())
        for (const auto& item : container)
            f(item);
}

} // namespace KivoCloudAPI::JsonRead
