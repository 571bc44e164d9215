// A small synchronous WebDAV client on libcurl with just what the cloud sync needs: create
// collections, upload a file, download a file, and probe whether a file exists. Every
// failure surfaces as one of three error types whose messages the user sees unchanged.
#pragma once

#include <QFile>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/network.h"

namespace cloud {

// Transport failures and unexpected statuses.
class WebDAVError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// Status 404.
class WebDAVNotFound : public WebDAVError {
  public:
    using WebDAVError::WebDAVError;
};
// Status 412: the file on the server is not the one a conditional request named.
class WebDAVPreconditionFailed : public WebDAVError {
  public:
    using WebDAVError::WebDAVError;
};
// Status 401 or 403.
class WebDAVAuthError : public WebDAVError {
  public:
    using WebDAVError::WebDAVError;
};
// The local file of an upload is missing; the message is its path.
class LocalFileNotFound : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The first bytes of a body as an escaped byte literal: b'...' (b"..." when the bytes hold
// a single quote and no double quote), printable ASCII as it is, \t \n \r, and \xNN.
std::string byte_literal(const std::string& bytes, std::size_t limit = 300);
// Percent-encodes every UTF-8 byte but letters, digits, "-._~" and "/", upper-case hex.
std::string encode_path(const std::string& path);

struct Response {
    long status = 0;
    std::string body;
    std::string etag;  // the ETag header as sent (quotes included), "" without one
};

// Files a request streams from and to instead of memory: the body to send, and where a
// successful answer's body goes (an error's stays in the response, its first 64 KiB).
struct Streams {
    QFile* send = nullptr;
    QFile* receive = nullptr;
};

class WebDAVLiteClient {
  public:
    // Throws std::invalid_argument "WebDAV URL 不能为空" for an empty URL.
    explicit WebDAVLiteClient(const std::string& base_url, const std::string& username = "",
                              const std::string& password = "", long long timeout = 20,
                              bool verify_ssl = true);

    const std::string& base_url() const { return base_url_; }
    long long timeout() const { return timeout_; }

    // Told the bytes moved so far and the expected total (0 when unknown) while a request
    // runs; returning false cancels it (it then fails as a transport failure).
    void set_progress(std::function<bool(long long done, long long total)> progress) {
        progress_ = std::move(progress);
    }

    void mkcol(const std::string& remote_dir);
    void ensure_dir(const std::string& remote_dir);
    // `override` false: only where the server has no such file (If-None-Match: *); else
    // with `if_match`: only over the file with that ETag. A 412 answer throws
    // WebDAVPreconditionFailed.
    void upload_sync(const std::string& remote_path, const std::string& local_path,
                     bool override = true, const std::string& if_match = "");
    // Returns the file's ETag ("" when the server sends none). The file is written beside
    // (`local_path` + ".part") as it arrives and put in place once whole; a failure leaves
    // what was at `local_path` as it was.
    std::string download_sync(const std::string& remote_path, const std::string& local_path);
    bool exists(const std::string& remote_path);
    // The names of the files directly in a folder (PROPFIND, Depth 1); none when the folder
    // is missing.
    std::vector<std::string> list_files(const std::string& remote_dir);

    using Headers = std::map<std::string, std::string>;
    Headers _auth_headers() const;
    std::string _remote_url(const std::string& remote_path) const;
    Response _request(const std::string& method, const std::string& remote_path,
                      const std::string* body = nullptr, const Headers& headers = {},
                      const Streams& streams = Streams());
    void _raise_for_status(const std::string& method, const std::string& remote_path,
                           const Response& response, std::initializer_list<long> ok_codes) const;

  private:
    std::string base_url_;
    std::string username_;
    std::string password_;
    long long timeout_ = 20;
    bool verify_ssl_ = true;
    bool tls_ = false;
    std::function<bool(long long, long long)> progress_;
    // The system's proxy for the server, asked once, at the first request.
    std::optional<platform::ProxyRoute> proxy_;
};

}  // namespace cloud
