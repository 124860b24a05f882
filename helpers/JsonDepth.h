#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace QV {

// JSON from servers and pages nested deeper than this is refused before it is parsed: copies, dumps and
// decoders of a parsed document recurse once per level, so deep nesting would overflow the stack.
constexpr int kMaxJsonDepth = 512;

// True when arrays and objects in `text` nest deeper than `limit`. Brackets inside strings do not count; the
// text need not be valid JSON.
bool jsonNestsDeeperThan(const std::string& text, int limit = kMaxJsonDepth);

// Parses JSON that comes from outside (server answers, pages, files other programs write) without throwing: a
// discarded value when `text` is malformed or nests deeper than kMaxJsonDepth.
nlohmann::json parseOutsideJson(const std::string& text, bool ignoreComments = false);

} // namespace QV
