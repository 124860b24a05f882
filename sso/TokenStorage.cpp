/*
 * Stores one domain's API token in a scrambled JSON file and watches that file for changes.
 * TokenStorage forwards every call to JsonFileImpl, which prepares and checks the Kivo/SSO folders
 * when it is constructed. A folder problem found there turns off reading, writing and watching.
 * Writes go through writeFileAtomic with mode 0600, and each FileWatcher notice causes a reread
 * whose result is compared with the last token seen before the callback runs.
 */
#include "sso/TokenStorage.h"

#include "helpers/JsonDepth.h"
#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"
#include "sso/FileWatcher.h"
#include "sso/GetOktaForDomain.h"
#include "sso/TokenScrambler.h"
#include "sso/TokenStorageImpl.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace SSO {

namespace {

// Example: a domain with no identity-provider row, say a.example, maps to
// a.example.SSOToken.json.txt in the token folder.
const char* const kTokenFileSuffix = ".SSOToken.json.txt";
// A token file is a few hundred bytes; anything much larger is not one.
const size_t kMaxTokenFileBytes = 1 << 20;

// Folders are created private: the token file must not be readable or replaceable by other users.
void ensurePrivateDir(const std::string& path)
{
    // An existing folder keeps its permissions; the constructor's privateFolderProblem check
    // judges it instead.
    if (QV::dirExists(path))
        return;
    if (QV::mkdir(path))
        QV::setPermissions(path, 0700);
}

std::string localTimestamp()
{
    const std::time_t now = std::time(nullptr);
    char buffer[64] = {};
    struct tm local {};
    // Returns empty text when the time cannot be converted; asctime ends its text with a newline,
    // which is dropped below.
    if (!localtime_r(&now, &local) || !asctime_r(&local, buffer))
        return {};
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class JsonFileImpl : public TokenStorageImpl {
public:
    // Only the first folder with a problem is reported; mKey is fetched once here and reused by
    // every read and write.
    explicit JsonFileImpl(const std::string& domain)
        : mDomain(domain)
        , mFilePath(TokenStorage::FilePathForDomain(domain))
        , mKey(TokenScrambler::MachineKey())
    {
        const std::string kivo = QV::pathJoin(QV::appDataDir(), "Kivo");
        ensurePrivateDir(kivo);
        ensurePrivateDir(QV::pathJoin(kivo, "SSO"));
        // Someone else could read, plant or swap token files in a folder they own or may write.
        for (const std::string& folder : {kivo, QV::pathJoin(kivo, "SSO")}) {
            const std::string problem = QV::privateFolderProblem(folder);
            if (!problem.empty()) {
                mProblem = "The token folder " + folder + " " + problem + "; no token is read or stored there.";
                break;
            }
        }
    }

    ~JsonFileImpl() override
    {
        if (mWatcher)
            mWatcher->StopWatching();
    }

    std::optional<std::string> GetToken() override
    {
        if (!mProblem.empty())
            return std::nullopt;
        bool ok = false;
        // Any read that reports failure counts as no token.
        const std::string text = QV::readPrivateFile(mFilePath, kMaxTokenFileBytes, &ok);
        if (!ok)
            return std::nullopt;
        try {
            // Other programs write this file.
            const auto doc = QV::parseOutsideJson(text);
            if (!doc.is_object())
                return std::nullopt;
            const auto it = doc.find("token");
            if (it == doc.end())
                return std::nullopt;
            // A "token" that is not a string makes get throw, and the catch below turns that into
            // no token.
            std::string token = TokenScrambler(mKey).Unscramble(it->get<std::string>());
            // Control characters are refused on read as well as on write, so a file edited by hand
            // cannot pass them on.
            if (TokenStorage::HasControlCharacters(token))
                return std::nullopt;
            return token;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    bool SetToken(const std::string& token) override
    {
        mLastError.clear();
        // The checks run in this order, and the first one that fails sets LastError; nothing is
        // written until all of them pass.
        if (!mProblem.empty())
            return fail(mProblem);
        // Without the machine key the "scrambled" token would be plain Base64 of the token.
        if (mKey.empty())
            return fail("There is no machine key (/etc/machine-id) to protect the token with.");
        if (TokenStorage::HasControlCharacters(token))
            return fail("The token holds control characters.");
        try {
            nlohmann::json doc = nlohmann::json::object();
            doc["token"] = TokenScrambler(mKey).Scramble(token);
            doc["processName"] = QV::currentExecutableName();
            doc["timestamp"] = localTimestamp();
            // The strict handler throws on invalid UTF-8 rather than substituting characters, and
            // the catch reports this as a UTF-8 error.
            const std::string text = doc.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
            return write(text);
        } catch (const std::exception&) {
            return fail("The token is not valid UTF-8.");
        }
    }

    bool DeleteToken() override
    {
        mLastError.clear();
        if (!mProblem.empty())
            return fail(mProblem);
        // An empty object has no "token" key, so a later GetToken returns empty and watchers
        // receive an empty optional.
        return write("{}");
    }

    std::string Problem() const override { return mProblem; }
    std::string LastError() const override { return mLastError; }

    void SetTokenChangedCallback(std::function<void(std::optional<std::string>)> callback) override
    {
        mCallback = std::move(callback);
        if (!mProblem.empty())
            return;
        if (!mWatcher)
            mWatcher = std::make_unique<FileWatcher>(mFilePath);
        // Replacing the callback reuses the existing watcher and only changes what it calls.
        mWatcher->SetCallback([this](const std::string&) { CheckForChange(); });
        // Watch first, then read: a change in between is either in the token read or reported afterwards.
        mWatcher->StartWatching();
        // This read sets the baseline, so the token already present is never reported as a change.
        mLastToken = GetToken();
    }

private:
    bool fail(const std::string& why)
    {
        mLastError = why;
        return false;
    }

    bool write(const std::string& text)
    {
        int error = 0;
        if (QV::writeFileAtomic(mFilePath, text, 0600, &error))
            return true;
        // The errno from the atomic write becomes part of the text shown to the user.
        return fail("The token file " + mFilePath + " could not be written: " + std::strerror(error) + ".");
    }

    void CheckForChange()
    {
        auto token = GetToken();
        // Compares the optionals: a rewrite with the same token, or one unusable file followed by
        // another, reports nothing.
        if (token == mLastToken)
            return;
        // Stored before the call: the callback may destroy this storage.
        mLastToken = token;
        auto callback = mCallback;
        if (callback)
            callback(std::move(token));
    }

    std::string mDomain;
    std::string mFilePath;
    std::unique_ptr<FileWatcher> mWatcher;
    std::function<void(std::optional<std::string>)> mCallback;
    // The last token reported, or the one read when watching began; CheckForChange compares
    // against it.
    std::optional<std::string> mLastToken;
    std::string mKey;
    std::string mProblem;
    std::string mLastError;
};

} // namespace

TokenStorage::TokenStorage(const std::string& domain) : mImpl(std::make_unique<JsonFileImpl>(domain)) {}

TokenStorage::~TokenStorage() = default;

std::optional<std::string> TokenStorage::GetToken()
{
    return mImpl->GetToken();
}

bool TokenStorage::SetToken(const std::string& token)
{
    return mImpl->SetToken(token);
}

bool TokenStorage::DeleteToken()
{
    return mImpl->DeleteToken();
}

void TokenStorage::SetTokenChangedCallback(std::function<void(std::optional<std::string>)> callback)
{
    mImpl->SetTokenChangedCallback(std::move(callback));
}

std::string TokenStorage::Problem() const
{
    return mImpl->Problem();
}

std::string TokenStorage::LastError() const
{
    return mImpl->LastError();
}

bool TokenStorage::HasControlCharacters(const std::string& token)
{
    for (const char c : token) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Bytes are checked as unsigned, so UTF-8 bytes at 0x80 and above pass, while "ab\t" is
        // rejected because tab is 0x09.
        if (byte < 0x20 || byte == 0x7f)
            return true;
    }
    return false;
}

std::string TokenStorage::TokenFolder()
{
    // The same Kivo/SSO folder that the storage constructor creates and checks.
    return QV::pathJoin({QV::appDataDir(), "Kivo", "SSO"});
}

std::string TokenStorage::FilePathForDomain(const std::string& domain)
{
    std::string base = GetOktaForDomain(domain);
    if (base.empty())
        base = domain;
    // The domain may come from the preferences file: it must not lead out of the token folder.
    for (auto& c : base) {
        // Example: "a/../b" becomes "a_.._b", so the name stays a single path component inside the
        // token folder.
        if (c == '/' || c == '\0')
            c = '_';
    }
    return QV::pathJoin(TokenFolder(), base + kTokenFileSuffix);
}

} // namespace SSO
