/*
 * Declares a concrete base over IEditor that overrides each of its operations, so subclasses
 * inherit unsupported defaults for whatever they leave out.
 */
#pragma once

#include "DurUDOr/Private/Source/VEDE/IEditor.h"

namespace VEDE {

// Base for editor implementations: every operation the subclass does not override is unsupported.
class Editor : public IEditor {
public:
    // Public and virtual, unlike IEditor's protected destructor, so an editor can be deleted
    // through an Editor pointer.
    virtual ~Editor() = default;

    Error appName(std::string* name) override;
    Error versionString(std::string* text) override;
    Error version(Version* version) override;
    Error appInfo(AppInfo* info) override;
    Error currentDocument(Document* document) override;
    Error postMessage(const std::string& message, std::string* reply) override;
    Error currentWindow(WindowID* window) override;
    Error isModal(WindowID window, bool* modal) override;
    Error resize(WindowID window, int width, int height) override;
    Error close(WindowID window) override;
    Error endModal(WindowID window) override;
};

} // namespace VEDE
