/*
 * Keeps one process-wide message function, which showMessage forwards text to while it is set.
 */
#include "app/MessageFunction.h"

#include <utility>

namespace {
MessageFunction sMessageFunc;
}

void setMessageFunction(MessageFunction function)
{
    sMessageFunc = std::move(function);
}

void showMessage(const std::string& text)
{
    if (sMessageFunc)
        sMessageFunc(text);
}
