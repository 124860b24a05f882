/*
 * Parses the command line into DevcloudOptions and blocks the stop signals. It then builds and
 * binds the server and prints the discovery lines ending with "ready". The server runs on the main
 * thread while a waiter thread takes SIGINT, SIGTERM or SIGHUP with sigwait and calls stop. The
 * exit code is 0 after a normal stop or help, 2 for bad usage, and 1 when an exception ends the
 * run.
 */
#include "tools/devcloud/DevcloudServer.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

void usage()
{
    std::cout
        << "usage: kivo-devcloud [--port N] [--domains a,b] [--seed FILE] [--data DIR] [--verbose]\n"
           "Local HTTPS stand-in of the cloud platform on 127.0.0.1.\n"
           "  --port N      port to listen on (0, the default: any free port)\n"
           "  --domains a,b also serve the domains a.localhost:N and b.localhost:N, each with its own data\n"
           "  --seed FILE   users, organizations and nodes to start with (default: seed.json)\n"
           "  --data DIR    keep certificates and state in DIR across runs (default: a temporary folder)\n"
           "  --verbose     print every request on standard error\n"
           "Prints \"domain <domain>\" per domain, \"ca <file>\", \"control <host> <secret>\", \"data <folder>\"\n"
           "and \"ready\". Control requests carry \"Authorization: Bearer <secret>\"; the secret is also in\n"
           "<folder>/control-secret (mode 0600) and changes at every start.\n";
}

} // namespace

int main(int argc, char** argv)
{
    devcloud::DevcloudOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The lambda takes the option's value by advancing i past it. A missing value ends the
        // process at once with code 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "kivo-devcloud: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port") {
            try {
                // stoi accepts leading digits, so "80x" becomes 80. Non-numeric or out-of-range
                // text throws and gives exit code 2.
                options.port = std::stoi(value());
            } catch (...) {
                std::cerr << "kivo-devcloud: bad port\n";
                return 2;
            }
        } else if (arg == "--domains") {
            std::string list = value();
            size_t pos = 0;
            // Empty pieces are skipped. For "a,,b," the loop yields "a" and "b", and the trailing
            // comma leaves pos equal to the size, giving one empty piece and then the break.
            while (pos <= list.size()) {
                size_t comma = list.find(',', pos);
                std::string name = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                if (!name.empty())
                    options.domainNames.push_back(name);
                if (comma == std::string::npos)
                    break;
                pos = comma + 1;
            }
        } else if (arg == "--seed") {
            options.seedFile = value();
        } else if (arg == "--data") {
            options.dataDir = value();
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::cerr << "kivo-devcloud: unknown option " << arg << "\n";
            usage();
            return 2;
        }
    }

    // Signals are taken by one thread so that stopping the server happens outside a signal handler.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Threads started after this inherit the mask, so these signals stay pending for the waiter's
    // sigwait instead of interrupting any thread.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        devcloud::DevcloudServer server(options);
        server.bind();
        for (const auto& domain : server.domains())
            std::cout << "domain " << domain << "\n";
        std::cout << "ca " << server.tls().caCert << "\n";
        std::cout << "control control.localhost:" << server.port() << " " << server.controlSecret() << "\n";
        std::cout << "data " << server.dataDir() << "\n";
        // std::endl flushes, so a process reading standard output sees every line up to "ready" at
        // once.
        std::cout << "ready" << std::endl;

        // The signal set is captured by copy; the server is captured by reference and outlives the
        // thread because of the join below.
        std::thread waiter([&server, stopSignals] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            server.stop();
        });
        server.run();
        // Wake the waiter if the server ended by itself.
        pthread_kill(waiter.native_handle(), SIGTERM);
        // The join must happen before the std::thread is destroyed, or the program terminates.
        waiter.join();
    } catch (const std::exception& e) {
        std::cerr << "kivo-devcloud: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
