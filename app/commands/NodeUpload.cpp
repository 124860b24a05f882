#include "app/commands/NodeUpload.h"

#include "app/ConsoleMarkup.h"
#include "app/commands/CommandContext.h"
#include "app/commands/CommandSupport.h"
#include "app/commands/CommandText.h"
#include "cloudapi/FS.h"
#include "cloudapi/Factory.h"
#include "helpers/QVFiles.h"
#include "http/TransferControl.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <set>

namespace NodeUpload {

namespace {

struct Target {
    std::shared_ptr<KivoCloudAPI::Factory> factory;
    std::string folderPath; // the selected node's path, empty when it could not be read
    std::string nodeType;
    // Set once the user cancelled a request (or the window closed): the whole upload ends there.
    mutable bool stopped = false;
};

// One request of the upload through the command runner, noting whether it was cancelled.
template <typename Call>
auto step(const CommandContext& context, const Target& target, Call&& call)
{
    return context.waitFor([&] {
        auto result = call();
        const TransferControl* control = TransferControl::current();
        if (control && control->cancelled())
            target.stopped = true;
        return result;
    });
}

// No factory when the selection's domain is refused; nothing is uploaded then.
Target askTarget(const CommandContext& context)
{
    Target target;
    target.factory = Commands::nodeFactory(context);
    if (!target.factory)
        return target;
    const auto info = step(context, target, [&, id = Commands::selectedNodeID(context)] {
        return target.factory->Repo()->GetNodeInfo(id);
    });
    if (target.stopped) {
        context.showError(info);
        return target;
    }
    if (info.ok() && !info.exception)
        target.folderPath = info.value.path;
    // Cancel keeps the default type and the upload goes on.
    target.nodeType =
        context.ask("Specify Node Type", "Node Type (leave empty for Document):", "Document").value_or("Document");
    return target;
}

// Creates the node, or finds it already there (409), and sends the file's content. True when the content arrived.
bool upload(const CommandContext& context, const Target& target, const std::string& createPath,
            const std::string& localFile)
{
    const auto repo = target.factory->Repo();
    const auto created = step(context, target, [&] { return repo->CreateNode(createPath, target.nodeType); });
    std::string uploadTarget;
    if (created.httpCode == 409) {
        uploadTarget = createPath;
    } else if (created.ok() && !created.exception) {
        uploadTarget = created.value.id;
    } else {
        context.showError(created);
        return false;
    }
    // The busy line shows the bytes sent; Cancel stops the transfer, the file is reported as failed and the upload
    // ends.
    const auto sent = step(context, target, [&] { return repo->UploadContent(uploadTarget, localFile); });
    if (!sent.ok() || sent.exception) {
        context.showError(sent);
        return false;
    }
    return true;
}

// A remote folder is made once per upload; folders found to exist already are asked about again next time.
void ensureFolder(const CommandContext& context, const Target& target, const KivoCloudAPI::FS& fs,
                  std::set<std::string>& known, const std::string& folder)
{
    if (known.count(folder) || step(context, target, [&] { return fs.pathExists(folder); }) || target.stopped)
        return;
    if (step(context, target, [&] { return fs.mkdir(folder); }))
        known.insert(folder);
}

} // namespace

void uploadFiles(const CommandContext& context, QWidget* parent)
{
    const QStringList files = QFileDialog::getOpenFileNames(parent, "Select one or more files to open");
    if (files.isEmpty())
        return;
    const Target target = askTarget(context);
    if (!target.factory || target.stopped)
        return;

    std::string message = "Uploading Files:";
    for (const QString& entry : files) {
        const std::string file = entry.toStdString();
        const std::string name = QV::filenameOf(file);
        if (!CommandText::isContainedRemoteName(name) || name.find('/') != std::string::npos) {
            context.report("Skipped, not a valid node name: " + file);
            continue;
        }
        // The folder's path comes unescaped from the service, which takes escaped paths.
        const std::string remotePath = KivoCloudAPI::EscapedPath(target.folderPath) + "/" +
                                       KivoCloudAPI::EscapedPath(name);
        if (upload(context, target, remotePath, file))
            message += "\n\t" + file + " -> " + remotePath;
        if (target.stopped)
            break;
    }
    context.console(consoleText(message));
}

void uploadFolder(const CommandContext& context, QWidget* parent)
{
    const std::string folder = QFileDialog::getExistingDirectory(parent, "Select Directory").toStdString();
    if (folder.empty())
        return;
    const Target target = askTarget(context);
    if (!target.factory || target.stopped)
        return;

    std::string message = "Uploading Files:";
    const KivoCloudAPI::FS fs(target.factory);
    std::set<std::string> knownFolders;
    const std::string localFolder = std::filesystem::path(folder).lexically_normal().generic_string();
    const std::string trimmed = localFolder.size() > 1 && localFolder.back() == '/'
                                    ? localFolder.substr(0, localFolder.size() - 1)
                                    : localFolder;
    const std::string localParent = QV::parent_pathOf(trimmed);
    const std::string folderName = QV::filenameOf(trimmed);
    if (!CommandText::isContainedRemoteName(folderName) || folderName.find('/') != std::string::npos) {
        context.report("Not a valid folder name to upload: " + folder);
        return;
    }
    ensureFolder(context, target, fs, knownFolders, target.folderPath + "/" + folderName);

    for (const std::string& file : QV::lsFilesRecursive(trimmed)) {
        if (target.stopped)
            break;
        const std::optional<std::string> relative = CommandText::containedRelativePath(localParent, file);
        if (!relative) {
            context.report("Skipped, it would land outside the chosen folder: " + file);
            continue;
        }
        const std::string remoteFile = target.folderPath + "/" + *relative;
        const std::string remoteParent = QV::parent_pathOf(remoteFile);
        std::printf("ensure parent: %s\nupload file: %s\n", remoteParent.c_str(), remoteFile.c_str());
        std::fflush(stdout);
        ensureFolder(context, target, fs, knownFolders, remoteParent);
        if (target.stopped)
            break;
        // The escaped form is what the service takes, also as the address of an existing node.
        if (upload(context, target, KivoCloudAPI::FS::NodeReference(remoteFile), file))
            message += "\n\t" + file + " -> " + remoteFile;
    }
    context.console(consoleText(message));
}

} // namespace NodeUpload
