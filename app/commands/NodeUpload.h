#pragma once

#include <string>

class CommandContext;
class QWidget;

// "Upload Files" and "Upload Folder": local files into the selected folder of the repository.
namespace NodeUpload {

// The file dialogs go over `parent`.
void uploadFiles(const CommandContext& context, QWidget* parent);
void uploadFolder(const CommandContext& context, QWidget* parent);

} // namespace NodeUpload
