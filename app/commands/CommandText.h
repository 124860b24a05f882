#pragma once

#include "cloudapi/RepoRecords.h"

#include <optional>
#include <string>

// The commands' texts and the checks of the names and paths they send, free of widgets so that their tests run in
// every tree, the sanitizer one included.
namespace CommandText {

// A remote name or relative path that stays where it is put: not empty, and no part is empty, "." or ".."
// either as typed or once percent-escapes are decoded.
bool isContainedRemoteName(const std::string& name);

// `file` relative to the folder `base` (generic separators) when it lies below it and every part is a contained
// remote name; nothing otherwise.
std::optional<std::string> containedRelativePath(const std::string& base, const std::string& file);

// "a.pdf" -> "a_copy.pdf".
std::string copyName(const std::string& name);

// "/sites/X" of an asset browser page URL holding "/sites/X/appconnector/"; empty when either marker is missing.
std::string sitePathOf(const std::string& url);

// "https://orra." + domain + sitePath + "/appconnector/save".
std::string browserURL(const std::string& domain, const std::string& sitePath);

// A JSON answer re-printed with 4-blank indentation; any other text unchanged.
std::string answerText(const std::string& body);

// The About box's notices: "TextInSoftware.txt", the "Dependencies" banner, then "dependencies.txt", read from
// `folder`; a missing file adds nothing.
std::string noticeText(const std::string& folder);

} // namespace CommandText
