#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace SSO {

class TokenStorageImpl;

// The API token of one domain, kept in the token file shared with the platform's other local apps:
// <app data>/Kivo/SSO/<identity-provider host, or the domain>.SSOToken.json.txt.
// The file is replaced atomically (0600, folders created 0700), so readers never see a partial write.
// Use on the GUI thread; watching needs a QCoreApplication.
class TokenStorage {
public:
    explicit TokenStorage(const std::string& domain);
    ~TokenStorage();
    TokenStorage(const TokenStorage&) = delete;
    TokenStorage& operator=(const TokenStorage&) = delete;

    // Reads the file now; empty when there is no usable token (also one holding control characters).
    std::optional<std::string> GetToken();
    // False when nothing was written (no machine key, a token with control characters, folder missing or not
    // trusted, write failed); the old file then stays and LastError() says why.
    bool SetToken(const std::string& token);
    // Replaces the file's content with "{}"; the file stays.
    bool DeleteToken();
    // Starts watching. The callback runs on the GUI thread once per change of the token (not for rewrites of the
    // same token) with the new value, or an empty optional when none is left; not for the token present now.
    void SetTokenChangedCallback(std::function<void(std::optional<std::string>)> callback);

    // A sentence for the user when the Kivo or Kivo/SSO folder belongs to someone else or others may write it;
    // nothing is then read or written there. Empty when the folder is fine.
    std::string Problem() const;
    // Why the last SetToken or DeleteToken failed, for the user; empty after a success.
    std::string LastError() const;
    // True when the token holds a control character (C0 or DEL): such a token could end a header line.
    static bool HasControlCharacters(const std::string& token);

    // Where the token of `domain` lives; creates nothing.
    static std::string FilePathForDomain(const std::string& domain);
    static std::string TokenFolder();

private:
    std::unique_ptr<TokenStorageImpl> mImpl;
};

} // namespace SSO
