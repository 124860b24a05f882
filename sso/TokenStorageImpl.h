#pragma once

#include <functional>
#include <optional>
#include <string>

namespace SSO {

// Backend of a TokenStorage; the token file is the only one.
class TokenStorageImpl {
public:
    virtual ~TokenStorageImpl() = default;
    virtual std::optional<std::string> GetToken() = 0;
    virtual bool SetToken(const std::string& token) = 0;
    virtual bool DeleteToken() = 0;
    virtual void SetTokenChangedCallback(std::function<void(std::optional<std::string>)> callback) = 0;
    // Why the token folder is not used (empty when it is); see TokenStorage.
    virtual std::string Problem() const { return {}; }
    // Why the last SetToken or DeleteToken wrote nothing (empty after a success).
    virtual std::string LastError() const { return {}; }
};

} // namespace SSO
