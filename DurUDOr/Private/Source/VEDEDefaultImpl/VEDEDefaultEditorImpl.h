/*
 * Declares an editor with fixed answers for name, version, app info, messages, window, modality
 * and resize; close and endModal, not declared here, fall back to VEDE::Editor's unsupported
 * defaults.
 */
#pragma once

#include "DurUDOr/Private/Source/VEDE/Editor.h"

namespace DurUDOr {

// Fixed answers for pages hosted without an editor of their own.
class VEDEDefaultEditorImpl : public VEDE::Editor {
public:
    VEDE::Error appName(std::string* name) override;
    VEDE::Error versionString(std::string* text) override;
    VEDE::Error version(VEDE::Version* version) override;
    VEDE::Error appInfo(VEDE::AppInfo* info) override;
    VEDE::Error currentDocument(VEDE::Document* document) override;
    VEDE::Error postMessage(const std::string& message, std::string* reply) override;
    VEDE::Error currentWindow(WindowID* window) override;
    VEDE::Error isModal(WindowID window, bool* modal) override;
    VEDE::Error resize(WindowID window, int width, int height) override;
};

} // namespace DurUDOr
