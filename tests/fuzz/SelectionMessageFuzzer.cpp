#include "DurUDOr/OrraPostMessageHandler.h"
#include "DurUDOr/PageMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string message(reinterpret_cast<const char*>(data), size);
    OrraPostMessageHandler handler;
    size_t total = 0;
    handler.setOnSetSelectionCallback([&](const std::vector<Asset>& assets) {
        for (const Asset& asset : assets)
            total += asset.id.size() + asset.path.size();
    });
    std::string reply = "x";
    handler.process(message, &reply);
    handler.process(message, nullptr);
    // Also as the wrapped message the web widget builds around any page object.
    handler.process(R"({"__application":"zovazized_appconnector","message":)" + message + "}", &reply);
    // The web view lays a page object's compact JSON out before it gets here; whatever the text, within the limit.
    const size_t limit = size * 4 + 64;
    if (const auto laidOut = DurUDOr::IndentCompactJson(message, limit)) {
        if (laidOut->size() > limit)
            __builtin_trap();
        OrraPostMessageHandler().process(*laidOut, &reply);
    }
    return total > size * 2 + 2 ? 1 : 0;
}
