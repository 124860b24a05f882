#pragma once

#include <optional>
#include <string>

class CommandContext;

// "Upload Files" and "Upload Folder": local files into the selected folder of the repository.
namespace NodeUpload {

void uploadFiles(const CommandContext& context);
void uploadFolder(const CommandContext& context);

// The path of `file` relative to `base` ("/"-separated), or nothing when `file` does not lie below `base` or the
// relative path would leave the folder it is uploaded into (".." or "." parts, also percent-encoded ones).
std::optional<std::string> containedRelativePath(const std::string& base, const std::string& file);

} // namespace NodeUpload
