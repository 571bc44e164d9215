/*
 * Works out the user's folders and the local socket's name, and checks who is at the socket's
 * other end, using environment variables, the password database and the effective user id. The
 * configuration and data folder functions just build a path; ensure_private_dir is what creates a
 * folder. user_runtime_dir calls it for its fallback, and user_scoped_ipc_name places the socket
 * in the folder that comes out.
 */
#include "platform/x11/user_paths.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/ipc.h"
#include "platform/null/neutral.h"
#include "platform/process.h"

namespace platform {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string home_dir() {
    std::string home = env("HOME");
    if (!home.empty())
        return home;
    // Without HOME, the password database's entry for the effective user decides.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// lstat does not follow links, so a link to a private folder fails too.
bool is_own_private_dir(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Creates missing parents first by calling itself on the part before the last slash; for
// /home/u/.config/lyclip it stops at the first folder that exists. An existing path succeeds if it
// is a folder, even through a link.
bool make_dirs(const std::string& dir, mode_t mode) {
    if (dir.empty())
        return false;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash), 0700))
        return false;
    // EEXIST means that another process made it since the stat above.
    return ::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

// The program's folder under the XDG base folder named by `variable`, or under `fallback`
// in the home folder when the variable holds no absolute path.
std::string xdg_program_dir(const char* variable, const char* fallback) {
    std::string base = env(variable);
    if (base.empty() || base[0] != '/') {
        const std::string home = home_dir();
        if (home.empty())
            return {};
        base = home + fallback;
    }
    return base + "/lyclip";
}

}  // namespace

std::string user_config_dir() {
    return xdg_program_dir("XDG_CONFIG_HOME", "/.config");
}

bool ensure_private_dir(const std::string& dir) {
    if (!make_dirs(dir, 0700))
        return false;
    struct stat st {};
    // make_dirs accepts a link to a folder; lstat here turns it down, along with a folder of
    // another user.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // A folder of ours that is open to others is closed rather than refused.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return false;
    return true;
}

std::string per_user_data_dir() {
    return xdg_program_dir("XDG_DATA_HOME", "/.local/share");
}

bool folder_is_writable(const std::string& dir) {
    struct stat st {};
    // Creating a file in a folder takes both write and search permission.
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(dir.c_str(), W_OK | X_OK) == 0;
}

void write_console(bool to_error, const std::string& utf8) {
    neutral::write_console(to_error, utf8);
}
void allow_foreground_for_others() {}

std::string user_runtime_dir() {
    const std::string xdg = env("XDG_RUNTIME_DIR");
    if (!xdg.empty() && xdg[0] == '/') {
        struct stat st {};
        if (::stat(xdg.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            return xdg;
    }
    // Any user can create names in /tmp, so this one may be taken already; the checks below then
    // fail and the result is empty.
    const std::string fallback = "/tmp/lyclip-" + std::to_string(::geteuid());
    if (ensure_private_dir(fallback) && is_own_private_dir(fallback))
        return fallback;
    return {};
}

std::string user_scoped_ipc_name(const std::string& base) {
    const std::string dir = user_runtime_dir();
    if (!dir.empty())
        return dir + "/" + base;
    // No private folder could be had: at least keep users apart by name.
    return base + "-" + std::to_string(::geteuid());
}

bool ipc_peer_is_current_user(long long socket_descriptor) {
    // The kernel supplies these credentials for a Unix socket, so the peer cannot simply claim a
    // user id.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(socket_descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) !=
        0)
        return false;
    return cred.uid == ::geteuid();
}

}  // namespace platform

namespace platform {

std::string executable_path() {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminator; its return value is the path's length.
    buf.resize(static_cast<size_t>(n));
    return buf;
}

}  // namespace platform
