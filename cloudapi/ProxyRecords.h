#pragma once

#include <string>

namespace KivoCloudAPI {

// The signed-in user's profile as the proxy service reports it; each field is named after its JSON key.
struct SessionInfo {
    std::string userid;
    std::string login;
    std::string email;
    std::string secondEmail;
    std::string firstName;
    std::string lastName;
    std::string companyCode;
    std::string mobilePhone;
};

// One open session of the user; times are the service's text.
struct SessionAbstract {
    std::string id;
    std::string logTag;
    std::string creationTime;
    std::string refreshTime;
};

} // namespace KivoCloudAPI
