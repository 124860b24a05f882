/*
 * Sends the configured request through KivoHttp::perform, tells a process-wide observer before and
 * after, and keeps the result for the accessors.
 */
#include "http/CurlWrapper.h"

namespace {
std::atomic<CurlWrapper::Observer> sObserver{nullptr};
}

void CurlWrapper::setObserver(Observer observer)
{
    sObserver = observer;
}

bool CurlWrapper::send(const char* method, const std::string* body)
{
    mRequest.method = method;
    if (body)
        mRequest.body = *body;
    // Loaded once so both phases reach the same observer.
    const Observer observer = sObserver;
    if (observer)
        observer(*this, Phase::Sending);
    mResult = KivoHttp::perform(mRequest);
    if (observer)
        observer(*this, Phase::Answered);
    // The body is the call's own; the next verb starts without one.
    mRequest.body = std::string_view();
    return mResult.ok();
}

bool CurlWrapper::putFile(const std::string& path)
{
    mRequest.uploadFile = path;
    const bool sent = send("PUT");
    // Cleared so a later PUT sends its memory body.
    mRequest.uploadFile.clear();
    return sent;
}
