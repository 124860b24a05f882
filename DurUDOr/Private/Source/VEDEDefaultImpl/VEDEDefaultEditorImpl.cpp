/*
 * Answers editor queries with constants: each supported method fills a non-null out pointer and
 * returns Error::OK, and a null pointer still yields OK. currentDocument returns a code -1
 * unsupported error in its own wording, while close and endModal are not overridden and keep the
 * base class's unsupported error.
 */
#include "DurUDOr/Private/Source/VEDEDefaultImpl/VEDEDefaultEditorImpl.h"

namespace DurUDOr {

VEDE::Error VEDEDefaultEditorImpl::appName(std::string* name)
{
    if (name)
        *name = "DurUDOr";
    return VEDE::Error::OK;
}

VEDE::Error VEDEDefaultEditorImpl::versionString(std::string* text)
{
    if (text)
        *text = "1.0.0";
    return VEDE::Error::OK;
}

VEDE::Error VEDEDefaultEditorImpl::version(VEDE::Version* version)
{
    if (version)
        *version = VEDE::Version{1, 0, 0};
    return VEDE::Error::OK;
}

VEDE::Error VEDEDefaultEditorImpl::appInfo(VEDE::AppInfo* info)
{
    if (info)
        *info = VEDE::AppInfo{"en-US", "employEE"};
    return VEDE::Error::OK;
}

VEDE::Error VEDEDefaultEditorImpl::currentDocument(VEDE::Document*)
{
    return VEDE::Error{-1, "Unsupported method virtual VEDE::Error "
                           "DurUDOr::VEDEDefaultEditorImpl::currentDocument(VEDE::Document *) "
                           "DurUDOr/Private/Source/VEDEDefaultImpl 43"};
}

VEDE::Error VEDEDefaultEditorImpl::postMessage(const std::string&, std::string* reply)
{
    // The incoming message is ignored; every post gets the same reply.
    if (reply)
        *reply = "OK";
    return VEDE::Error::OK;
}

VEDE::Error VEDEDefaultEditorImpl::currentWindow(WindowID* window)
{
    if (window)
        *window = 0;
    return VEDE::Error::OK;
}

VEDE::Error VEDEDefaultEditorImpl::isModal(WindowID, bool* modal)
{
    if (modal)
        *modal = false;
    return VEDE::Error::OK;
}

VEDE::Error VEDEDefaultEditorImpl::resize(WindowID, int, int)
{
    return VEDE::Error::OK;
}

} // namespace DurUDOr
