// An empty program linked with kivo's libraries (KIVO_WITH_QT_CORE: Qt Core and libcurl, linked as kivo is) or
// with libcurl alone. The bench runs both beside `kivo --version` and `curl --version`: their difference is what
// loading Qt Core costs by itself.
#ifdef KIVO_WITH_QT_CORE
#include <QtCore/QtGlobal>
#endif

#include <curl/curl.h>

#include <cstdio>

int main()
{
    // One call into each library, so that the linker keeps it; none starts anything (curl_version would ask every
    // TLS and compression library for its version).
    curl_free(nullptr);
#ifdef KIVO_WITH_QT_CORE
    std::printf("%s\n", qVersion());
#endif
    return 0;
}
