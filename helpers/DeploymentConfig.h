#pragma once

// Compiled-in deployment configuration: every platform address the product knows, in one place.
//
// All names live under the reserved top-level domain ".example". The rules they keep:
//  - a test domain is its production domain with one more label in front ("stage." + production EU domain),
//    so the test rows of the identity-provider table come before the production rows;
//  - every built-in domain matches one row of the identity-provider table;
//  - a family member that is also a built-in domain is the very same string.
//
// Test overrides (never needed in normal use):
//  - KIVO_UPDATE_FEED_URL: replaces the update-feed folder address;
//  - KIVO_DEPLOYMENT_OVERRIDE: names a JSON file whose optional members replace values:
//      {"families": {"production": [...], "development": [...], "preProduction": [...]},
//       "updateFeedURL": "...", "developmentDelayURL": "...", "developmentInvalidTokenURL": "...",
//       "startPage": "...", "vedeSampleSite": "...", "webFontTestPage": "...", "cookieTestPage": "..."}
//    A file that is missing or not valid JSON is ignored; a member of the wrong type is ignored.
//  - setFamiliesForTesting(): replaces the families in-process (wins over the file).
// Environment and file are read on every call, so a test can change them at run time.
// The domain list and the identity-provider table are not overridable: they decide token file names that
// other local applications derive from the same table.

#include <string>
#include <vector>

namespace Deployment {

// The fourteen domains of the domain selector, in display order; the first is the default domain.
// Order: production EU, production US, second brand's production EU, test EU, second brand's test EU,
// four development clusters, two of the second brand, three QA clusters.
const std::vector<std::string>& builtInDomains();
const std::string& defaultDomain();

struct IdentityProviderRow {
    std::string domainSuffix;
    std::string host;
};

// Six rows, tried in order; the test rows come first because test domains end with the production roots.
const std::vector<IdentityProviderRow>& identityProviderTable();

// Host of the first row whose suffix `domain` ends with (ASCII case ignored, plain text suffix, not aligned
// to labels); empty when no row matches.
std::string identityProviderForDomain(const std::string& domain);

struct DomainFamilies {
    std::vector<std::string> production;    // main EU, main US, second brand EU, second brand US
    std::vector<std::string> development;   // QA 0..3, main cur/next/future/ci, second brand cur/next/future/ci
    std::vector<std::string> preProduction; // main test EU, second brand test EU
};

// The families in effect (built-in unless overridden for a test).
DomainFamilies domainFamilies();
const DomainFamilies& builtInDomainFamilies();

// Domains the organization scan visits for `domain`: the first family (production, development,
// pre-production) holding it by exact comparison, in family order; otherwise just `domain`.
std::vector<std::string> scanDomainsFor(const std::string& domain);

void setFamiliesForTesting(const DomainFamilies& families);
void resetFamiliesForTesting();

// Update-feed folder, always ending with "/"; feedFileURL appends one of the fixed feed file names.
std::string updateFeedURL();
std::string feedFileURL(const std::string& fileName);

// Built-in pages of the command menu.
std::string startPage();       // the maker's public web site, opened with an address bar
std::string vedeSampleSite();  // hosted test page for the editor script bridge
std::string webFontTestPage(); // external web-font test page
std::string cookieTestPage();  // external cookie test page
// The one development cluster that runs the Plyset app, and the menu entry text naming it.
const std::string& plysetCluster();
std::string plysetEntryText();

// Diagnostic probes of the cloud client's Development class.
std::string developmentDelayURL();        // public delay endpoint answering after 10 seconds
std::string developmentInvalidTokenURL(); // session-info URL on the proxy host of the default domain

} // namespace Deployment
