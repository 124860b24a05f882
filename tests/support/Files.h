#pragma once

#include <string>

namespace testsupport {

// Permission bits of a file or folder; 0xFFFF when it cannot be read, which no real mode equals.
unsigned modeOf(const std::string& path);

// Replaces the file with exactly these bytes (a test's hand-made or broken file).
void writeRaw(const std::string& path, const std::string& bytes);

} // namespace testsupport
