// Secret protection on Linux: libsodium's secretbox (XSalsa20-Poly1305) with a random key
// that belongs to the current user. The key is kept in a 0600 file in the user's
// configuration folder, never beside the program, so a copied program folder or settings
// file does not carry it along.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/secrets.h"
#include "platform/x11/user_paths.h"

namespace platform {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

bool read_exact(int fd, unsigned char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0;  // the file holds the key and nothing else
}

bool write_all(int fd, const unsigned char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, buf + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

enum class KeyState { missing, invalid, ok };

// Reads the key file; only a regular file of ours holding exactly one key counts. A link
// is never followed.
std::optional<Key> read_key(const std::string& path, KeyState& state) {
    state = KeyState::missing;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Only a file that is there but cannot be used is untrustworthy; a missing one may
        // appear at any moment from another thread or process making the key.
        if (errno != ENOENT)
            state = KeyState::invalid;
        return std::nullopt;
    }
    state = KeyState::invalid;
    struct stat st {};
    std::optional<Key> key;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        if ((st.st_mode & 077) != 0)
            ::fchmod(fd, 0600);
        Key k{};
        if (read_exact(fd, k.data(), k.size())) {
            key = k;
            state = KeyState::ok;
        }
        sodium_memzero(k.data(), k.size());
    }
    ::close(fd);
    return key;
}

// The user's key; made on first use when `create` is true.
std::optional<Key> user_key(bool create) {
    if (sodium_init() < 0)
        return std::nullopt;
    const std::string dir = user_config_dir();
    if (dir.empty())
        return std::nullopt;
    const std::string path = dir + "/secret.key";
    KeyState state;
    if (auto key = read_key(path, state))
        return key;
    if (!create || !ensure_private_dir(dir))
        return std::nullopt;
    if (state == KeyState::invalid) {
        // Not a key we can trust (a link, another user's file, the wrong size): keep it
        // aside and start a new key.
        const std::string aside = path + ".bad-" + std::to_string(::time(nullptr));
        if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
            return std::nullopt;
    }

    // Write the new key under a temporary name and link it into place, so that two
    // processes starting at once agree on one key and nobody reads a half-written file.
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return std::nullopt;
    Key k{};
    randombytes_buf(k.data(), k.size());
    bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, k.data(), k.size()) && ::fsync(fd) == 0;
    ::close(fd);
    sodium_memzero(k.data(), k.size());
    if (ok)
        ::link(tmp.c_str(), path.c_str());  // fails harmlessly when another process won
    ::unlink(tmp.c_str());
    return read_key(path, state);
}

}  // namespace

std::optional<std::string> protect_secret(const std::string& clear) {
    auto key = user_key(true);
    if (!key)
        return std::nullopt;
    std::string blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), out,
                          key->data());
    sodium_memzero(key->data(), key->size());
    return blob;
}

std::optional<std::string> unprotect_secret(const std::string& blob) {
    if (blob.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    auto key = user_key(false);
    if (!key)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
    const size_t cipher_len = blob.size() - crypto_secretbox_NONCEBYTES;
    std::string clear(cipher_len - crypto_secretbox_MACBYTES, '\0');
    int rc =
        crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                   in + crypto_secretbox_NONCEBYTES, cipher_len, in, key->data());
    sodium_memzero(key->data(), key->size());
    if (rc != 0)
        return std::nullopt;
    return clear;
}

}  // namespace platform
