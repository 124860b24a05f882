// The HTTPS listener: its limits, the refusals of bodies before any handler reads them, and the answers to
// requests that cannot be parsed or whose handler failed.
#include "tools/devcloud/DevcloudServer.h"

#include <stdexcept>

using nlohmann::json;

namespace devcloud {
namespace {

constexpr size_t kMaxUploadBytes = 64ULL * 1024 * 1024 * 1024;
const char* kServerHeader = "kivo-devcloud/1.0";

} // namespace

void DevcloudServer::bind()
{
    mServer = std::make_unique<TlsHttpServer>(mTls.serverCert, mTls.serverKey);
    mServer->new_task_queue = [] { return new httplib::ThreadPool(64); };
    mServer->set_default_headers({{"Server", kServerHeader}});
    mServer->set_payload_max_length(kMaxUploadBytes);
    mServer->set_keep_alive_max_count(1000);
    // Answers go out as several TLS records; without this, delayed ACKs add 40 ms to each.
    mServer->set_tcp_nodelay(true);
    mServer->set_read_timeout(60, 0);
    mServer->set_write_timeout(60, 0);

    auto plain = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, nullptr); };
    auto withReader = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& r) {
        dispatch(req, res, &r);
    };
    mServer->Get(".*", plain);
    mServer->Options(".*", plain);
    mServer->Post(".*", withReader);
    mServer->Put(".*", withReader);
    mServer->Patch(".*", withReader);
    mServer->Delete(".*", withReader);
    // A client that waits for "100 Continue" must hear the refusal before it sends the body; answering 100 first
    // and 413 later races with the client's upload and can leave it with no final status at all.
    mServer->set_expect_100_continue_handler([](const httplib::Request& req, httplib::Response& res) {
        const std::string length = req.get_header_value("Content-Length");
        if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos || length.size() >= 19)
            return 100;
        const bool storage = req.get_header_value("Host").rfind("storage.", 0) == 0 && req.method == "PUT";
        if (std::stoull(length) <= (storage ? kMaxUploadBytes : ServiceCall::kBodyLimit))
            return 100;
        res.status = 413;
        res.set_header("Connection", "close");
        res.set_content(
            json{{"error", "payload_too_large"}, {"message", "request body too large"}, {"status", 413}}.dump(),
            "application/json");
        return 413;
    });
    mServer->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // Refuse bodies before anything reads them: too large ones (only the storage host takes big ones),
        // and any body on methods whose bodies httplib would leave unread in the stream.
        auto refuse = [&](int status, const char* code, const char* message) {
            res.status = status;
            res.set_header("Connection", "close");
            res.set_content(json{{"error", code}, {"message", message}, {"status", status}}.dump(), "application/json");
            if (auto* conn = TlsHttpServer::currentConnection())
                conn->closeAfterResponse = true;
            return httplib::Server::HandlerResponse::Handled;
        };
        std::string length = req.get_header_value("Content-Length");
        bool bodiless = req.method == "HEAD" || req.method == "GET" || req.method == "OPTIONS";
        if (!length.empty()) {
            bool digits = length.find_first_not_of("0123456789") == std::string::npos && length.size() < 19;
            if (!digits)
                return refuse(400, "bad_request", "malformed Content-Length");
            unsigned long long n = std::stoull(length);
            bool storage = req.get_header_value("Host").rfind("storage.", 0) == 0 && req.method == "PUT";
            if (n > (storage ? kMaxUploadBytes : ServiceCall::kBodyLimit))
                return refuse(413, "payload_too_large", "request body too large");
            if (bodiless && n > 0)
                return refuse(400, "bad_request", "no body allowed with this method");
        }
        if (bodiless && req.has_header("Transfer-Encoding"))
            return refuse(400, "bad_request", "no body allowed with this method");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    mServer->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // A request that could not even be parsed leaves the stream out of step: the connection closes.
        auto* conn = TlsHttpServer::currentConnection();
        if (conn && conn->rawHead.empty())
            res.set_header("Connection", "close");
        if (!res.body.empty())
            return;
        std::string message = res.status == 404 ? "no route for " + req.method + " " + req.path
                                                : "the request could not be handled";
        res.set_content(json{{"error", res.status == 404 ? "not_found" : "bad_request"},
                             {"message", message},
                             {"status", res.status}}
                            .dump(-1, ' ', false, json::error_handler_t::replace),
                        "application/json");
    });
    mServer->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "internal error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        res.status = 500;
        res.set_content(json{{"error", "internal"}, {"message", what}, {"status", 500}}.dump(
                            -1, ' ', false, json::error_handler_t::replace),
                        "application/json");
    });

    mPort = mOptions.port == 0 ? mServer->bind_to_any_port("127.0.0.1")
                               : (mServer->bind_to_port("127.0.0.1", mOptions.port) ? mOptions.port : -1);
    if (mPort <= 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(mOptions.port));
}

} // namespace devcloud
