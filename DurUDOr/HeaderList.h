#pragma once

#include <string>
#include <utility>
#include <vector>

// (name, value) pairs in the order produced: cookies or HTTP response headers.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
