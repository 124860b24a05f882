#pragma once

// Deployment configuration: every platform address the product knows, in one place.
//
// The compiled-in set lives under the reserved top-level domain ".example". The rules it keeps:
//  - a test domain is its production domain with one more label in front ("stage." + production EU domain),
//    so the test rows of the identity-provider table come before the production rows;
//  - every built-in domain matches one row of the identity-provider table;
//  - a family member that is also a built-in domain is the very same string.
//
// Layers, each a file "kivoSSO/deployment.json" holding a JSON object; a later layer replaces whole keys of the
// earlier ones and the compiled-in set fills in what no layer names:
//  1. each folder of $XDG_CONFIG_DIRS (default /etc/xdg), the least important (last listed) first;
//  2. $XDG_CONFIG_HOME (default ~/.config), for the user;
//  3. the file named by KIVO_DEPLOYMENT_OVERRIDE (tests and scripts only).
// Keys: "domains" (non-empty list of strings), "identityProviders" (list of {"domainSuffix", "host"}),
// "families" ({"production", "development", "preProduction"}, each a list of strings; a missing one is empty),
// "updateFeedURL", "startPage", "vedeSampleSite", "webFontTestPage", "cookieTestPage", "developmentDelayURL",
// "developmentInvalidTokenURL" (strings). A missing file is silent. A file that cannot be read or parsed, or
// has a key of the wrong type, is skipped as a whole with one message on standard error naming the file and
// the key; an unknown key is reported and ignored. So is a file of layer 1 or 2 that others control: the file and
// its folder must be owned by root or the user and not writable by group or others.
// The files are looked at on every call (a stat each) and parsed again only when one of them changed, so a
// test can change them, or the environment, at run time.
//
// Further test hooks: KIVO_UPDATE_FEED_URL replaces the update-feed folder address; setFamiliesForTesting()
// replaces the families in-process (wins over the files).

#include <string>
#include <vector>

namespace Deployment {

// The domains of the domain selector, in display order; the first is the default domain. Compiled in: fourteen,
// production EU, production US, second brand's production EU, test EU, second brand's test EU,
// four development clusters, two of the second brand, three QA clusters.
std::vector<std::string> builtInDomains();
std::string defaultDomain();

struct IdentityProviderRow {
    std::string domainSuffix;
    std::string host;
};

// Tried in order. Compiled in: six rows, the test rows first because test domains end with the production roots.
std::vector<IdentityProviderRow> identityProviderTable();

// Host of the first row whose suffix `domain` equals or ends with "." + suffix (ASCII case ignored); empty when no
// row matches.
std::string identityProviderForDomain(const std::string& domain);

struct DomainFamilies {
    std::vector<std::string> production; // main EU, main US, second brand EU, second brand US
    std::vector<std::string> development; // QA 0..3, main cur/next/future/ci, second brand cur/next/future/ci
    std::vector<std::string> preProduction; // main test EU, second brand test EU
};

// The families in effect.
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
std::string startPage(); // the maker's public web site, opened with an address bar
std::string vedeSampleSite(); // hosted test page for the editor script bridge
std::string webFontTestPage(); // external web-font test page
std::string cookieTestPage(); // external cookie test page
// The one development cluster that runs the Plyset app, and the menu entry text naming it.
const std::string& plysetCluster();
std::string plysetEntryText();

// Diagnostic probes of the cloud client's Development class.
std::string developmentDelayURL(); // public delay endpoint answering after 10 seconds
std::string developmentInvalidTokenURL(); // session-info URL on the proxy host of the default domain

// Messages about the configuration files of the last reading (one per skipped file or ignored key); empty when
// every file present was taken whole.
std::vector<std::string> configurationProblems();
// The layer files in the order they apply, whether they exist or not.
std::vector<std::string> configurationFiles();

} // namespace Deployment
