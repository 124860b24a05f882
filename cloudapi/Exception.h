#pragma once

#include <exception>
#include <string>

namespace KivoCloudAPI {

// Why an answer that did arrive could not be decoded.
class Exception : public std::exception {
public:
    explicit Exception(const char* message) : mMessage(message ? message : "") {}
    const char* what() const noexcept override { return mMessage.c_str(); }

private:
    std::string mMessage;
};

} // namespace KivoCloudAPI
