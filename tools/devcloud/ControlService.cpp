/*
 * Serves the test controls of the control host. Each route reads or changes one part of the
 * DevcloudServer: the request log, the overrides, the update feed, tenant data or tokens. handle
 * returns false for anything it does not match, so the dispatcher answers 404. Token routes go
 * through tokens, which finds the tenant from the JSON body or the query and does all its work
 * inside one write on that tenant's state.
 */
#include "tools/devcloud/ControlService.h"

#include "tools/devcloud/DevcloudServer.h"

using nlohmann::json;

namespace devcloud {

bool ControlService::handle(ServiceCall& call)
{
    const std::string& m = call.req.method;
    const std::string& p = call.path;
    std::string rest;

    if (p == "/health" && m == "GET") {
        call.json(200, {{"ok", true}, {"domains", mServer.domains()}, {"ca", mServer.tls().caCert}});
        return true;
    }
    if (p == "/log" && m == "GET") {
        // A domain that tenantName recognises is replaced by domainOf that name, the form logCall
        // stores as each entry's domain.
        std::string domain = call.req.get_param_value("domain");
        if (!domain.empty()) {
            if (std::optional<std::string> name = mServer.tenantName(domain))
                domain = mServer.domainOf(*name);
        }
        uint64_t since = 0;
        // A missing since means 0; a non-number such as "abc" makes stoull throw and gets a 400.
        try {
            if (call.req.has_param("since"))
                since = std::stoull(call.req.get_param_value("since"));
        } catch (...) {
            call.error(400, "bad_request", "since is a number");
            return true;
        }
        call.json(200, mServer.log().entries(domain, call.req.get_param_value("label"), since));
        return true;
    }
    if ((p == "/log" && m == "DELETE") || (p == "/log/reset" && m == "POST")) {
        mServer.log().clear();
        call.json(200, {{"ok", true}});
        return true;
    }
    if (p == "/overrides" && m == "GET") {
        call.json(200, mServer.overrides().list());
        return true;
    }
    if (p == "/overrides" && m == "POST") {
        json spec;
        if (!call.readJson(spec))
            return true;
        std::string error;
        int id = mServer.overrides().add(spec, error);
        // add returns 0 when it rejects the spec, and leaves the reason in error.
        if (!id)
            call.error(400, "bad_override", error);
        else
            call.json(200, {{"id", id}});
        return true;
    }
    if (p == "/overrides" && m == "DELETE") {
        mServer.overrides().clear();
        call.json(200, {{"ok", true}});
        return true;
    }
    if (call.pathStartsWith("/overrides/", rest) && m == "DELETE") {
        int id = 0;
        // An id that cannot be parsed stays 0 and is passed to remove as it is.
        try {
            id = std::stoi(rest);
        } catch (...) {
        }
        bool removed = mServer.overrides().remove(id);
        call.json(removed ? 200 : 404, {{"ok", removed}});
        return true;
    }
    if (p == "/tokens" || p.rfind("/tokens/", 0) == 0) {
        tokens(call);
        return true;
    }
    if (p == "/feed" && m == "GET") {
        call.json(200, mServer.feed().files());
        return true;
    }
    if (p == "/feed/reset" && m == "POST") {
        mServer.feed().reset();
        call.json(200, {{"ok", true}});
        return true;
    }
    // rest is the file name after /feed/; PUT and POST both store the raw body under that name.
    if (call.pathStartsWith("/feed/", rest) && !rest.empty() && (m == "PUT" || m == "POST" || m == "DELETE")) {
        if (m == "DELETE") {
            mServer.feed().remove(rest);
        } else {
            std::string body;
            if (!call.readBody(body))
                return true;
            mServer.feed().set(rest, body);
        }
        call.json(200, {{"ok", true}});
        return true;
    }
    if (p == "/state" && m == "GET") {
        PlatformState* state = mServer.tenant(call.req.get_param_value("domain"));
        if (!state) {
            call.error(404, "not_found", "no such domain");
            return true;
        }
        call.json(200, state->read([](const PlatformData& data) { return data.snapshot(); }));
        return true;
    }
    if (p == "/reset" && m == "POST") {
        mServer.resetState();
        call.json(200, {{"ok", true}});
        return true;
    }
    return false;
}

void ControlService::tokens(ServiceCall& call)
{
    const std::string& m = call.req.method;
    const std::string& p = call.path;
    json body = json::object();
    // GET carries no body, so body stays an empty object and the domain falls back to the query
    // parameter.
    if (m == "POST" && !call.readJson(body))
        return;
    if (!body.is_object()) {
        call.error(400, "bad_request", "a JSON object is expected");
        return;
    }
    // A domain in the body wins over the query; for example, {"domain":"x"} with ?domain=y picks
    // x.
    std::string domain = body.value("domain", call.req.get_param_value("domain"));
    PlatformState* state = mServer.tenant(domain);
    if (!state) {
        call.error(404, "not_found", "no such domain " + domain);
        return;
    }
    // All branches run under write, even the read-only GET listing.
    state->write([&](PlatformData& data) {
        if (p == "/tokens" && m == "GET") {
            json list = json::array();
            for (const auto& [tok, rec] : data.tokens.all()) {
                const User* user = data.users.find(rec.userid);
                list.push_back({{"token", rec.token},
                                {"userid", rec.userid},
                                {"login", user ? user->login : ""},
                                {"sessionId", rec.sessionId},
                                {"logTag", rec.logTag},
                                {"creationTime", rec.creationTime},
                                {"valid", rec.valid}});
            }
            call.json(200, list);
        } else if (p == "/tokens" && m == "POST") {
            // A body without login looks up the empty login, which gives a 404 unless such a user
            // exists.
            const User* user = data.users.byLogin(body.value("login", ""));
            if (!user) {
                call.error(404, "not_found", "no user " + body.value("login", ""));
                return;
            }
            call.json(200, {{"token", data.tokens.issue(user->userid, body.value("logTag", "devcloud-control"))},
                            {"userid", user->userid}});
        } else if ((p == "/tokens/invalidate" || p == "/tokens/validate") && m == "POST") {
            TokenRecord* rec = data.tokens.find(body.value("token", ""));
            if (!rec) {
                call.error(404, "not_found", "no such token");
                return;
            }
            // validate sets valid to true and invalidate sets it to false; markChanged follows
            // this direct edit of the record.
            rec->valid = p == "/tokens/validate";
            data.tokens.markChanged();
            call.json(200, {{"ok", true}, {"valid", rec->valid}});
        } else {
            // Any other method and path under /tokens lands here, after the tenant is resolved, so
            // an unknown domain answers 404 first.
            call.error(404, "not_found", "no control route " + m + " " + p);
        }
    });
}

} // namespace devcloud
