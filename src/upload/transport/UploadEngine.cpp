#include "upload/transport/UploadEngine.h"

#include "ossclient/aos_http_io.h"

#include <curl/curl.h>

bool initialiseUploadEngine()
{
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return false;
    // Setting the library up twice would lose its first pool and mutex.
    const bool storageLibraryUp = aos_default_http_request_options != nullptr;
    return storageLibraryUp || aos_http_io_initialize(nullptr, 0) == AOSE_OK;
}

void shutDownUploadEngine()
{
    aos_http_io_deinitialize();
    curl_global_cleanup();
}
