#pragma once

#include "app/HomeWindow.h"
#include "app/ToastMessage.h"
#include "cloudapi/APIRet.h"

#include <string>

// Shows a failed call as "<status>, response body: <body>" in a toast and a console line. GUI thread only;
// does nothing before the home window exists.
void showErrorText(const std::string& text);

template <typename T>
void showError(const KivoCloudAPI::APIRet<T>& result)
{
    showErrorText(KivoCloudAPI::ToErrorMessage(result));
}
