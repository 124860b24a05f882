// kivo's libraries with nothing to do: Qt Core and libcurl loaded as kivo loads them, then exit. The bench runs it
// beside `kivo --version` and `curl --version` to show what loading Qt Core costs by itself.
#include <QtCore/QtGlobal>

#include <curl/curl.h>

#include <cstdio>

int main()
{
    // One call into each library, so that the linker keeps both.
    std::printf("%s %s\n", qVersion(), curl_version());
    return 0;
}
