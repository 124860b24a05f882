#pragma once

namespace testsupport {

// A loopback TCP port where every connection is refused: bound but never listening. The socket is held for the
// object's life, so no other program can take the port between finding it and using it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return mPort; }

private:
    int mFd = -1;
    int mPort = 0;
};

} // namespace testsupport
