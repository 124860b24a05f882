#include "tools/devcloud/StorageService.h"

#include "tools/devcloud/TlsHttpServer.h"

#include <cstdio>

namespace devcloud {

bool StorageService::handle(ServiceCall& call)
{
    std::string id;
    if (call.req.method != "PUT" || !call.pathStartsWith("/upload/", id) || id.empty())
        return false;

    std::string file = call.state.write([&](PlatformData& data) {
        Upload* upload = data.uploads.find(id);
        return upload ? call.state.blobDir() + "/" + upload->file : std::string();
    });
    // An unknown id answers 404 and closes the connection, since the unread body would otherwise
    // be parsed as the next request.
    if (file.empty()) {
        call.error(404, "not_found", "unknown or finished upload " + id);
        call.closeAfter();
        return true;
    }

    std::string part = file + ".part";
    FILE* out = std::fopen(part.c_str(), "wb");
    if (!out) {
        call.error(500, "storage_error", "cannot write the upload");
        return true;
    }
    uint64_t length = 0;
    bool writeOk = true;
    bool readOk = true;
    // With a content reader the body arrives in chunks and goes straight to the file; returning
    // false from the chunk callback stops the read at the first short write.
    if (call.reader) {
        readOk = (*call.reader)([&](const char* data, size_t len) {
            if (std::fwrite(data, 1, len, out) != len) {
                writeOk = false;
                return false;
            }
            length += len;
            return true;
        });
    } else {
        writeOk = std::fwrite(call.req.body.data(), 1, call.req.body.size(), out) == call.req.body.size();
        length = call.req.body.size();
    }
    // fclose is checked too, since buffered data may only fail to reach the disk when the stream
    // is flushed.
    writeOk = std::fclose(out) == 0 && writeOk;
    call.streamedLength = length;
    // A failed read means the body ended early (400), and a failed write is a storage error (500);
    // in both cases the partial file is removed and the connection is closed.
    if (!readOk || !writeOk) {
        std::remove(part.c_str());
        call.error(writeOk ? 400 : 500, writeOk ? "bad_request" : "storage_error",
                   writeOk ? "the upload body ended early" : "cannot write the upload");
        call.closeAfter();
        return true;
    }
    // Writing to ".part" and then renaming keeps a half-written body from ever appearing under the
    // final name.
    if (std::rename(part.c_str(), file.c_str()) != 0) {
        std::remove(part.c_str());
        call.error(500, "storage_error", "cannot store the upload");
        return true;
    }
    bool known = call.state.write([&](PlatformData& data) {
        Upload* upload = data.uploads.find(id);
        if (!upload)
            return false;
        upload->received = true;
        upload->length = length;
        return true;
    });
    if (!known) {
        call.error(404, "not_found", "the upload was cancelled");
        return true;
    }
    call.res.set_header("ETag", "\"" + id + "\"");
    call.json(200, {{"length", length}});
    return true;
}

} // namespace devcloud
