#include "helpers/DeploymentConfig.h"

#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace Deployment {

namespace {

const char* const kProdEU = "kivocloud.example";
const char* const kProdUS = "us.kivocloud.example";
const char* const kBrand2ProdEU = "aurocloud.example";
const char* const kBrand2ProdUS = "us.aurocloud.example";
const char* const kTestEU = "stage.kivocloud.example";
const char* const kBrand2TestEU = "stage.aurocloud.example";

const char* const kDevCur = "cur.kivodev.example";
const char* const kDevNext = "next.kivodev.example";
const char* const kDevFuture = "future.kivodev.example";
const char* const kDevCI = "ci.kivodev.example";
const char* const kBrand2DevCur = "cur.aurodev.example";
const char* const kBrand2DevNext = "next.aurodev.example";
const char* const kBrand2DevFuture = "future.aurodev.example";
const char* const kBrand2DevCI = "ci.aurodev.example";
const char* const kQA0 = "qa0.kivodev.example";
const char* const kQA1 = "qa1.kivodev.example";
const char* const kQA2 = "qa2.kivodev.example";
const char* const kQA3 = "qa3.kivodev.example";

const char* const kPreviewIdP = "login.preview.kivoid.example";
const char* const kProductionIdP = "login.kivoid.example";
const char* const kEmeaIdP = "login.emea.kivoid.example";

const char* const kUpdateFeedURL = "https://downloads.kivocloud.example/kivoSSO/linux/";
const char* const kStartPage = "https://www.kivocloud.example/";
const char* const kVedeSampleSite = "https://vede-samples.kivocloud.example/index.html";
const char* const kWebFontTestPage = "https://webfonts.test.example/font-test.html";
const char* const kCookieTestPage = "https://cookies.test.example/cookie-test.html";
const char* const kDelayURL = "https://httpbin.example/delay/10";

std::mutex sFamiliesMutex;
std::optional<DomainFamilies> sFamiliesForTesting;

std::string envValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The override file's JSON document; null when there is none or it does not parse.
nlohmann::json overrideDocument()
{
    const std::string path = envValue("KIVO_DEPLOYMENT_OVERRIDE");
    if (path.empty())
        return nullptr;
    bool ok = false;
    const std::string text = QV::readFileContent(path, &ok);
    if (!ok)
        return nullptr;
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return nullptr;
    return doc;
}

std::string overrideString(const char* key, const std::string& fallback)
{
    const auto doc = overrideDocument();
    if (doc.is_object()) {
        const auto it = doc.find(key);
        if (it != doc.end() && it->is_string())
            return it->get<std::string>();
    }
    return fallback;
}

// Reads one family list; keeps the built-in list when the member is absent or not an array of strings.
void overrideFamily(const nlohmann::json& families, const char* key, std::vector<std::string>& target)
{
    const auto it = families.find(key);
    if (it == families.end() || !it->is_array())
        return;
    std::vector<std::string> values;
    for (const auto& element : *it) {
        if (!element.is_string())
            return;
        values.push_back(element.get<std::string>());
    }
    target = std::move(values);
}

} // namespace

const std::vector<std::string>& builtInDomains()
{
    static const std::vector<std::string> domains{
        kProdEU, kProdUS, kBrand2ProdEU, kTestEU, kBrand2TestEU, kDevCur, kDevNext,
        kDevFuture, kDevCI, kBrand2DevCur, kBrand2DevNext, kQA0, kQA1, kQA2,
    };
    return domains;
}

const std::string& defaultDomain()
{
    return builtInDomains().front();
}

const std::vector<IdentityProviderRow>& identityProviderTable()
{
    static const std::vector<IdentityProviderRow> table{
        {kTestEU, kPreviewIdP},          {kBrand2TestEU, kPreviewIdP}, {kProdEU, kProductionIdP},
        {kBrand2ProdEU, kProductionIdP}, {"kivodev.example", kEmeaIdP}, {"aurodev.example", kEmeaIdP},
    };
    return table;
}

std::string identityProviderForDomain(const std::string& domain)
{
    for (const auto& row : identityProviderTable()) {
        if (QV::iendsWith(domain, row.domainSuffix))
            return row.host;
    }
    return {};
}

const DomainFamilies& builtInDomainFamilies()
{
    static const DomainFamilies families{
        {kProdEU, kProdUS, kBrand2ProdEU, kBrand2ProdUS},
        {kQA0, kQA1, kQA2, kQA3, kDevCur, kDevNext, kDevFuture, kDevCI, kBrand2DevCur, kBrand2DevNext,
         kBrand2DevFuture, kBrand2DevCI},
        {kTestEU, kBrand2TestEU},
    };
    return families;
}

DomainFamilies domainFamilies()
{
    {
        std::lock_guard<std::mutex> lock(sFamiliesMutex);
        if (sFamiliesForTesting)
            return *sFamiliesForTesting;
    }
    DomainFamilies families = builtInDomainFamilies();
    const auto doc = overrideDocument();
    if (doc.is_object()) {
        const auto it = doc.find("families");
        if (it != doc.end() && it->is_object()) {
            overrideFamily(*it, "production", families.production);
            overrideFamily(*it, "development", families.development);
            overrideFamily(*it, "preProduction", families.preProduction);
        }
    }
    return families;
}

std::vector<std::string> scanDomainsFor(const std::string& domain)
{
    const DomainFamilies families = domainFamilies();
    for (const auto* family : {&families.production, &families.development, &families.preProduction}) {
        for (const auto& member : *family) {
            if (member == domain)
                return *family;
        }
    }
    return {domain};
}

void setFamiliesForTesting(const DomainFamilies& families)
{
    std::lock_guard<std::mutex> lock(sFamiliesMutex);
    sFamiliesForTesting = families;
}

void resetFamiliesForTesting()
{
    std::lock_guard<std::mutex> lock(sFamiliesMutex);
    sFamiliesForTesting.reset();
}

std::string updateFeedURL()
{
    std::string url = envValue("KIVO_UPDATE_FEED_URL");
    if (url.empty())
        url = overrideString("updateFeedURL", kUpdateFeedURL);
    if (url.empty() || url.back() != '/')
        url += '/';
    return url;
}

std::string feedFileURL(const std::string& fileName)
{
    return updateFeedURL() + fileName;
}

std::string startPage()
{
    return overrideString("startPage", kStartPage);
}

std::string vedeSampleSite()
{
    return overrideString("vedeSampleSite", kVedeSampleSite);
}

std::string webFontTestPage()
{
    return overrideString("webFontTestPage", kWebFontTestPage);
}

std::string cookieTestPage()
{
    return overrideString("cookieTestPage", kCookieTestPage);
}

const std::string& plysetCluster()
{
    static const std::string cluster = kDevCur;
    return cluster;
}

std::string plysetEntryText()
{
    return "Plyset (" + plysetCluster() + " only)";
}

std::string developmentDelayURL()
{
    return overrideString("developmentDelayURL", kDelayURL);
}

std::string developmentInvalidTokenURL()
{
    return overrideString("developmentInvalidTokenURL", "https://proxy." + defaultDomain() + "/session/current/info");
}

} // namespace Deployment
