/*
 * Client calls for the color service. Each builds a request from the shared configuration, runs a
 * GET and hands the answer to the skeletons in Decoded.h. DecodeInkBooks flattens every
 * organization's ink books into one list and works on a body alone.
 */
#include "cloudapi/Color.h"

#include "cloudapi/JsonRead.h"
#include "http/CurlWrapper.h"

namespace KivoCloudAPI {

using JsonRead::json;

namespace {

// Missing member or non-object item: empty; a present member of another type ends the decoding.
std::string memberText(const json& item, const char* key)
{
    if (!item.is_object())
        return {};
    const auto it = item.find(key);
    // AsString throws on a non-string member, and that throw reaches the catch in DecodeInkBooks,
    // which keeps the books added so far.
    return it == item.end() ? std::string() : JsonRead::AsString(*it);
}

} // namespace

Decoded<std::vector<InkBook>> Color::DecodeInkBooks(const std::string& body)
{
    Decoded<std::vector<InkBook>> out;
    try {
        const auto root = JsonRead::Parse(body);
        // A body without "organizations" is not an error: it gives an empty list and no exception.
        if (!root.is_object() || !root.contains("organizations"))
            return out;
        JsonRead::ForEachItem(root["organizations"], [&](const json& org) {
            // It is read before the inkBooks check, so a non-string readableName stops decoding
            // even for an organization without books.
            const std::string organization = memberText(org, "readableName");
            if (!org.is_object() || !org.contains("inkBooks"))
                return;
            const auto& books = org["inkBooks"];
            const auto add = [&](const std::string& key, const json& book) {
                out.value.push_back(InkBook{organization, memberText(book, "name"), memberText(book, "guiName"), key});
            };
            if (books.is_object()) {
                for (const auto& member : books.items())
                    add(member.key(), member.value());
            } else if (books.is_array()) {
                // Books in an array get their index as key; the second one gets "1".
                for (size_t i = 0; i < books.size(); ++i)
                    add(std::to_string(i), books[i]);
            }
        });
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

APIRet<std::string> Color::Hello() const
{
    auto curl = mConfig->make_curlwrapper("https://color.__DOMAIN__/hello/v0");
    const bool ok = curl->get();
    return BodyOnSuccess(curl, ok);
}

APIRet<std::string> Color::VersionInfo() const
{
    auto curl = mConfig->make_curlwrapper("https://color.__DOMAIN__/versioninfo/v0");
    const bool ok = curl->get();
    return BodyOnSuccess(curl, ok);
}

APIRet<std::vector<InkBook>> Color::GetInkBooks() const
{
    auto curl = mConfig->make_curlwrapper("https://color.__DOMAIN__/inkbooks/v0");
    const bool ok = curl->get();
    return DecodeOnSuccess(curl, ok, &Color::DecodeInkBooks);
}

} // namespace KivoCloudAPI
