/*
 * Binds a loopback TCP socket without ever listening, so connections to its port are refused; the
 * destructor closes the socket and frees the port.
 */
#include "tests/support/RefusingPort.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

RefusingPort::RefusingPort()
{
    mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 in the zeroed address lets bind pick a free port, and getsockname reads the chosen
    // one back.
    if (mFd < 0 || ::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (mFd >= 0)
            ::close(mFd);
        throw std::runtime_error("no loopback port to hold");
    }
    mPort = ntohs(a.sin_port);
}

RefusingPort::~RefusingPort()
{
    ::close(mFd);
}

} // namespace testsupport
