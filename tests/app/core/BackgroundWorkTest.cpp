#include "app/BackgroundWork.h"
#include "http/CurlWrapper.h"
#include "tests/support/LoopbackServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Starts `work` on the background-work runner once `beforeItRuns` has returned, and waits for its end.
void startAndWait(const std::function<void()>& work, const std::function<void()>& beforeItRuns = {})
{
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    BackgroundWork::start([state, work] {
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->changed.wait(lock, [&] { return state->open; });
        }
        work();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });
    if (beforeItRuns)
        beforeItRuns();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->open = true;
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return state->done; });
}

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
        {"Started work",
         [](const std::function<void()>& transfer) {
             // Its thread runs only after the cancel, as a busy machine may make it.
             startAndWait(transfer, [] { BackgroundWork::cancelAll(0); });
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
    startAndWait([&] {
        CurlWrapper request(server.url("/"));
        request.get();
        code = request.curlCode();
    });
    EXPECT_EQ(code, CURLE_OK);
    EXPECT_EQ(server.requestCount(), 1u);
}

} // namespace
