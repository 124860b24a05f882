/*
 * Stands in for the commands' user interface in tests and provides a fixture that runs commands
 * against a session model without a window. Builder calls such as answer and yes queue steps in a
 * deque; each question method passes through next, which records the question and takes the front
 * step, while message, console, link and clipboard calls are only recorded. SessionCommandsTest
 * shares one devcloud across the suite, gives each test its own data folder and environment, and
 * opens a session the way the window does. It wires the session's messages to the scripted UI and
 * points ui.session at the model so that refreshStatus rereads the token.
 */
#include "tests/app/commands/ScriptedUI.h"

#include "app/BackgroundWork.h"
#include "app/ConsoleMarkup.h"
#include "app/commands/CommandSupport.h"
#include "helpers/QVFiles.h"
#include "sso/TokenStorage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace commandstest {

ScriptedUI& ScriptedUI::answer(const std::string& text)
{
    mScript.push_back({Step::Text, text});
    return *this;
}

ScriptedUI& ScriptedUI::acceptDefault()
{
    mScript.push_back({Step::Default, {}});
    return *this;
}

ScriptedUI& ScriptedUI::cancel()
{
    mScript.push_back({Step::Cancel, {}});
    return *this;
}

ScriptedUI& ScriptedUI::yes()
{
    mScript.push_back({Step::Yes, {}});
    return *this;
}

ScriptedUI& ScriptedUI::no()
{
    mScript.push_back({Step::No, {}});
    return *this;
}

// The question is recorded before the script is checked, so unanswered questions also appear in
// asked. ADD_FAILURE is nonfatal, so the caller gets nullopt and treats it like a cancel.
std::optional<ScriptedUI::Step> ScriptedUI::next(const Question& question)
{
    asked.push_back(question);
    if (mScript.empty()) {
        ADD_FAILURE() << "unanswered " << question.kind << ": " << question.title << " " << question.label;
        return std::nullopt;
    }
    Step step = mScript.front();
    mScript.pop_front();
    return step;
}

std::optional<std::string> ScriptedUI::askText(const std::string& title, const std::string& label,
                                               const std::string& defaultText)
{
    const std::optional<Step> step = next({"text", title, label, defaultText, {}});
    if (!step || step->kind == Step::Cancel)
        return std::nullopt;
    EXPECT_TRUE(step->kind == Step::Text || step->kind == Step::Default) << "a text answer for " << title;
    // Default returns the caller's defaultText, while Text returns the scripted string.
    return step->kind == Step::Default ? defaultText : step->text;
}

std::optional<std::string> ScriptedUI::choose(const std::string& title, const std::string& label,
                                              const std::vector<std::string>& items)
{
    const std::optional<Step> step = next({"choice", title, label, {}, items});
    if (!step || step->kind == Step::Cancel)
        return std::nullopt;
    // Default picks the first offered item; with no items it yields an empty string, not nullopt.
    if (step->kind == Step::Default)
        return items.empty() ? std::string() : items.front();
    // An item that is not offered is a nonfatal failure, and the scripted text is still returned.
    EXPECT_NE(std::find(items.begin(), items.end(), step->text), items.end()) << step->text << " is not offered";
    return step->text;
}

bool ScriptedUI::confirm(const std::string& name, const std::string& question)
{
    const std::optional<Step> step = next({"confirm", name, {}, question, {}});
    // Only a Yes step gives true; No, Cancel, Default, Text or an empty script all give false.
    return step && step->kind == Step::Yes;
}

void ScriptedUI::showMessage(const std::string& text)
{
    // The same text reaches both the toast list and, after consoleText converts it, the console.
    toast(text);
    console(::consoleText(text));
}

void ScriptedUI::toast(const std::string& text)
{
    toasts.push_back(text);
}

void ScriptedUI::console(const std::string& markup)
{
    // Only segment texts are kept, so a link contributes its label and not its markup.
    for (const ConsoleSegment& segment : parseConsoleMarkup(markup))
        consoleText += segment.text;
}

void ScriptedUI::wait(const std::function<void()>& work)
{
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    // The lambda holds the shared state, but work is captured by reference. This is valid only
    // because this call blocks until work has finished.
    auto state = std::make_shared<Done>();
    BackgroundWork::start([state, &work] {
        work();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    // The predicate covers a notify that comes before the wait and also any spurious wakeups.
    state->changed.wait(lock, [&] { return state->done; });
}

void ScriptedUI::openLink(const std::string& url)
{
    links.push_back(url);
}

void ScriptedUI::refreshStatus()
{
    ++refreshes;
    if (session)
        session->reloadToken();
}

devcloud::DevcloudLauncher* SessionCommandsTest::sCloud = nullptr;

void SessionCommandsTest::SetUpTestSuite()
{
    devcloud::DevcloudLauncher::Options options;
    // One cloud with the domains eu and us serves the whole suite, and SetUp resets its state
    // before each test.
    options.domainNames = {"eu", "us"};
    sCloud = &testsupport::sharedCloud(options);
}

void SessionCommandsTest::SetUp()
{
    sCloud->resetState();
    mData = std::make_unique<testsupport::TempDir>();
    // Both environment overrides last until the fixture's ScopedEnv members are destroyed.
    mDataHome = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", mData->path());
    mCaBundle = std::make_unique<testsupport::ScopedEnv>("CURL_CA_BUNDLE", sCloud->caBundle());
}

void SessionCommandsTest::TearDown()
{
    EXPECT_TRUE(ui.done()) << "answers left in the script";
    // The pointer is cleared before the model is destroyed, so the UI never holds a freed session.
    ui.session = nullptr;
    mSession.reset();
}

void SessionCommandsTest::signIn(const std::string& domain, const std::string& login, const std::string& name)
{
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(sCloud->issueToken(login, name)));
}

void SessionCommandsTest::openSession(const std::string& domain, bool signedIn)
{
    mDomain = domain.empty() ? sCloud->domain() : domain;
    const std::string folder = QV::pathJoin({mData->path(), "Kivo", "kivoSSO.app"});
    ASSERT_TRUE(QV::mkdir(folder));
    const nlohmann::json prefs{{"domain", mDomain}, {"domainList", {mDomain}}};
    ASSERT_TRUE(QV::writeFileAtomic(QV::pathJoin(folder, "kivoSSO_Prefs.json.txt"), prefs.dump()));
    // A test that already signed in, for example as another login, keeps that token.
    if (signedIn && !SSO::TokenStorage(mDomain).GetToken())
        signIn(mDomain);
    // The pointer is cleared before assigning mSession, which destroys the previous model.
    ui.session = nullptr;
    mSession = std::make_unique<SessionModel>();
    mSession->loadPreferences([](const std::string&) {});
    mSession->openTokenStorage();
    // As the window does: what the session has to say goes to the user, and the status refresh reads the token.
    QObject::connect(mSession.get(), &SessionModel::userMessage,
                     [this](const std::string& text) { ui.showMessage(text); });
    ui.session = mSession.get();
    ui.refreshStatus();
    // The counter is reset so tests see only the refreshes that commands cause.
    ui.refreshes = 0;
    ASSERT_EQ(mSession->token().has_value(), signedIn);
}

bool SessionCommandsTest::toasted(const std::string& text) const
{
    return std::find(ui.toasts.begin(), ui.toasts.end(), text) != ui.toasts.end();
}

std::string SessionCommandsTest::uri(const std::string& nodeID) const
{
    return "https://repo." + mDomain + "/Content/v0/" + nodeID;
}

void SessionCommandsTest::select(const std::string& nodeID)
{
    Commands::selectAsset(context(), uri(nodeID));
    ASSERT_TRUE(mSession->selectedNode().has_value());
    ASSERT_EQ(mSession->selectedNode()->id, nodeID);
}

KivoCloudAPI::Factory& SessionCommandsTest::api()
{
    // The client is created once per test, always on the cloud's default domain rather than
    // mDomain.
    if (!mApi)
        mApi = std::make_unique<KivoCloudAPI::Factory>(sCloud->domain(), sCloud->issueToken("alice"));
    return *mApi;
}

} // namespace commandstest
