// The fake backend: secrets protected reversibly.
#include "platform/fake/fake.h"
#include "platform/secrets.h"

namespace platform {

// A reversible stand-in, so that the settings file's protected form can be exercised.
std::optional<std::string> protect_secret(const std::string& clear) {
    return "fake:" + clear;
}
std::optional<std::string> unprotect_secret(const std::string& blob) {
    if (blob.rfind("fake:", 0) != 0)
        return std::nullopt;
    return blob.substr(5);
}

}  // namespace platform
