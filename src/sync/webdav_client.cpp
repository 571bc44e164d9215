/*
 * Sends WebDAV requests through libcurl and turns their outcomes into responses or exceptions. The
 * public operations all pass through _request, which builds the URL and headers, runs one blocking
 * transfer on a fresh handle and returns whatever status came back; the operations then judge that
 * status, mostly with _raise_for_status. While a transfer runs, the on_* callbacks share one
 * Transfer object that holds the answer, the files being streamed and the reason for a local
 * failure. A download goes to a side file that is renamed only after the status and the final
 * flush are checked.
 */
#include "sync/webdav_client.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>
#include <QXmlStreamReader>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/text.h"

namespace cloud {
namespace {

const char* const USER_AGENT = "LYclip-WebDAVLite/1.0";

const char* const PROPFIND_BODY =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\">\n"
    "  <d:prop><d:resourcetype/></d:prop>\n"
    "</d:propfind>\n";

// curl_global_init is not safe to run concurrently on every libcurl build, so the once flag makes
// the first client constructed do it and lets later ones pass through.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only `text` is lowered, so `prefix` must already be lower case. A text shorter than the prefix
// gives a shorter substring and compares unequal.
bool starts_with_ci(const std::string& text, const std::string& prefix) {
    return core::lower_ascii(text.substr(0, prefix.size())) == prefix;
}

// Removes whole runs of slashes at the chosen ends and leaves inner ones alone: "//a/b/" with both
// flags gives "a/b". The begin < end checks let a path of slashes only become "".
std::string strip_slashes(const std::string& path, bool leading, bool trailing) {
    size_t begin = 0;
    size_t end = path.size();
    while (leading && begin < end && path[begin] == '/')
        ++begin;
    while (trailing && end > begin && path[end - 1] == '/')
        --end;
    return path.substr(begin, end - begin);
}

// How much is kept of an answer that came instead of a file being downloaded (an error's
// text).
constexpr size_t KEPT_BODY_LIMIT = 64 * 1024;

// The state of one request, handed to each libcurl callback as its user pointer. It lives on the
// stack of _request, so it is valid just for that transfer. With `receive` unset, `body` collects
// the whole answer; with it set, `body` holds only the text of an answer outside 2xx.
struct Transfer {
    CURL* curl = nullptr;
    std::string body;
    std::string etag;  // of the last response (a redirect's own is dropped)
    // Points at the client's own callback. A null pointer and an empty function both mean that
    // nobody watches, and the transfer then runs on without a cancel check.
    const std::function<bool(long long, long long)>* progress = nullptr;
    QFile* send = nullptr;
    QFile* receive = nullptr;
    bool checked_room = false;
    std::string local_error;  // why writing the answer to its file stopped
};

// "磁盘空间不足" with the folder and what is left there, when the disk under `path` is
// (nearly) full; "" otherwise.
std::string disk_full(const QString& path, long long needed = 0) {
    // One MiB of slack is demanded beyond `needed`. With 10 MiB needed and 10.5 MiB left, the disk
    // counts as full and the message says 10 MB left, 11 MB needed: the first figure is rounded
    // down, the second goes up to the next MB. A volume that cannot be queried counts as not full,
    // so the caller falls back on its own error text.
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    const long long left = disk.bytesAvailable();
    if (!disk.isValid() || left < 0 || left > needed + 1024 * 1024)
        return {};
    return "磁盘空间不足：" + QFileInfo(path).absolutePath().toStdString() + " 只剩 " +
           std::to_string(left / (1024 * 1024)) + " MB 可用" +
           (needed > 0 ? "，需要 " + std::to_string(needed / (1024 * 1024) + 1) + " MB" : "");
}

// libcurl hands over one complete header line per call, including those of redirect answers. A
// status line starts a new answer, so clearing the tag there keeps a redirect's ETag from being
// taken for the file's. Header names are matched in any case; returning less than the full size
// would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        t->etag.clear();
    } else if (line.size() > 5 && core::lower_ascii(line.substr(0, 5)) == "etag:") {
        t->etag = core::strip_space(line.substr(5));
    }
    return size * count;
}

// Sends each chunk of the answer to memory or to the file. The status is already known here
// because headers come before the body, so an error page never gets into the download. Returning
// anything but `n` makes libcurl stop with a write error.
size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (!t->receive) {
        t->body.append(data, n);
        return n;
    }
    if (status < 200 || status >= 300) {
        // An error's text, or a redirect's, in place of the file.
        t->body.append(data,
                       std::min(n, KEPT_BODY_LIMIT - std::min(KEPT_BODY_LIMIT, t->body.size())));
        return n;
    }
    if (!t->checked_room) {
        // A file the disk cannot take is refused before its first byte is written.
        t->checked_room = true;
        // Stays negative when the server announces no length. The room is then not checked ahead,
        // and a full disk shows up as a failed write below.
        curl_off_t length = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0) {
            const std::string full = disk_full(t->receive->fileName(), length);
            if (!full.empty()) {
                t->local_error = full;
                return 0;
            }
        }
    }
    // A short write counts as a failure too. The disk is asked again at this point, since other
    // programs may have used the space after the first check, and a full disk is named in
    // preference to Qt's general error.
    if (t->receive->write(data, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
        const std::string full = disk_full(t->receive->fileName(), static_cast<long long>(n));
        t->local_error = !full.empty() ? full
                                       : "无法写入 " + t->receive->fileName().toStdString() + "：" +
                                             t->receive->errorString().toStdString();
        return 0;
    }
    return n;
}

// Fills libcurl's buffer from the file. A read of 0 bytes means the end of the body, so a read
// error must be turned into the abort code rather than passed on as a count.
size_t on_send(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = t->send->read(buffer, static_cast<qint64>(size * count));
    if (n < 0) {
        t->local_error = "无法读取 " + t->send->fileName().toStdString() + "：" +
                         t->send->errorString().toStdString();
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(n);
}

// Back to the start when libcurl sends the body again (after a redirect).
int on_seek(void* user, curl_off_t offset, int origin) {
    // Offsets are handled from the start of the file only. For any other origin, or when the seek
    // fails, libcurl is told that seeking is impossible and may look for another way.
    auto* t = static_cast<Transfer*>(user);
    return origin == SEEK_SET && t->send->seek(static_cast<qint64>(offset))
               ? CURL_SEEKFUNC_OK
               : CURL_SEEKFUNC_CANTSEEK;
}

// Called repeatedly during a transfer, also while no bytes move, which is what lets a stalled
// request be cancelled. A nonzero return makes curl_easy_perform fail, and _request reports that
// as a WebDAVError. As soon as an upload size is known, the upload's figures are shown instead of
// the download's.
int on_progress(void* user, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total,
                curl_off_t ul_now) {
    const auto* t = static_cast<Transfer*>(user);
    if (!t->progress || !*t->progress)
        return 0;
    const bool upload = ul_total > 0;
    const long long done = upload ? ul_now : dl_now;
    const long long total = upload ? ul_total : dl_total;
    return (*t->progress)(done, total) ? 0 : 1;
}

}  // namespace

// Makes a server's answer fit for an error message. The cut at `limit` counts bytes before
// escaping, so the result can be longer than that and a multi-byte character may be split, which
// does no harm as each of its bytes becomes \xNN.
std::string byte_literal(const std::string& bytes, std::size_t limit) {
    const std::string b = bytes.substr(0, limit);
    const bool has_single = b.find('\'') != std::string::npos;
    const bool has_double = b.find('"') != std::string::npos;
    // Double quotes are used only if that avoids escaping: it's becomes b"it's", while a text with
    // both kinds stays in single quotes and has its single ones escaped.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out = "b";
    out += quote;
    static const char* hex = "0123456789abcdef";
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, and the
    // shift below would give an index outside `hex`.
    for (unsigned char c : b) {
        if (c == '\\' || c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += quote;
    return out;
}

// Expects a raw path. A space becomes %20, but "%" is encoded as well, so a path that was already
// encoded would be encoded twice (%20 to %2520). Slashes are kept as separators.
std::string encode_path(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

WebDAVLiteClient::WebDAVLiteClient(const std::string& base_url, const std::string& username,
                                   const std::string& password, long long timeout, bool verify_ssl)
    : username_(username),
      password_(password),
      timeout_(timeout > 0 ? timeout : 20),
      verify_ssl_(verify_ssl) {
    const std::string url = core::strip_space(base_url);
    if (url.empty())
        throw std::invalid_argument("WebDAV URL 不能为空");
    base_url_ = strip_slashes(url, false, true) + "/";
    tls_ = starts_with_ci(base_url_, "https");
    global_init();
}

WebDAVLiteClient::Headers WebDAVLiteClient::_auth_headers() const {
    Headers h;
    h["User-Agent"] = USER_AGENT;
    // Credentials go out with the first request, without waiting for a 401. One of the two being
    // set is enough; with both empty the request is anonymous.
    if (!username_.empty() || !password_.empty()) {
        const QByteArray pair = QByteArray::fromStdString(username_ + ":" + password_);
        h["Authorization"] = "Basic " + pair.toBase64().toStdString();
    }
    return h;
}

std::string WebDAVLiteClient::_remote_url(const std::string& remote_path) const {
    return base_url_ + encode_path(strip_slashes(remote_path, true, false));
}

// Runs one request to its end and returns any HTTP status as a normal response; only transport and
// local file failures throw. `streams.send` takes precedence over `body` when both are given.
Response WebDAVLiteClient::_request(const std::string& method, const std::string& remote_path,
                                    const std::string* body, const Headers& headers,
                                    const Streams& streams) {
    const std::string url = _remote_url(remote_path);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw WebDAVError(method + " " + url + " 请求失败：libcurl unavailable");
    CURL* c = curl.get();
    Transfer transfer;
    transfer.curl = c;
    transfer.progress = &progress_;
    transfer.send = streams.send;
    transfer.receive = streams.receive;
    char error[CURL_ERROR_SIZE] = {0};

    // The caller's headers are laid over the common ones, so a header of the same name replaces
    // it. Names are compared with their case, so another spelling would be sent as a second
    // header.
    Headers merged = _auth_headers();
    for (const auto& [name, value] : headers)
        merged[name] = value;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : merged)
        list = curl_slist_append(list, (name + ": " + value).c_str());
    list = curl_slist_append(list, "Expect:");  // no 100-continue round trip before a body
    // libcurl keeps only a pointer to the list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list,
                                                                            curl_slist_free_all);

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // The system's proxy settings, where it has its own (Windows); else libcurl takes the
    // environment's proxy variables.
    if (!proxy_)
        proxy_ = platform::system_proxy_for(base_url_);
    // An empty string, unlike an unset option, also makes libcurl ignore the proxy variables of
    // the environment, so a direct route really is direct.
    if (proxy_->kind == platform::ProxyRoute::Kind::direct)
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    else if (proxy_->kind == platform::ProxyRoute::Kind::proxy)
        curl_easy_setopt(c, CURLOPT_PROXY, proxy_->proxy.c_str());
    // The limit holds for each step: connecting, and every wait for more bytes.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_));
    // Less than 1 byte per second for `timeout_` seconds ends the transfer. There is no limit on
    // the whole duration, so a large file on a slow line may take as long as it needs while bytes
    // keep coming.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout_));
    if (tls_) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify_ssl_ ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify_ssl_ ? 2L : 0L);
        // The system's trust store, where OpenSSL is told to look elsewhere.
        if (const char* bundle = std::getenv("SSL_CERT_FILE"); verify_ssl_ && bundle && *bundle)
            curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
    }
    // Redirects are followed for reading only. For the other methods a 3xx answer comes back as
    // the status and is refused by the callers' checks.
    if (method == "GET" || method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    }
    if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        // Changes just the method word. The kind of transfer is chosen by the options below:
        // upload for a file, post fields for a body in memory.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (streams.send) {
        // Read from the file as it goes out: memory does not grow with its size.
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, on_send);
        curl_easy_setopt(c, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, on_seek);
        curl_easy_setopt(c, CURLOPT_SEEKDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(streams.send->size()));
    } else if (body) {
        // The bytes are not copied, so `body` must outlive the transfer. The explicit size lets
        // them contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }

    const CURLcode rc = curl_easy_perform(c);
    // Checked before `rc`: a callback that stopped the transfer also makes libcurl fail, but with
    // a general write or abort error that would hide the real cause. It is thrown as a plain
    // runtime_error, not as a WebDAVError, because the server is not to blame.
    if (!transfer.local_error.empty())
        throw std::runtime_error(transfer.local_error);
    if (rc != CURLE_OK) {
        const std::string why = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
        throw WebDAVError(method + " " + url + " 请求失败：" + why);
    }
    Response response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    response.etag = std::move(transfer.etag);
    return response;
}

void WebDAVLiteClient::_raise_for_status(const std::string& method, const std::string& remote_path,
                                         const Response& response,
                                         std::initializer_list<long> ok_codes) const {
    // The accepted codes are tested first, so an operation can allow a status that is an error
    // elsewhere, as mkcol does with 405. The specific exception types let callers tell a missing
    // file or a lost condition from other failures.
    for (long ok : ok_codes)
        if (response.status == ok)
            return;
    const std::string url = _remote_url(remote_path);
    const std::string code = std::to_string(response.status);
    if (response.status == 401 || response.status == 403)
        throw WebDAVAuthError("认证失败（HTTP " + code + "）：" + url);
    if (response.status == 404)
        throw WebDAVNotFound("远程文件不存在（HTTP 404）：" + url);
    if (response.status == 412)
        throw WebDAVPreconditionFailed(method + " 失败（HTTP 412）：" + url + "，响应：" +
                                       byte_literal(response.body));
    throw WebDAVError(method + " 失败（HTTP " + code + "）：" + url + "，响应：" +
                      byte_literal(response.body));
}

void WebDAVLiteClient::mkcol(const std::string& remote_dir) {
    const Response r = _request("MKCOL", remote_dir, nullptr, {{"Content-Type", "text/plain"}});
    // 405 is what a server answers when the collection already exists, so creating a folder again
    // counts as success.
    _raise_for_status("MKCOL", remote_dir, r, {200, 201, 204, 405});
}

void WebDAVLiteClient::ensure_dir(const std::string& remote_dir) {
    const std::string dir = core::strip_space(remote_dir);
    if (dir.empty() || dir == "/")
        return;
    std::string built;
    size_t start = 0;
    // Creates the folders from the top down, since MKCOL fails where the parent is missing.
    // "/a/b/" sends MKCOL for "/a/" and then "/a/b/"; the empty pieces around the slashes are
    // skipped. The <= allows for a trailing slash, after which `start` equals the size and the
    // last piece is empty.
    while (start <= dir.size()) {
        const size_t end = dir.find('/', start);
        const std::string piece =
            dir.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) {
            built += "/" + piece;
            mkcol(built + "/");
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

void WebDAVLiteClient::upload_sync(const std::string& remote_path, const std::string& local_path,
                                   bool override, const std::string& if_match) {
    const QString local = QString::fromStdString(local_path);
    // Tested before any request, so a missing local file creates no folders on the server.
    if (!QFileInfo(local).isFile())
        throw LocalFileNotFound(local_path);
    const std::string inner = strip_slashes(remote_path, true, true);
    const size_t slash = inner.rfind('/');
    // "backup/img/a.png" makes sure of "/backup/img/" first, because a PUT does not create missing
    // parents. A name without a slash lies directly in the base folder and needs none.
    if (slash != std::string::npos)
        ensure_dir("/" + inner.substr(0, slash) + "/");
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly))
        throw LocalFileNotFound(local_path);
    Headers extra{{"Content-Type", "application/octet-stream"}};
    // The two conditions exclude each other: with `override` false, `if_match` is not looked at.
    // The server checks the condition as part of the PUT, which leaves no gap for another machine
    // between a check and the upload.
    if (!override)
        extra["If-None-Match"] = "*";
    else if (!if_match.empty())
        extra["If-Match"] = if_match;
    const Response r = _request("PUT", remote_path, nullptr, extra, Streams{&file, nullptr});
    _raise_for_status("PUT", remote_path, r, {200, 201, 204});
}

std::string WebDAVLiteClient::download_sync(const std::string& remote_path,
                                            const std::string& local_path) {
    const QString local = QString::fromStdString(local_path);
    const QString folder = QFileInfo(local).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("无法创建文件夹 " + folder.toStdString());
    // Written beside as it arrives, and put in place once whole: a failed download leaves
    // the file that was there as it was, and nothing of itself.
    QFile part(local + QStringLiteral(".part"));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(part.errorString().toStdString() + ": " + local_path);
    struct RemovePart {
        const QString path;  // gone once renamed
        ~RemovePart() { QFile::remove(path); }
    } remove_part{part.fileName()};
    const Response r = _request("GET", remote_path, nullptr, {}, Streams{nullptr, &part});
    // Stricter than on_data, which writes the body of any 2xx answer: a 206, for instance, may
    // hold just part of the file and must not take its place.
    _raise_for_status("GET", remote_path, r, {200});
    // QFile buffers its writes, so a full disk may not show until here. Without this check a
    // cut-off file could be put in place as whole.
    if (!part.flush()) {
        const std::string full = disk_full(local);
        throw std::runtime_error(!full.empty() ? full
                                               : "无法写入 " + local_path + "：" +
                                                     part.errorString().toStdString());
    }
    part.close();
    // QFile::rename refuses to overwrite, so the old file has to go first. By now the new one is
    // complete and closed.
    QFile::remove(local);
    if (!part.rename(local))
        throw std::runtime_error("无法保存 " + local_path + "：" +
                                 part.errorString().toStdString());
    return r.etag;
}

bool WebDAVLiteClient::exists(const std::string& remote_path) {
    const Response head = _request("HEAD", remote_path);
    if (head.status == 200)
        return true;
    if (head.status == 404)
        return false;
    // Some servers refuse HEAD, on folders above all, so any status but 200 and 404 is asked again
    // with PROPFIND. That answer also carries a body, which HEAD's cannot, for the error message.
    const std::string body = PROPFIND_BODY;
    const Response r =
        _request("PROPFIND", remote_path, &body,
                 {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}});
    if (r.status == 207)
        return true;
    if (r.status == 404)
        return false;
    // The status is neither 207 nor 404 at this point, so this call throws.
    _raise_for_status("PROPFIND", remote_path, r, {207});
    return false;
}

std::vector<std::string> WebDAVLiteClient::list_files(const std::string& remote_dir) {
    const std::string body = PROPFIND_BODY;
    const Response r =
        _request("PROPFIND", remote_dir, &body,
                 {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}});
    if (r.status == 404)
        return {};
    _raise_for_status("PROPFIND", remote_dir, r, {207});
    // Each response names one entry by its path; collections (the folder itself among
    // them) are left out.
    std::vector<std::string> names;
    // Elements are matched by their local name, so it does not matter which prefix the server
    // gives the DAV: namespace.
    QXmlStreamReader xml(QByteArray::fromStdString(r.body));
    QString href;
    bool collection = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("response")) {
                // Reset for each entry; otherwise one folder would mark the files after it as
                // folders too.
                href.clear();
                collection = false;
            } else if (xml.name() == QLatin1String("href")) {
                href = xml.readElementText();
            } else if (xml.name() == QLatin1String("collection")) {
                collection = true;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("response")) {
            // "/dav/img/a%20b.png" gives "a b.png", the decoded form that can be compared with
            // local names. A path ending in a slash gives an empty name and is dropped, even if
            // the server did not mark it as a collection.
            const QString path = QUrl::fromPercentEncoding(href.toUtf8());
            const QString name = path.section(QLatin1Char('/'), -1);
            if (!collection && !name.isEmpty())
                names.push_back(name.toStdString());
        }
    }
    // The loop also ends at a parse error. The names read so far are then discarded, as a cut-off
    // list would make files look missing on the server.
    if (xml.hasError())
        throw WebDAVError("PROPFIND " + _remote_url(remote_dir) + " 的应答无法读取：" +
                          xml.errorString().toStdString());
    return names;
}

}  // namespace cloud
