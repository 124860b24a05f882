/*
 * Small POSIX file helpers for the XDG data folder, path joining and splitting, existence and
 * permission checks, whole-file reads, atomic writes and recursive listing. Reads check the opened
 * file with fstat, so folders are refused. The private read also refuses symlinks and files above
 * a size limit. The ownership helpers return a short phrase to follow a file name, empty when
 * nothing is wrong. No function keeps state between calls.
 */
#include "helpers/QVFiles.h"

#include "helpers/QVStrings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace QV {

std::string appDataDir()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Relative values are invalid per the XDG base-directory rules and are ignored.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    // Without HOME the result is /tmp/.local/share.
    return pathJoin({home ? home : "/tmp", ".local", "share"});
}

std::string pathJoin(const std::vector<std::string>& parts)
{
    // Leading empty parts are skipped and '/' is added only when missing, so {"/home/u", ".local",
    // "share"} gives /home/u/.local/share and a later empty part leaves a trailing '/'.
    std::string out;
    bool started = false;
    for (const auto& part : parts) {
        if (!started) {
            if (part.empty())
                continue;
            out = part;
            started = true;
            continue;
        }
        if (out.empty() || out.back() != '/')
            out += '/';
        out += part;
    }
    return out;
}

std::string pathJoin(const std::string& a, const std::string& b)
{
    return pathJoin(std::vector<std::string>{a, b});
}

bool mkdir(const std::string& path)
{
    try {
        fs::path p(path);
        if (!fs::exists(p)) {
            std::error_code ec;
            // The error code is ignored; success is judged by whether the path exists afterwards.
            fs::create_directories(p, ec);
        }
        return fs::exists(p);
    } catch (const fs::filesystem_error& e) {
        // Reached when exists throws on a failed status check; the message goes to standard
        // output.
        std::cout << "std::filesystem::filesystem_error: " << e.what() << std::endl;
        return false;
    }
}

bool setPermissions(const std::string& path, unsigned mode)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    // All twelve mode bits, setuid, setgid and sticky included, must match for chmod to be
    // skipped.
    if ((st.st_mode & 07777) == mode)
        return true;
    return ::chmod(path.c_str(), mode) == 0;
}

bool chmod777(const std::string& path)
{
    return setPermissions(path, 0777);
}

bool dirExists(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec);
}

bool fileExists(const std::string& path)
{
    std::error_code ec;
    const auto status = fs::status(fs::path(path), ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

std::string parent_pathOf(const std::string& path)
{
    return fs::path(path).parent_path().string();
}

std::string filenameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

// a/b.tar.gz has stem b.tar and extension .gz, dot included.
std::string stemOf(const std::string& path)
{
    return fs::path(path).stem().string();
}

std::string extensionOf(const std::string& path)
{
    return fs::path(path).extension().string();
}

FILE* fopen_utf8(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

std::string readFileContent(const std::string& path, bool* ok)
{
    if (ok)
        *ok = false;
    FILE* f = fopen_utf8(path, "rb");
    if (!f)
        return {};
    std::string content;
    // A folder opens fine on Linux but cannot be read; measure via fstat instead of trusting fseek.
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return {};
    }
    // If seeking fails the file still counts as read, with empty content; a short fread shrinks
    // the string to what arrived.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        std::rewind(f);
        if (size > 0) {
            content.resize(static_cast<size_t>(size));
            content.resize(std::fread(content.data(), 1, content.size(), f));
        }
    }
    std::fclose(f);
    if (ok)
        *ok = true;
    return content;
}

bool writeFileAtomic(const std::string& path, const std::string& content, unsigned mode, int* error)
{
    int failure = 0;
    // Keeps the first errno seen (EIO when errno is zero), so later failing steps cannot overwrite
    // the first cause.
    auto check = [&failure](bool ok) {
        if (!ok && !failure)
            failure = errno ? errno : EIO;
        return ok;
    };
    // The temporary file sits beside the target, so rename stays on one file system and replaces
    // the target in one step.
    std::string tmpl = path + ".XXXXXX";
    errno = 0;
    const int fd = ::mkstemp(tmpl.data());
    if (!check(fd >= 0)) {
        if (error)
            *error = failure;
        return false;
    }
    // The mode is set before any content is written.
    bool good = check(::fchmod(fd, mode) == 0);
    size_t written = 0;
    while (good && written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            good = check(false);
            break;
        }
        written += static_cast<size_t>(n);
    }
    // fsync before rename, so the new name never points at unwritten data; close runs even after a
    // failure; on any failure the temporary file is unlinked and the target is left as it was.
    good = good && check(::fsync(fd) == 0);
    good = check(::close(fd) == 0) && good;
    if (good && check(::rename(tmpl.c_str(), path.c_str()) == 0))
        return true;
    ::unlink(tmpl.c_str());
    if (error)
        *error = failure;
    return false;
}

namespace {

std::string ownershipProblem(const struct stat& st, bool rootMayOwn)
{
    // Root ownership is accepted only when the caller allows it; a group or world write bit fails
    // either way.
    if (st.st_uid != ::geteuid() && !(rootMayOwn && st.st_uid == 0))
        return "is owned by another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "is writable by other users";
    return {};
}

} // namespace

std::string privateFolderProblem(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "is not a folder";
    return ownershipProblem(st, false);
}

std::string ownershipProblem(const std::string& path, bool rootMayOwn)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "cannot be examined";
    return ownershipProblem(st, rootMayOwn);
}

bool writableByOthers(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWOTH);
}

std::string readPrivateFile(const std::string& path, size_t maxBytes, bool* ok)
{
    if (ok)
        *ok = false;
    // O_NOFOLLOW refuses a symlink, O_NONBLOCK keeps a FIFO from blocking the open, and fstat then
    // demands a regular file owned by the effective user within maxBytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string content;
    struct stat st {};
    bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                static_cast<unsigned long long>(st.st_size) <= maxBytes;
    if (good) {
        content.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::read(fd, &content[done], content.size() - done);
            // End of file or an error stops early; the string is cut to the bytes read and still
            // reported as success.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        content.resize(done);
    }
    ::close(fd);
    if (!good)
        return {};
    if (ok)
        *ok = true;
    return content;
}

std::vector<std::string> lsFilesRecursive(const std::string& dir, const std::vector<std::string>& extensions,
                                          const std::function<bool(const std::string&)>& callback)
{
    std::vector<std::string> result;
    try {
        const auto options = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(fs::path(dir), options), end; it != end; ++it) {
            std::error_code ec;
            if (!it->is_regular_file(ec))
                continue;
            const std::string path = it->path().string();
            if (!extensions.empty()) {
                // Extensions include the dot and compare ignoring case, so ".json" matches A.JSON.
                const std::string ext = extensionOf(path);
                bool match = false;
                for (const auto& e : extensions)
                    match = match || iequals(ext, e);
                if (!match)
                    continue;
            }
            result.push_back(path);
            // The path that makes the callback return false stays in the result.
            if (callback && !callback(path))
                break;
        }
    } catch (const fs::filesystem_error& e) {
        // An error mid-walk ends it; the paths found so far are returned.
        std::cout << "std::filesystem::filesystem_error: " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cout << "std::exception: " << e.what() << std::endl;
    }
    return result;
}

} // namespace QV
