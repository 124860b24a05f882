/*
 * Gives every editor operation a default that ignores its arguments and returns code -1 with a
 * fixed "Unsupported method" message, so a subclass overrides only what it supports. The pointer
 * arguments are never written, leaving callers' outputs as they were.
 */
#include "DurUDOr/Private/Source/VEDE/Editor.h"

namespace VEDE {

namespace {

// Pages compare these texts, so they stay fixed whatever the build's own function names look like.
Error unsupported(const char* signature, int line)
{
    // The message joins the prefix, the signature, the path and the number passed, as in
    // "Unsupported method virtual VEDE::Error VEDE::Editor::close(WindowID)
    // DurUDOr/Private/Source/VEDE 56"; code -1 keeps it unequal to Error::OK.
    return Error{-1, std::string("Unsupported method ") + signature + " DurUDOr/Private/Source/VEDE " +
                         std::to_string(line)};
}

} // namespace

Error Editor::appName(std::string*)
{
    return unsupported("virtual VEDE::Error VEDE::Editor::appName(std::string *)", 11);
}

Error Editor::versionString(std::string*)
{
    return unsupported("virtual VEDE::Error VEDE::Editor::versionString(std::string *)", 16);
}

Error Editor::version(Version*)
{
    return unsupported("virtual VEDE::Error VEDE::Editor::version(VEDE::Version *)", 21);
}

Error Editor::appInfo(AppInfo*)
{
    return unsupported("virtual VEDE::Error VEDE::Editor::appInfo(VEDE::AppInfo *)", 26);
}

Error Editor::currentDocument(Document*)
{
    return unsupported("virtual VEDE::Error VEDE::Editor::currentDocument(VEDE::Document *)", 31);
}

Error Editor::postMessage(const std::string&, std::string*)
{
    return unsupported("virtual VEDE::Error VEDE::Editor::postMessage(const std::string &, std::string *)", 36);
}

Error Editor::currentWindow(WindowID*)
{
    return unsupported("virtual VEDE::Error VEDE::Editor::currentWindow(WindowID *)", 41);
}

Error Editor::isModal(WindowID, bool*)
{
    return unsupported("virtual VEDE::Error VEDE::Editor::isModal(WindowID, bool *)", 46);
}

Error Editor::resize(WindowID, int, int)
{
    return unsupported("virtual VEDE::Error VEDE::Editor::resize(WindowID, int, int)", 51);
}

Error Editor::close(WindowID)
{
    return unsupported("virtual VEDE::Error VEDE::Editor::close(WindowID)", 56);
}

Error Editor::endModal(WindowID)
{
    return unsupported("virtual VEDE::Error VEDE::Editor::endModal(WindowID)", 61);
}

} // namespace VEDE
