// A WebDAV server's answer as the client judges it: any status and body, for a remote path
// of any bytes. The error texts stay bounded and printable.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sync/webdav_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string path = in.ConsumeRandomLengthString(200);
    cloud::Response response;
    response.status = in.ConsumeIntegralInRange<long>(-1, 1000);
    response.body = in.ConsumeRemainingBytesAsString();
    const cloud::WebDAVLiteClient client("https://dav.example.org/remote.php/dav/files/u/", "u",
                                         "p");
    try {
        client._raise_for_status("PROPFIND", path, response, {207});
    } catch (const cloud::WebDAVError& e) {
        // The body appears as an escaped literal of at most 300 bytes (4 characters each).
        if (std::string(e.what()).size() > 2000 + 3 * path.size() + 1300)
            std::abort();
    }
    const std::string literal = cloud::byte_literal(response.body);
    for (unsigned char c : literal)
        if (c < 0x20 || c > 0x7e)
            std::abort();
    (void)cloud::encode_path(path);
    return 0;
}
