#pragma once

#include <string>

class CommandContext;

// "Upload Files" and "Upload Folder": local files into the selected folder of the repository.
namespace NodeUpload {

void uploadFiles(const CommandContext& context);
void uploadFolder(const CommandContext& context);

} // namespace NodeUpload
