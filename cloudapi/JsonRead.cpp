/*
 * Wraps the JSON library with the reading rules the decoders rely on. Parse refuses bodies nested
 * too deeply before parsing them. The keyed getters give empty or false instead of throwing. The
 * As* converters throw a type message on a wrong type and clamp out-of-range numbers.
 */
#include "cloudapi/JsonRead.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace KivoCloudAPI::JsonRead {

namespace {

void checkDepth(const std::string& body)
{
    // Checked on the raw text before json::parse, so a body nested too deeply is rejected without
    // building the tree.
    if (QV::jsonNestsDeeperThan(body, kMaxDepth))
        throw std::runtime_error("JSON answer nested deeper than " + std::to_string(kMaxDepth) + " levels");
}

[[noreturn]] void wrongType(const char* wanted, const json& value)
{
    throw std::runtime_error(std::string("type must be ") + wanted + ", but is " + value.type_name());
}

} // namespace

json Parse(const std::string& body)
{
    checkDepth(body);
    return json::parse(body);
}

std::string Dump(const json& document, int indent)
{
    // error_handler_t::replace substitutes invalid UTF-8 instead of throwing, so Dump does not
    // fail on strings taken from an answer.
    return document.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::string String(const json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return it->get_ref<const std::string&>();
}

bool Bool(const json& object, const char* key)
{
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::string AsString(const json& value)
{
    if (!value.is_string())
        wrongType("string", value);
    return value.get_ref<const std::string&>();
}

uint64_t AsUnsigned(const json& value)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    if (value.is_number_integer())
        return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_number_float()) {
        // Out-of-range floats would be undefined behaviour in a plain cast.
        const double d = value.get<double>();
        // The negated test also catches NaN, which compares false, so NaN and every value up to 0
        // give 0; 2^64 and above saturate to the maximum.
        if (!(d > 0))
            return 0;
        if (d >= 18446744073709551616.0)
            return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(d);
    }
    wrongType("number", value);
}

int32_t AsInt32(const json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return static_cast<int32_t>(value.get<int64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isnan(d))
            return 0;
        // Example: -3e9 clamps to INT32_MIN, 1e10 clamps to INT32_MAX, and 2.7 truncates to 2.
        if (d <= std::numeric_limits<int32_t>::min())
            return std::numeric_limits<int32_t>::min();
        if (d >= std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(d);
    }
    wrongType("number", value);
}

} // namespace KivoCloudAPI::JsonRead
