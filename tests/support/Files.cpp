/*
 * Test helpers that read a path's permission bits and overwrite a file with raw bytes.
 */
#include "tests/support/Files.h"

#include <sys/stat.h>

#include <fstream>

namespace testsupport {

unsigned modeOf(const std::string& path)
{
    struct stat st {};
    // Masking with 07777 drops the file-type bits from st_mode.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
}

void writeRaw(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace testsupport
