#pragma once

#include "DurUDOr/Asset.h"

#include <functional>
#include <string>
#include <vector>

// Turns a hosted page's selection messages into assets.
class OrraPostMessageHandler {
public:
    using SelectionCallback = std::function<void(const std::vector<Asset>&)>;

    void setOnSetSelectionCallback(SelectionCallback callback);

    // Handles one wrapped post-message; *reply becomes empty once the text parsed and was understood.
    void process(const std::string& message, std::string* reply);

private:
    SelectionCallback onSetSelection;
};
