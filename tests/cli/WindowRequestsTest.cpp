// kivo against the window's own status refresh.
#include "tests/cli/KivoTestFixture.h"

#include "app/SignInStatusText.h"
#include "cloudapi/Factory.h"
#include "cloudapi/ServiceAvailability.h"
#include "sso/TokenStorage.h"

// The requests of `kivo status` are the window's: compared with the status refresh's own calls.
TEST_F(KivoTest, StatusSendsTheSameRequestsAsTheWindow)
{
    const std::string token = issue();
    SSO::TokenStorage(domain()).SetToken(token);
    // Collects every logged request except those labelled "control" as request line, header lines
    // and body; a multiset ignores order but still counts duplicates.
    auto requests = [] {
        std::multiset<std::string> set;
        for (const auto& e : cloud().requestLog()) {
            if (e["label"] == "control")
                continue;
            set.insert(e["requestLine"].get<std::string>() + "\n" + e["headerLines"].dump() + "\n" +
                       e["body"].get<std::string>());
        }
        return set;
    };
    // The log is cleared before each half so each set holds only that half's requests.
    cloud().clearLog();
    ASSERT_EQ(kivo({"--domain", domain(), "status"}).exitCode, 0);
    const auto fromCli = requests();

    cloud().clearLog();
    std::string server;
    // The window's path is replayed here: availability check, session info, then the user details
    // text, which must reach the sites list.
    ASSERT_TRUE(KivoCloudAPI::IsServiceAvailable(domain(), &server));
    ASSERT_EQ(KivoCloudAPI::Factory(domain(), token).Proxy()->CurrentSessionInfo().httpCode, 200);
    const std::string details = SignInStatusText::userDetails(domain(), token, {});
    ASSERT_NE(details.find("acme-jobs"), std::string::npos) << details;
    const auto fromWindow = requests();

    // Four requests, and the same four with identical headers and bodies from both paths.
    EXPECT_EQ(fromCli.size(), 4u);
    EXPECT_EQ(fromCli, fromWindow);
}
