// The session model without a window: domains, token files, sign-in requests and status generations, on real
// files in a private data folder.
#include "app/SessionModel.h"
#include "helpers/QVFiles.h"
#include "sso/TokenStorage.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Runs queued events in slices of at most 50 ms, so file-watch signals can arrive while it waits.
// It returns a last check of `condition`, so a condition that turns true right at the deadline
// still counts.
bool waitFor(const std::function<bool()>& condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

class SessionModelTest : public ::testing::Test {
protected:
    // Members are built in declaration order: `data` makes the folder, then `dataHome` points
    // XDG_DATA_HOME at it, then `model` is built. The body writes the preference file before
    // loading it.
    SessionModelTest() : dataHome("XDG_DATA_HOME", data.path())
    {
        // Two local domains, each with a token file of its own (no identity provider matches them).
        const std::string folder = QV::pathJoin({data.path(), "Kivo", "kivoSSO.app"});
        QV::mkdir(folder);
        QV::writeFileAtomic(QV::pathJoin(folder, "kivoSSO_Prefs.json.txt"),
                            R"({"domain": "a.localhost:1", "domainList": ["a.localhost:1", "b.localhost:1"]})");
        // Loading the file just written makes a.localhost:1 the current domain; the token storage
        // is opened after that.
        model.loadPreferences([](const std::string&) {});
        model.openTokenStorage();
        // Records the domain and outcome of each finished sign-in; the text argument is dropped.
        QObject::connect(&model, &SessionModel::signInFinished,
                         [this](const std::string& domain, SessionModel::SignInOutcome outcome, const std::string&) {
                             finished.emplace_back(domain, outcome);
                         });
    }

    testsupport::TempDir data;
    testsupport::ScopedEnv dataHome;
    SessionModel model;
    std::vector<std::tuple<std::string, SessionModel::SignInOutcome>> finished;
};

} // namespace

TEST_F(SessionModelTest, ASignInKeepsTheDomainItWasStartedFor)
{
    ASSERT_EQ(model.domain(), "a.localhost:1");
    // The request keeps the domain that was current when it began.
    const SessionModel::SignInRequest request = model.beginSignIn();
    EXPECT_EQ(request.domain, "a.localhost:1");

    // The domain changes before the sign-in ends, yet the token must land in A's file and not in
    // the now-current B's.
    model.selectDomain("b.localhost:1");
    model.finishSignIn(request, "token-of-a");
    EXPECT_EQ(SSO::TokenStorage("a.localhost:1").GetToken(), std::optional<std::string>("token-of-a"));
    EXPECT_FALSE(SSO::TokenStorage("b.localhost:1").GetToken().has_value());
    // `storedToken` reads the current domain's file, which is B's.
    EXPECT_FALSE(model.storedToken().has_value()) << "the current domain's file is B's";
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], std::make_tuple(std::string("a.localhost:1"), SessionModel::SignInOutcome::SignedIn));

    // On the current domain the token goes through the watched storage, and the session rereads it.
    const SessionModel::SignInRequest second = model.beginSignIn();
    // `second` began while B was current, so this token goes to B's file.
    model.finishSignIn(second, "token-of-b");
    EXPECT_EQ(model.storedToken(), std::optional<std::string>("token-of-b"));
    EXPECT_EQ(model.reloadToken(), std::optional<std::string>("token-of-b"));
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(std::get<0>(finished[1]), "b.localhost:1");

    // An abandoned sign-in still emits `signInFinished`, with its outcome and the domain it began
    // for.
    model.abandonSignIn(model.beginSignIn(), SessionModel::SignInOutcome::Cancelled);
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(finished[2], std::make_tuple(std::string("b.localhost:1"), SessionModel::SignInOutcome::Cancelled));
}

TEST_F(SessionModelTest, KnownDomainsAndTheWatchOfTheCurrentTokenFile)
{
    EXPECT_TRUE(model.isKnownDomain("b.localhost:1"));
    EXPECT_FALSE(model.isKnownDomain("c.localhost:1"));
    EXPECT_EQ(model.factoryForDomain("c.localhost:1"), nullptr);
    // Added twice on purpose: the count of one below shows a duplicate is not listed again.
    model.addDomain("c.localhost:1");
    model.addDomain("c.localhost:1");
    EXPECT_TRUE(model.isKnownDomain("c.localhost:1"));
    EXPECT_EQ(std::count(model.domainList().begin(), model.domainList().end(), "c.localhost:1"), 1);

    int changes = 0;
    std::vector<std::string> domains;
    QObject::connect(&model, &SessionModel::tokenFileChanged, [&] { ++changes; });
    QObject::connect(&model, &SessionModel::domainChanged, [&](const std::string& d) { domains.push_back(d); });
    model.selectDomain("c.localhost:1");
    // Selecting the domain that is already current emits no second `domainChanged`.
    model.selectDomain("c.localhost:1");
    EXPECT_EQ(domains, std::vector<std::string>{"c.localhost:1"});

    // Another program writes the token file of the current domain; the old domain's file is no longer watched.
    ASSERT_TRUE(SSO::TokenStorage("a.localhost:1").SetToken("elsewhere"));
    ASSERT_TRUE(SSO::TokenStorage("c.localhost:1").SetToken("written-by-another-app"));
    ASSERT_TRUE(waitFor([&] { return changes > 0; }));
    EXPECT_EQ(changes, 1);
    // The watch only signals; the cached token is not refreshed until `reloadToken` is called.
    EXPECT_FALSE(model.token().has_value()) << "read only by the next refresh";
    EXPECT_EQ(model.reloadToken(), std::optional<std::string>("written-by-another-app"));
    ASSERT_NE(model.cloudOperator(), nullptr);
}

TEST_F(SessionModelTest, OnlyTheNewestStatusRefreshCounts)
{
    EXPECT_FALSE(model.statusRefreshPending());
    // Each begin hands out a new generation, and only the newest one is current.
    const uint64_t first = model.beginStatusRefresh();
    const uint64_t second = model.beginStatusRefresh();
    EXPECT_TRUE(model.statusRefreshPending());
    EXPECT_FALSE(model.isCurrentStatus(first));
    EXPECT_TRUE(model.isCurrentStatus(second));
    std::vector<uint64_t> shown;
    QObject::connect(&model, &SessionModel::statusChanged, [&](uint64_t generation) { shown.push_back(generation); });
    // Showing a status clears the pending state, records its domain and emits the newest
    // generation.
    model.statusShown("a.localhost:1");
    EXPECT_FALSE(model.statusRefreshPending());
    EXPECT_EQ(model.statusDomain(), "a.localhost:1");
    EXPECT_EQ(shown, std::vector<uint64_t>{second});
}

int main(int argc, char** argv)
{
    // The application object must exist before the tests run, for the signals and the event
    // processing `waitFor` relies on.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
