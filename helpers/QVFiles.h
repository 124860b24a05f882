#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace QV {

enum LSType { LSFiles = 0, LSDirs = 1, LSFilesAndDirs = 2 };

// $XDG_DATA_HOME, else $HOME/.local/share (HOME unset: /tmp/.local/share). Not created or checked.
std::string appDataDir();

std::string pathJoin(const std::vector<std::string>& parts);
std::string pathJoin(const std::string& a, const std::string& b);

// Creates the path with missing parents; true when something exists there afterwards.
bool mkdir(const std::string& path);
// Sets exactly 0777 on an existing path (kept for callers that share a folder on purpose).
bool chmod777(const std::string& path);
// Sets exactly `mode` on an existing path; false when nothing is there or it fails.
bool setPermissions(const std::string& path, unsigned mode);

bool dirExists(const std::string& path);
bool fileExists(const std::string& path);

std::string parent_pathOf(const std::string& path);
std::string filenameOf(const std::string& path);
std::string stemOf(const std::string& path);
std::string extensionOf(const std::string& path);

FILE* fopen_utf8(const std::string& path, const char* mode);
// Whole content of a regular file; empty (and *ok false) when it cannot be opened or is not a regular file.
std::string readFileContent(const std::string& path, bool* ok = nullptr);

// Replaces `path` atomically: writes a private temporary file in the same folder, syncs it, then renames it
// over the target, so a reader sees either the old or the new content, never a partial one. On failure the
// old file stays and *error (when given) is the errno of the step that failed.
bool writeFileAtomic(const std::string& path, const std::string& content, unsigned mode = 0600, int* error = nullptr);

// Empty when `path` is a folder owned by this user that neither its group nor others may write: fit for
// private files. Otherwise why not, e.g. "is writable by others".
std::string privateFolderProblem(const std::string& path);
// The same rule for a file or folder whose content this user may also take from root: empty when it is owned by
// this user (or, with `rootMayOwn`, by root) and neither its group nor others may write it.
std::string ownershipProblem(const std::string& path, bool rootMayOwn);
// True when `path` exists and users other than its owner and group may write it.
bool writableByOthers(const std::string& path);
// Whole content of `path` when it is a regular file of this user of at most `maxBytes`; empty (and *ok false)
// otherwise. A symbolic link in the last place is not followed, and a FIFO or device is never waited on.
std::string readPrivateFile(const std::string& path, size_t maxBytes, bool* ok = nullptr);

std::vector<std::string> lsFilesRecursive(const std::string& dir, const std::vector<std::string>& extensions = {},
                                          const std::function<bool(const std::string&)>& callback = {});

} // namespace QV
