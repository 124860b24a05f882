/*
 * Checks how the window picks the working repository for a user whose two organizations each have
 * a job site. A seeded cloud supplies the organizations, the user and the site nodes.
 * chooseRepository answers the repository dialog and records what it offered, storedRepository
 * reads the saved preferences, and siteQueried looks for the site search in the cloud's request
 * log. The tests cover choosing, cancelling, a stored repository that resolves or no longer
 * resolves, and a failed site search.
 */
#include "tests/app/support/WindowTest.h"

#include "app/Repository.h"
#include "helpers/QVFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Two job-server sites whose descriptions sort the other way round than the sites are listed: the index lists
// repositories in ID order, so Zeta's site (AAAA...) comes before Alpha's (ZZZZ...).
namespace {

// Seeded during static initialization; the first test asserts the result so a failed seed shows up
// as a failure. The two sites give applicationType once as an array and once as a plain string.
const bool sSeeded = apptest::useSeed(nlohmann::json::parse(R"({
  "organizations": [
    {"accountNumber": "200001", "name": "zeta", "readableName": "Zeta Works", "companyCode": "ZETA",
     "repoid": "AAAAREPO000001"},
    {"accountNumber": "200002", "name": "alpha", "readableName": "Alpha Labs", "companyCode": "ALPHA",
     "repoid": "ZZZZREPO000001"}
  ],
  "users": [
    {"userid": "00udave0000000000004", "login": "dave", "password": "dave-pass", "email": "dave@zeta.example",
     "firstName": "Dave", "lastName": "Dunn", "companyCode": "ZETA", "organizations": ["200001", "200002"]}
  ],
  "nodes": [
    {"path": "AAAAREPO000001/Sites", "id": "AAAAREPO000001-sites", "nodeType": "Folder",
     "properties": {"type": "FOLDER"}},
    {"path": "AAAAREPO000001/Sites/zeta-jobs", "id": "AAAAREPO000001-siteorra", "nodeType": "Site",
     "fields": {"kc_s@siteName": "zeta-jobs", "kc_s@title": "Zeta Jobs", "kc_s@applicationType": ["orra"],
                "kc_id@repo-repositoryID": "AAAAREPO000001"}},
    {"path": "ZZZZREPO000001/Sites", "id": "ZZZZREPO000001-sites", "nodeType": "Folder",
     "properties": {"type": "FOLDER"}},
    {"path": "ZZZZREPO000001/Sites/alpha-jobs", "id": "ZZZZREPO000001-siteorra", "nodeType": "Site",
     "fields": {"kc_s@siteName": "alpha-jobs", "kc_s@title": "Alpha Jobs", "kc_s@applicationType": "orra",
                "kc_id@repo-repositoryID": "ZZZZREPO000001"}}
  ]
})"));

// Dialog entries are the readable name, the company code and the repository ID.
const QString kAlpha = "Alpha Labs, ALPHA, ZZZZREPO000001";
const QString kZeta = "Zeta Works, ZETA, AAAAREPO000001";

class RepositoryTest : public apptest::WindowTest {
protected:
    // Answers the repository choice with `choice` (or cancels it when empty) and records what it offered.
    void chooseRepository(const QString& choice)
    {
        // The handler gets the modal dialog. It must be a QInputDialog with a non-editable combo
        // box, so only listed entries can be chosen.
        modals.then([this, choice](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            ASSERT_NE(input, nullptr);
            offeredTitle = input->windowTitle();
            offeredLabel = input->labelText();
            auto* combo = input->findChild<QComboBox*>();
            ASSERT_NE(combo, nullptr);
            offered.clear();
            for (int i = 0; i < combo->count(); ++i)
                offered << combo->itemText(i);
            offeredCurrent = combo->currentText();
            EXPECT_FALSE(combo->isEditable());
            auto* buttons = input->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            if (choice.isEmpty()) {
                QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                return;
            }
            // findText gives -1 for a choice not offered, which leaves no item current.
            combo->setCurrentIndex(combo->findText(choice));
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
    }

    static bool siteQueried()
    {
        // The site search is the search request whose target contains /nodes/all/; other searches
        // do not count.
        for (const auto& entry : apptest::cloud().requestLog("search"))
            if (entry.value("target", "").find("/nodes/all/") != std::string::npos)
                return true;
        return false;
    }

    std::string storedRepository() const
    {
        const auto prefs = nlohmann::json::parse(
            QV::readFileContent(QV::pathJoin({data.path(), "Kivo", "kivoSSO.app", "kivoSSO_Prefs.json.txt"})));
        // Preferences are keyed by domain; a missing domain entry or field reads as an empty
        // string.
        return prefs.contains(domain) ? prefs[domain].value("workingRepository", "") : "";
    }

    QStringList offered;
    QString offeredCurrent;
    QString offeredTitle;
    QString offeredLabel;
};

// Fails the test if any modal dialog shows up while it lives, and dismisses it.
class NoDialogGuard {
public:
    // Checks every 20 ms for a modal dialog, records that one appeared and closes it, so an
    // unexpected dialog fails the test without blocking it.
    NoDialogGuard()
    {
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                mSeen = true;
                modal->close();
            }
        });
        mTimer.start(20);
    }
    ~NoDialogGuard() { EXPECT_FALSE(mSeen) << "a dialog was shown"; }

private:
    QTimer mTimer;
    bool mSeen = false;
};

} // namespace

TEST_F(RepositoryTest, ChoosingEitherDescriptionGivesThatSitesRepository)
{
    ASSERT_TRUE(sSeeded);
    signIn("dave");
    openWindow();

    chooseRepository(kZeta);
    EXPECT_EQ(window->orraRepoID(), "AAAAREPO000001");
    EXPECT_EQ(offeredTitle, "Select your Repository");
    EXPECT_EQ(offeredLabel, "Repository:");
    // Offered sorted by description, so Alpha comes first and is preselected even though the index
    // lists Zeta's repository first.
    EXPECT_EQ(offered, QStringList({kAlpha, kZeta}));
    EXPECT_EQ(offeredCurrent, kAlpha);
    // The repository's root node ID is its repository ID with "-root" added.
    EXPECT_EQ(window->orraRepoNodeID(), "AAAAREPO000001-root");
    EXPECT_EQ(window->session().workingRepositoryPreference(domain), "AAAAREPO000001");

    // A status refresh forgets it; the other choice is then only possible after the stored one is gone.
    window->session().workingRepository().reset();
    window->session().setWorkingRepositoryPreference("", domain);
    chooseRepository(kAlpha);
    EXPECT_EQ(window->orraRepoID(), "ZZZZREPO000001");
    EXPECT_EQ(window->orraRepo()->readableName(), "Alpha Labs");
    EXPECT_EQ(window->orraRepo()->companyCode(), "ALPHA");
    EXPECT_EQ(window->session().workingRepositoryPreference(domain), "ZZZZREPO000001");

    // Destroying the window writes the preferences file that storedRepository reads.
    window.reset();
    EXPECT_EQ(storedRepository(), "ZZZZREPO000001");
}

TEST_F(RepositoryTest, CancellingTheChoiceStoresNothing)
{
    signIn("dave");
    openWindow();
    chooseRepository(QString());
    // Cancelling leaves no repository in the session, in the preference or on disk.
    EXPECT_EQ(window->orraRepoID(), std::nullopt);
    EXPECT_EQ(window->session().workingRepository(), nullptr);
    EXPECT_EQ(window->session().workingRepositoryPreference(domain), "");
    window.reset();
    EXPECT_EQ(storedRepository(), "");
}

TEST_F(RepositoryTest, StoredRepositoryThatResolvesMakesNoSiteQuery)
{
    signIn("dave");
    // Preferences start with a stored working repository for the cloud's domain.
    openWindow({{apptest::cloud().domain(), {{"workingRepository", "AAAAREPO000001"}}}});
    ASSERT_TRUE(waitForDetails());
    // The log is cleared after the details load, so only later requests are checked.
    apptest::cloud().clearLog();
    NoDialogGuard guard;
    EXPECT_EQ(window->orraRepoID(), "AAAAREPO000001");
    EXPECT_FALSE(siteQueried());
    // Other searches did happen, so the missing site search is not just an empty log.
    EXPECT_FALSE(apptest::cloud().requestLog("search").empty());

    // Each status refresh forgets the repository; it comes back from the preferences the same way.
    window->UpdateSignInStatus();
    // The refresh clears the session's repository at once; it is resolved again from the
    // preference after the new status arrives.
    EXPECT_EQ(window->session().workingRepository(), nullptr);
    // The console keeps the earlier details until the new status is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().statusRefreshPending(); }, 20000));
    ASSERT_TRUE(waitForDetails());
    apptest::cloud().clearLog();
    EXPECT_EQ(window->orraRepoNodeID(), "AAAAREPO000001-root");
    EXPECT_FALSE(siteQueried());
}

TEST_F(RepositoryTest, StoredRepositoryThatNoLongerResolvesAsksAgain)
{
    signIn("dave");
    // GONEREPO000001 is not among the seeded repositories, so it cannot resolve and the dialog
    // comes back.
    openWindow({{apptest::cloud().domain(), {{"workingRepository", "GONEREPO000001"}}}});
    ASSERT_TRUE(waitForDetails());
    apptest::cloud().clearLog();
    chooseRepository(kZeta);
    EXPECT_EQ(window->orraRepoID(), "AAAAREPO000001");
    EXPECT_TRUE(siteQueried());
}

TEST_F(RepositoryTest, FailedSiteListIsReportedAndLeavesNoRepository)
{
    signIn("dave");
    openWindow();
    ASSERT_TRUE(waitForDetails());
    // The next site search alone, once, answers 502 with a short body.
    apptest::cloud().addOverride({{"label", "search"},
                                  {"path", "/_kivo/search/nodes/all/_search"},
                                  {"status", 502},
                                  {"body", "gateway down"},
                                  {"times", 1}});
    NoDialogGuard guard;
    // The failure shows no dialog and sets no repository; the console shows the status and the
    // response body.
    EXPECT_EQ(window->orraRepo(), nullptr);
    EXPECT_NE(console().find("502, response body: gateway down"), std::string::npos);
}
