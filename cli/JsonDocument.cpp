/*
 * Prints `--json` documents stamped with the schema version and rewrites server times as UTC RFC
 * 3339 text. The string overload accepts epoch digits or a date-time with an offset. It converts
 * the result with timegm and formats it through the time_t overload. Input that fits neither form
 * comes back unchanged.
 */
#include "cli/JsonDocument.h"

#include "cli/Output.h"

#include <cctype>
#include <cstdio>

namespace kivo {

void printDocument(nlohmann::json doc)
{
    // `doc` is taken by value, so the caller's object is untouched; any existing schemaVersion key
    // is overwritten.
    doc["schemaVersion"] = kSchemaVersion;
    printJson(doc);
}

void printDocumentLine(nlohmann::json doc)
{
    doc["schemaVersion"] = kSchemaVersion;
    printJsonLine(doc);
}

std::string utcTime(std::time_t when)
{
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32] = {};
    // The formatted text is 20 characters and fits in the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

namespace {

bool allDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

std::string utcTime(const std::string& serverTime)
{
    // At most 15 digits keeps std::stoll well below overflow.
    if (allDigits(serverTime) && serverTime.size() <= 15) {
        // Milliseconds from 2001-09-09 on, seconds before that.
        long long value = std::stoll(serverTime);
        // A 13-digit value is divided by 1000, which drops the milliseconds.
        if (value >= 1000000000000LL)
            value /= 1000;
        return utcTime(static_cast<std::time_t>(value));
    }
    std::tm parts{};
    int consumed = 0;
    // Requiring 19 consumed characters insists on two-digit fields, so a one-digit month or day
    // fails; the separator may be 'T', 't' or a space.
    if (std::sscanf(serverTime.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6 ||
        consumed != 19)
        return serverTime;
    std::string rest = serverTime.substr(19);
    std::string fraction;
    if (!rest.empty() && rest.front() == '.') {
        size_t end = 1;
        while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end])))
            ++end;
        // A '.' with no digits after it is not a valid time.
        if (end == 1)
            return serverTime;
        fraction = rest.substr(0, end);
        rest = rest.substr(end);
    }
    long offset = 0;
    if (rest == "Z" || rest == "z") {
        offset = 0;
    } else if (rest.size() >= 5 && (rest[0] == '+' || rest[0] == '-')) {
        int hours = 0, minutes = 0, used = 0;
        const std::string digits = rest.substr(1);
        // Only "+HH:MM" or "+HHMM" is accepted, and the size checks refuse trailing text.
        if ((std::sscanf(digits.c_str(), "%2d:%2d%n", &hours, &minutes, &used) != 2 || used != 5 ||
             digits.size() != 5) &&
            (std::sscanf(digits.c_str(), "%2d%2d%n", &hours, &minutes, &used) != 2 || used != 4 || digits.size() != 4))
            return serverTime;
        // "+05:30" gives (5*60+30)*60 = 19800 seconds; "-02:00" gives -7200.
        offset = (hours * 60L + minutes) * 60L * (rest[0] == '-' ? -1 : 1);
    } else {
        return serverTime;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm reads the fields as UTC; subtracting the offset then gives the true UTC instant.
    const std::time_t local = timegm(&parts);
    if (local == static_cast<std::time_t>(-1))
        return serverTime;
    std::string text = utcTime(local - offset);
    // Keep the server's fraction of a second.
    text.insert(text.size() - 1, fraction);
    return text;
}

} // namespace kivo
