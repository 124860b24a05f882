#pragma once

#include "DurUDOr/Private/Source/VEDE/AppInfo.h"
#include "DurUDOr/Private/Source/VEDE/Document.h"
#include "DurUDOr/Private/Source/VEDE/Error.h"
#include "DurUDOr/Private/Source/VEDE/Version.h"
#include "DurUDOr/Private/Source/VEDE/WindowID.h"

#include <string>

namespace VEDE {

// What a hosted page may ask of the application. Answers go through the pointer argument when it is not null.
class IEditor {
public:
    virtual Error appName(std::string* name) = 0;
    virtual Error versionString(std::string* text) = 0;
    virtual Error version(Version* version) = 0;
    virtual Error appInfo(AppInfo* info) = 0;
    virtual Error currentDocument(Document* document) = 0;
    virtual Error postMessage(const std::string& message, std::string* reply) = 0;
    virtual Error currentWindow(WindowID* window) = 0;
    virtual Error isModal(WindowID window, bool* modal) = 0;
    virtual Error resize(WindowID window, int width, int height) = 0;
    virtual Error close(WindowID window) = 0;
    virtual Error endModal(WindowID window) = 0;

protected:
    ~IEditor() = default;
};

} // namespace VEDE
