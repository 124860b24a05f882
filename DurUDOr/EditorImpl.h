/*
 * Declares the VEDE::Editor implementation a WebDialog uses to answer its page's editor calls.
 * Every method writes its result through the out-pointer it is given and returns OK.
 */
#pragma once

#include "DurUDOr/Private/Source/VEDE/Editor.h"

class WebDialog;

// The web dialog's answers to its page's editor calls.
class EditorImpl : public VEDE::Editor {
public:
    explicit EditorImpl(WebDialog* dialog);

    VEDE::Error appName(std::string* name) override;
    VEDE::Error versionString(std::string* text) override;
    VEDE::Error version(VEDE::Version* version) override;
    VEDE::Error postMessage(const std::string& message, std::string* reply) override;
    VEDE::Error isModal(WindowID window, bool* modal) override;
    VEDE::Error resize(WindowID window, int width, int height) override;
    VEDE::Error close(WindowID window) override;

private:
    // Not owned. It is dereferenced by every call except those for the name and version, so the
    // dialog must outlive this object.
    WebDialog* dialog;
};
