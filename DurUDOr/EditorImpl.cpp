/*
 * Answers the editor calls of a web dialog's page. It reports a fixed application name and
 * version, forwards messages to the dialog's post-message handler, and applies modality, size and
 * closing to the one dialog given at construction. Every method returns OK.
 */
#include "DurUDOr/EditorImpl.h"

#include "DurUDOr/OrraPostMessageHandler.h"
#include "DurUDOr/WebDialog.h"

EditorImpl::EditorImpl(WebDialog* owner) : dialog(owner) {}

VEDE::Error EditorImpl::appName(std::string* name)
{
    if (name)
        *name = "kivoSSO.app";
    return VEDE::Error::OK;
}

VEDE::Error EditorImpl::versionString(std::string* text)
{
    if (text)
        *text = "1.1.0";
    return VEDE::Error::OK;
}

VEDE::Error EditorImpl::version(VEDE::Version* version)
{
    if (version)
        *version = VEDE::Version{1, 1, 0};
    return VEDE::Error::OK;
}

VEDE::Error EditorImpl::postMessage(const std::string& message, std::string* reply)
{
    // A dialog without a post-message handler leaves the reply untouched and still reports OK.
    if (auto handler = dialog->postMessageHandler)
        handler->process(message, reply);
    return VEDE::Error::OK;
}

VEDE::Error EditorImpl::isModal(WindowID, bool* modal)
{
    // Window and application modality both count as modal; only Qt::NonModal does not.
    if (modal)
        *modal = dialog->windowModality() != Qt::NonModal;
    return VEDE::Error::OK;
}

VEDE::Error EditorImpl::resize(WindowID, int width, int height)
{
    dialog->resize(width, height);
    return VEDE::Error::OK;
}

VEDE::Error EditorImpl::close(WindowID)
{
    // The window ID is ignored here, as in isModal and resize, and closing accepts the dialog
    // rather than rejecting it.
    dialog->accept();
    return VEDE::Error::OK;
}
