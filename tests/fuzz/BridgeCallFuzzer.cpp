/*
 * Feeds arbitrary bytes to the call handler as a page request: first with no editor, where any
 * non-empty reply must be one line starting with the resolvePromise call and ending in ';', then
 * with a plain editor.
 */
#include "DurUDOr/MetaCallHandler.h"
#include "DurUDOr/Private/Source/VEDE/Editor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string request(reinterpret_cast<const char*>(data), size);
    static const std::string kPrefix = "window.__kivo_callwrapper__.resolvePromise('";

    DurUDOr::MetaCallHandler handler;
    // An empty reply is not checked, so a request that gets no answer passes.
    std::string reply;
    handler.Call(request, &reply);
    // A reply is one statement on one line, whatever the page sent.
    if (!reply.empty() && (reply.compare(0, kPrefix.size(), kPrefix) != 0 || reply.find('\n') != std::string::npos ||
                           reply.back() != ';'))
        std::abort();

    VEDE::Editor plain;
    handler.setEditorImpl(&plain);
    handler.Call(request, &reply);
    // Passing a null reply pointer must not crash; nothing else is checked after the editor is
    // set.
    handler.Call(request, nullptr);
    return 0;
}
