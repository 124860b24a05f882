/*
 * Queries and ends web sessions on the proxy service: the current user's profile, logging out this
 * session or every session, and listing open sessions. Each call makes one request on a fixed URL
 * from the shared configuration. It then either decodes the body with a static decoder through
 * DecodeOnSuccess or returns the body raw through BodyOnSuccess. The session-info decoder requires
 * the nested profile objects but reads their fields leniently, while the list decoder requires
 * every field of every entry.
 */
#include "cloudapi/Proxy.h"

#include "cloudapi/JsonRead.h"
#include "http/CurlWrapper.h"

#include <stdexcept>

namespace KivoCloudAPI {

namespace {

const char* const kSessionInfo = "https://proxy.__DOMAIN__/session/current/info";
const char* const kLogout = "https://proxy.__DOMAIN__/session/current/logout";
const char* const kLogoutAll = "https://proxy.__DOMAIN__/session/my/sessions/logout";
const char* const kSessions = "https://proxy.__DOMAIN__/user/my/sessions";

// at() throws when the member is missing or the parent is not an object, and the check below
// throws when the member is not an object; the decoder's catch turns either into a failure.
const JsonRead::json& requireObject(const JsonRead::json& parent, const char* key)
{
    const auto& member = parent.at(key);
    if (!member.is_object())
        throw std::runtime_error(std::string("\"") + key + "\" is not an object");
    return member;
}

} // namespace

Decoded<SessionInfo> Proxy::DecodeSessionInfo(const std::string& body)
{
    Decoded<SessionInfo> out;
    try {
        const auto root = JsonRead::Parse(body);
        auto& info = out.value;
        info.userid = JsonRead::String(root, "userid");
        // Walks userInfo.user.profile; a missing level fails the decode even though userid was
        // already read.
        const auto& profile = requireObject(requireObject(requireObject(root, "userInfo"), "user"), "profile");
        info.login = JsonRead::String(profile, "login");
        info.email = JsonRead::String(profile, "email");
        info.companyCode = JsonRead::String(profile, "companyCode");
        info.lastName = JsonRead::String(profile, "lastName");
        info.firstName = JsonRead::String(profile, "firstName");
        info.secondEmail = JsonRead::String(profile, "secondEmail");
        info.mobilePhone = JsonRead::String(profile, "mobilePhone");
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

Decoded<std::vector<SessionAbstract>> Proxy::DecodeSessions(const std::string& body)
{
    Decoded<std::vector<SessionAbstract>> out;
    try {
        const auto root = JsonRead::Parse(body);
        if (root.is_null() || (root.is_object() && root.empty()))
            return out;
        if (!root.is_array())
            throw std::runtime_error(std::string("sessions answer is not an array but ") + root.type_name());
        // at() throws for an element that is not an object or lacks one of the four keys, so one
        // bad entry fails the whole list.
        for (const auto& element : root) {
            SessionAbstract session;
            session.id = JsonRead::AsString(element.at("id"));
            session.logTag = JsonRead::AsString(element.at("logTag"));
            session.creationTime = JsonRead::AsString(element.at("creationTime"));
            session.refreshTime = JsonRead::AsString(element.at("refreshTime"));
            out.value.push_back(std::move(session));
        }
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

APIRet<SessionInfo> Proxy::CurrentSessionInfo() const
{
    auto curl = mConfig->make_curlwrapper(kSessionInfo);
    const bool ok = curl->get();
    return DecodeOnSuccess(curl, ok, &Proxy::DecodeSessionInfo);
}

APIRet<std::string> Proxy::Logout() const
{
    auto curl = mConfig->make_curlwrapper(kLogout);
    // Both logouts POST an empty body.
    const bool ok = curl->post(std::string());
    return BodyOnSuccess(curl, ok);
}

APIRet<std::string> Proxy::LogoutAllSessions() const
{
    auto curl = mConfig->make_curlwrapper(kLogoutAll);
    const bool ok = curl->post(std::string());
    return BodyOnSuccess(curl, ok);
}

APIRet<std::vector<SessionAbstract>> Proxy::Sessions() const
{
    auto curl = mConfig->make_curlwrapper(kSessions);
    const bool ok = curl->get();
    return DecodeOnSuccess(curl, ok, &Proxy::DecodeSessions);
}

} // namespace KivoCloudAPI
