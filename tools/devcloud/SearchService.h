#pragma once

#include "tools/devcloud/ServiceCall.h"

namespace devcloud {

// Host "search": the subset of the search index's query language that the client sends: bool (must, should,
// filter, must_not, minimum_should_match), term (short and "value" forms), terms, match_all; "path.tree"
// matches a path and everything below it; "_source" lists; from and size; "hits"."total" as a number.
class SearchService : public Service {
public:
    bool handle(ServiceCall& call) override;

    // Whether `doc` satisfies `clause`; false with `error` set for a clause outside the supported subset.
    static bool matches(const nlohmann::json& clause, const nlohmann::json& doc, std::string& error, int depth = 0);
};

} // namespace devcloud
