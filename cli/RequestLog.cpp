/*
 * Installs a process-wide CurlWrapper observer that writes one line to standard error when each
 * request is sent and when each answer arrives. A sent line shows the method, the URL and the
 * headers, with credential values redacted. An answer line shows the HTTP status or the transfer
 * failure, then the elapsed time. Every line passes through terminalSafe() under a single lock.
 */
#include "cli/RequestLog.h"

#include "cli/Failure.h"
#include "cli/Output.h"
#include "helpers/QVStrings.h"
#include "http/CurlWrapper.h"

#include <cstdio>
#include <mutex>

namespace kivo {

namespace {

// Headers whose values are credentials; the token header first.
bool secretHeader(const std::string& name)
{
    for (const char* secret : {"KivoCloud-Token", "Authorization", "Proxy-Authorization", "Cookie"}) {
        if (QV::iequals(name, secret))
            return true;
    }
    return false;
}

std::string headerList(const CurlWrapper& request)
{
    std::string text;
    for (const auto& line : request.headers()) {
        const auto colon = line.find(':');
        const std::string name = line.substr(0, colon);
        text += text.empty() ? " [" : ", ";
        // A header line with no colon is redacted whole. For example, "Accept: x" and "Cookie: y"
        // give " [Accept: x, Cookie: <redacted>]".
        text += secretHeader(name) || colon == std::string::npos ? name + ": <redacted>" : line;
    }
    return text.empty() ? text : text + "]";
}

void logLine(const std::string& line)
{
    // Requests made side by side write whole lines.
    static std::mutex lock;
    // The lock is held across both flushes so that lines from requests on other threads never
    // interleave.
    const std::lock_guard<std::mutex> hold(lock);
    std::fflush(stdout);
    // Answers' failure texts are server text.
    const std::string text = "kivo: " + terminalSafe(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void observe(const CurlWrapper& request, CurlWrapper::Phase phase)
{
    const std::string target = std::string(request.method()) + " " + request.url();
    if (phase == CurlWrapper::Phase::Sending) {
        logLine("> " + target + headerList(request));
        return;
    }
    const std::string failure = transferFailure(request);
    const std::string outcome = failure.empty() ? std::to_string(request.httpCode()) : "failed (" + failure + ")";
    logLine("< " + outcome + " " + target + " " + std::to_string(request.result().elapsedMs) + " ms");
}

} // namespace

void enableRequestLog()
{
    CurlWrapper::setObserver(&observe);
}

} // namespace kivo
