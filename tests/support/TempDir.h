#pragma once

#include "tests/support/ScopedEnv.h"

#include <string>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string mPath;
};

// A fresh XDG_DATA_HOME for the object's lifetime; the earlier value comes back, then the folder goes.
class TempDataHome {
public:
    TempDataHome() : mEnv("XDG_DATA_HOME", mDir.path()) {}
    const std::string& path() const { return mDir.path(); }

private:
    TempDir mDir;
    ScopedEnv mEnv;
};

} // namespace testsupport
