#pragma once

#include <string>

// One item selected in a hosted web application.
struct Asset {
    std::string id;
    std::string path;
};
