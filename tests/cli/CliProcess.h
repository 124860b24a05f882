/*
 * Starts a program as a child process with a chosen argument list and environment, then collects
 * what it writes to standard output and error. cleanEnvironment copies the test process's
 * environment minus a fixed set of variables, and ExecArgs turns arguments and environment into
 * the null-terminated char* arrays that posix_spawnp takes. Process spawns the child with pipes on
 * descriptors 0, 1 and 2; any given input is written to standard input at once and the pipe is
 * then closed, so the child sees end of input. readUntil polls both output pipes and appends into
 * one Result until a predicate holds, both pipes close, or a deadline passes. finish drains, kills
 * a child that is still writing, and reaps it; run does spawn and finish in one call.
 */
#pragma once

// Runs `kivo` (or any program) as a real child process with a controlled environment and collects its output.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace clitest {

// The test process's environment without anything that changes where requests go or how they look.
inline std::map<std::string, std::string> cleanEnvironment()
{
    // Names are compared exactly and case-sensitively, which is why some proxy variables are
    // listed in both spellings.
    static const std::vector<std::string> dropped{"CURL_CA_BUNDLE", "SSL_CERT_FILE",  "SSL_CERT_DIR", "http_proxy",
                                                  "https_proxy",    "HTTPS_PROXY",    "all_proxy",    "ALL_PROXY",
                                                  "no_proxy",       "NO_PROXY",       "NO_COLOR",     "KIVO_SSO_APP",
                                                  "XDG_DATA_HOME",  "CLICOLOR_FORCE", "KIVO_DOMAIN",  "KIVO_DEBUG",
                                                  "KIVO_TOKEN"};
    std::map<std::string, std::string> env;
    // environ ends with a null pointer.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        // Entries without '=' are skipped rather than kept with an empty value.
        if (eq == std::string::npos)
            continue;
        // Splits at the first '=', so "A=b=c" gives name "A" and value "b=c".
        const std::string name = entry.substr(0, eq);
        bool drop = false;
        for (const auto& d : dropped)
            drop = drop || d == name;
        if (!drop)
            env[name] = entry.substr(eq + 1);
    }
    return env;
}

// The argument and environment vectors of an exec call, valid while this lives.
class ExecArgs {
public:
    // All strings are stored in mArgs and mEnv before any data() pointer is taken, because growing
    // those vectors can move the strings and leave earlier pointers dangling.
    ExecArgs(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) : mArgs(args)
    {
        for (const auto& [name, value] : env)
            mEnv.push_back(name + "=" + value);
        for (auto& a : mArgs)
            mArgv.push_back(a.data());
        // Both arrays end with a null pointer, as exec requires.
        mArgv.push_back(nullptr);
        for (auto& e : mEnv)
            mEnvp.push_back(e.data());
        mEnvp.push_back(nullptr);
    }
    // A copy would hold pointers into the source's strings, so copying is not allowed.
    ExecArgs(const ExecArgs&) = delete;
    ExecArgs& operator=(const ExecArgs&) = delete;

    char* const* argv() { return mArgv.data(); }
    char* const* envp() { return mEnvp.data(); }

private:
    std::vector<std::string> mArgs;
    std::vector<std::string> mEnv;
    std::vector<char*> mArgv;
    std::vector<char*> mEnvp;
};

struct Result {
    // Stays -1 when the child was killed by a signal or never reaped.
    int exitCode = -1; // -1: did not exit normally
    std::string out;
    std::string err;
};

// A running child with pipes on standard output and error (standard input: /dev/null or the given text).
class Process {
public:
    Process(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            const std::optional<std::string>& input = std::nullopt)
    {
        int outPipe[2], errPipe[2], inPipe[2];
        // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies onto 0, 1 and 2
        // do not carry the flag, so only those survive exec.
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        ExecArgs exec(args, env);
        // posix_spawnp looks up args[0] in PATH when it has no slash; exec only has to live until
        // this call returns.
        const int rc = ::posix_spawnp(&mPid, exec.argv()[0], &actions, nullptr, exec.argv(), exec.envp());
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        ::close(inPipe[0]);
        // Absent or empty input writes nothing; either way, closing the write end below gives the
        // child end of file.
        if (input && !input->empty())
            (void)!::write(inPipe[1], input->data(), input->size());
        ::close(inPipe[1]);
        mOut = outPipe[0];
        mErr = errPipe[0];
        // rc is posix_spawnp's error number; the pipes are closed or stored before the throw.
        if (rc != 0)
            throw std::runtime_error("cannot start " + args[0]);
    }

    // Kills and reaps a child that finish has not waited for, so no child outlives the object.
    ~Process()
    {
        if (mPid > 0 && !mExited) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
        if (mOut >= 0)
            ::close(mOut);
        if (mErr >= 0)
            ::close(mErr);
    }

    pid_t pid() const { return mPid; }
    const std::string& out() const { return mResult.out; }
    const std::string& err() const { return mResult.err; }

    // Reads what is available until `done` holds, both pipes are closed, or the limit passes.
    bool readUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            // The remaining time becomes the poll timeout, so a single poll never waits past the
            // deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            // When time is up or both pipes are closed, the predicate's last answer is returned
            // instead of false, so a condition met at the last read still counts.
            if (left <= 0 || (mOut < 0 && mErr < 0))
                return done();
            // A closed pipe has fd -1, which poll ignores, so the loop keeps reading the other
            // one.
            pollfd fds[2] = {{mOut, POLLIN, 0}, {mErr, POLLIN, 0}};
            // A poll error, such as an interrupting signal, ends the wait.
            if (::poll(fds, 2, static_cast<int>(left)) < 0)
                return done();
            // Each round reads at most one 4096-byte chunk per pipe before checking the predicate
            // again.
            readFrom(fds[0], mOut, mResult.out);
            readFrom(fds[1], mErr, mResult.err);
        }
        return true;
    }

    // Searches everything collected so far, not just new output, so text seen in an earlier wait
    // satisfies a later one.
    bool waitForOut(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return readUntil([&] { return mResult.out.find(text) != std::string::npos; }, limit);
    }
    bool waitForErr(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return readUntil([&] { return mResult.err.find(text) != std::string::npos; }, limit);
    }

    // Only sends the signal; finish still has to reap the child.
    void signal(int sig) { ::kill(mPid, sig); }

    // Reads everything and waits for the exit (killing the child after the limit).
    Result finish(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        // Waits until both pipes reach end of file, which usually means the child has exited or
        // closed them.
        readUntil([&] { return mOut < 0 && mErr < 0; }, limit);
        // A pipe still open after the limit means the child is still running, so it is killed to
        // let waitpid return.
        if (mOut >= 0 || mErr >= 0)
            ::kill(mPid, SIGKILL);
        int status = 0;
        // Only a normal exit sets exitCode; a kill leaves it at -1.
        if (::waitpid(mPid, &status, 0) == mPid && WIFEXITED(status))
            mResult.exitCode = WEXITSTATUS(status);
        // Stops the destructor from signalling a pid that has already been reaped.
        mExited = true;
        return mResult;
    }

private:
    static void readFrom(const pollfd& p, int& fd, std::string& into)
    {
        // POLLHUP and POLLERR also lead to a read, so end of file is noticed even with no data
        // pending.
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        char buffer[4096];
        // A read of 0 (end of file) or -1 closes the descriptor and marks it -1, which readUntil
        // treats as finished.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
        } else {
            ::close(fd);
            fd = -1;
        }
    }

    // -1 until posix_spawnp sets it; mOut and mErr use -1 for a closed pipe.
    pid_t mPid = -1;
    int mOut = -1;
    int mErr = -1;
    bool mExited = false;
    Result mResult;
};

// For commands that need no interaction: spawns, then waits up to finish's default limit.
inline Result run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                  const std::optional<std::string>& input = std::nullopt)
{
    Process p(args, env, input);
    return p.finish();
}

} // namespace clitest
