#pragma once

#include <httplib.h>

#include <openssl/ssl.h>

#include <cstdint>
#include <string>

namespace devcloud {

// What a handler may know about the connection its request came on.
struct ConnectionInfo {
    int fd = -1;
    // 1 for the first connection the server accepted, 2 for the next ...: tells kept connections from new ones.
    uint64_t serial = 0;
    std::string peerAddress;
    // The request line and header lines exactly as received (CRLF included).
    std::string rawHead;
    // Set by a handler that answered without reading the whole body: the connection is closed afterwards.
    bool closeAfterResponse = false;
};

// An httplib server that terminates TLS itself, so that every request's head is seen byte for byte
// (httplib's own header map loses the order). Listens like httplib::Server.
class TlsHttpServer : public httplib::Server {
public:
    TlsHttpServer(const std::string& certFile, const std::string& keyFile);
    ~TlsHttpServer() override;
    TlsHttpServer(const TlsHttpServer&) = delete;
    TlsHttpServer& operator=(const TlsHttpServer&) = delete;

    // The connection of the request being handled on this thread, or null outside a handler.
    static ConnectionInfo* currentConnection();

    // Ends the current connection at once: no answer is sent for this request.
    static void dropCurrentConnection();

    // Stops listening and closes every kept connection that waits for its next request, as servers do when they
    // shut down; requests already sent are still answered.
    void stopServing();

private:
    bool process_and_close_socket(socket_t sock) override;

    SSL_CTX* mCtx = nullptr;
    // Readable once stopServing() has been called: wakes every connection waiting for a next request.
    int mStopFd = -1;
};

} // namespace devcloud
