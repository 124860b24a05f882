#include "SsoTestSupport.h"

#include "sso/TokenStorage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>

namespace {

// Two other apps write different tokens 1,000 times each while this process keeps reading: every read must be
// one complete token. Bounded in count (2 x 1,000 writes) and time (a 120 s guard).
TEST(TokenStress, ConcurrentWritersNeverShowATornFile)
{
    ssotest::TempDataHome home;
    const std::string domain = "kivocloud.example";
    const std::string initial = "initial-token";
    // Long tokens of different lengths make a partial read likely if writes were not atomic.
    const std::string tokenA = std::string(3000, 'a') + "-A";
    const std::string tokenB = std::string(1700, 'b') + "-B";
    SSO::TokenStorage reader(domain);
    ASSERT_TRUE(reader.SetToken(initial));

    const pid_t a = ssotest::spawn({KIVO_TOKEN_WRITER, "loop", domain, tokenA, "1000"});
    const pid_t b = ssotest::spawn({KIVO_TOKEN_WRITER, "loop", domain, tokenB, "1000"});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);

    int statusA = -1;
    int statusB = -1;
    bool aDone = false;
    bool bDone = false;
    long reads = 0;
    long torn = 0;
    long empty = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(aDone && bDone) && std::chrono::steady_clock::now() < deadline) {
        const auto token = reader.GetToken();
        ++reads;
        if (!token)
            ++empty;
        else if (*token != initial && *token != tokenA && *token != tokenB)
            ++torn;
        if (!aDone && ::waitpid(a, &statusA, WNOHANG) == a)
            aDone = true;
        if (!bDone && ::waitpid(b, &statusB, WNOHANG) == b)
            bDone = true;
    }
    if (!aDone)
        ::kill(a, SIGKILL), ::waitpid(a, &statusA, 0);
    if (!bDone)
        ::kill(b, SIGKILL), ::waitpid(b, &statusB, 0);

    ASSERT_TRUE(aDone && bDone) << "writers did not finish within the guard time";
    EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0);
    EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0);
    EXPECT_GT(reads, 100);
    EXPECT_EQ(empty, 0) << "of " << reads << " reads";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    const auto last = reader.GetToken();
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(*last == tokenA || *last == tokenB);
    std::printf("[ stress   ] %ld reads during 2000 writes, %ld empty, %ld torn\n", reads, empty, torn);
}

} // namespace
