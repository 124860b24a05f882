/*
 * Checks the cluster scan report text: a header line, then one tab-indented line per organization
 * row giving domain, name and id, with each site shown by its first application type, or "(null)"
 * when it has none.
 */
#include "app/commands/ClusterScan.h"

#include <gtest/gtest.h>

TEST(ClusterScanText, SitesByFirstApplicationTypeOrNull)
{
    KivoCloudAPI::Site orra;
    orra.applicationTypes = {"orra", "vettra"};
    KivoCloudAPI::Site untyped;
    const std::vector<ClusterScan::OrgDomain> rows{
        {"R1", "One", "a.example", {orra, untyped}},
        {"R2", "Two", "b.example", {}},
    };
    EXPECT_EQ(ClusterScan::resultText(rows), "\nMy Organizations on All Cluster Domains:"
                                             "\n\ta.example, One, R1, [orra, (null)]"
                                             "\n\tb.example, Two, R2, []");
    EXPECT_EQ(ClusterScan::resultText({}), "\nMy Organizations on All Cluster Domains:");
}
