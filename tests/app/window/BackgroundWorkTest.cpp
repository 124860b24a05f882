#include "app/BackgroundWork.h"
#include "app/Worker.h"
#include "http/CurlWrapper.h"
#include "tests/support/LoopbackServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace {

using testsupport::CannedResponse;
using testsupport::LoopbackServer;

// Closing the window cancels all work before it waits for it. On a busy machine a worker's thread can start
// running seconds after it was started; a cancel that came in between must still stop its transfers, or the
// window waits for a call that hangs.
TEST(BackgroundWork, ACancelBeforeTheWorkersThreadRunsStillStopsItsTransfers)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/", CannedResponse(200, {}, "answered"));

    struct Case {
        const char* name;
        // Makes the work's registration, cancels everything, then lets the work's thread run `transfer`.
        std::function<void(const std::function<void()>& transfer)> run;
    };
    const Case cases[] = {
        {"Worker",
         [](const std::function<void()>& transfer) {
             // Workers are the process's until Worker::Terminate() frees them.
             auto* worker = new Worker(nullptr, [transfer] {
                 transfer();
                 return std::string();
             });
             BackgroundWork::cancelAll(0);
             worker->start();
             worker->wait();
         }},
        {"Ticket handed to another thread",
         [](const std::function<void()>& transfer) {
             BackgroundWork::Ticket ticket;
             BackgroundWork::cancelAll(0);
             std::thread([&] {
                 TransferControl::Scope scope(ticket.control());
                 transfer();
             }).join();
         }},
        {"Ticket made on a cancelled thread",
         [](const std::function<void()>& transfer) {
             BackgroundWork::Registration outer;
             BackgroundWork::cancelAll(0);
             BackgroundWork::Ticket inner;
             std::thread([&] {
                 TransferControl::Scope scope(inner.control());
                 transfer();
             }).join();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int code = -1;
        c.run([&] {
            CurlWrapper request(server.url("/"));
            request.get();
            code = request.curlCode();
        });
        EXPECT_EQ(code, CURLE_ABORTED_BY_CALLBACK);
        EXPECT_EQ(server.requestCount(), 0u);
    }

    // Work registered after the cancel is not affected by it.
    int code = -1;
    auto* later = new Worker(nullptr, [&] {
        CurlWrapper request(server.url("/"));
        request.get();
        code = request.curlCode();
        return std::string();
    });
    later->start();
    later->wait();
    EXPECT_EQ(code, CURLE_OK);
    EXPECT_EQ(server.requestCount(), 1u);
    Worker::Terminate();
}

} // namespace
