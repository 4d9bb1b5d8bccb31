#include "api/curl_transport.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace quorvin {
namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one transfer collects from curl's callbacks.
struct Transfer {
    const HttpRequest* request = nullptr;
    std::string body;
    std::size_t body_bytes = 0;
    bool too_large = false;
    bool sink_refused = false;
    // Header block being read, and whether a final (non-1xx, non-followed) block has ended:
    // from then on a failure concerns the body of an answer that did arrive.
    int block_status = 0;
    bool block_has_location = false;
    bool answer_arrived = false;
    int status = 0;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        const auto space = line.find(' ');
        t.block_status = space == std::string_view::npos ? 0 : std::atoi(line.data() + space + 1);
        t.block_has_location = false;
        t.answer_arrived = false;
    } else if (text::ascii_lower(line.substr(0, 9)) == "location:") {
        t.block_has_location = true;
    } else if (line == "\r\n" || line == "\n") {
        const bool informational = t.block_status >= 100 && t.block_status <= 199;
        const bool followed = t.request->follow_redirects && t.block_has_location &&
                              is_followed_redirect(t.block_status);
        if (!informational && !followed) {
            t.answer_arrived = true;
            t.status = t.block_status;
        }
    }
    return size * count;
}

// curl asks this while a transfer lasts; a non-zero answer aborts it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& t = *static_cast<Transfer*>(user);
    return t.request->abandoned && t.request->abandoned() ? 1 : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view chunk(data, size * count);
    if (t.request->body_sink && t.status >= 200 && t.status <= 299) {
        if (!t.request->body_sink(chunk)) {
            t.sink_refused = true;
            return 0;
        }
        return chunk.size();
    }
    if (t.body.size() + chunk.size() > t.request->max_body_bytes) {
        t.too_large = true;
        return 0;
    }
    t.body.append(chunk);
    return chunk.size();
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlClient final : public HttpTransport {
  public:
    explicit CurlClient(const CurlClientOptions& options) : options_(options) {}

    ~CurlClient() override {
        for (CURL* handle : idle_)
            curl_easy_cleanup(handle);
        if (share_)
            curl_share_cleanup(share_);
    }

    Status init() {
        if (options_.shared_connections) {
            share_ = curl_share_init();
            if (!share_)
                return fail("curl_share_init failed");
            curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlClient::lock);
            curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlClient::unlock);
            curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
            for (auto data :
                 {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
                if (const CURLSHcode rc = curl_share_setopt(share_, CURLSHOPT_SHARE, data)) {
                    return fail("sharing connections: {}", curl_share_strerror(rc));
                }
            }
        }
        CURL* first = curl_easy_init();
        if (!first)
            return fail("curl_easy_init failed");
        idle_.push_back(first);
        return {};
    }

    Result<HttpResponse> send(const HttpRequest& request) override {
        CURL* handle = acquire();
        if (!handle)
            return fail(Error("curl_easy_init failed", transport_code::client_build));
        auto result = perform(handle, request);
        release(handle);
        return result;
    }

  private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CurlClient*>(user)->locks_[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CurlClient*>(user)->locks_[data].unlock();
    }

    CURL* acquire() {
        {
            std::lock_guard guard(pool_mutex_);
            if (!idle_.empty()) {
                CURL* handle = idle_.back();
                idle_.pop_back();
                curl_easy_reset(handle);
                return handle;
            }
        }
        return curl_easy_init();
    }

    void release(CURL* handle) {
        std::lock_guard guard(pool_mutex_);
        if (idle_.size() < 8) {
            idle_.push_back(handle);
        } else {
            curl_easy_cleanup(handle);
        }
    }

    Result<HttpResponse> perform(CURL* h, const HttpRequest& request) {
        Transfer transfer;
        transfer.request = &request;
        std::array<char, CURL_ERROR_SIZE> error_text{};

        std::unique_ptr<curl_slist, SlistDeleter> headers;
        auto add_header = [&](const std::string& line) {
            curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
            if (grown) {
                (void)headers.release();
                headers.reset(grown);
            }
        };
        for (const auto& header : request.headers)
            add_header(header.name + ": " + header.value);
        add_header("Expect:");  // no 100-continue round trip before large uploads

        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text.data());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                         request.https_redirects_only ? "https" : "http,https");
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options_.ca_file.empty())
            curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
        curl_easy_setopt(h, CURLOPT_USERAGENT, "quorvin-desktop-agent");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
        // curl counts idle time in whole seconds and drops a connection idle for more than
        // this many: one less makes a connection idle for max_idle seconds go.
        curl_easy_setopt(
            h, CURLOPT_MAXAGE_CONN,
            static_cast<long>(std::max<std::int64_t>(options_.max_idle.count() - 1, 0)));
        if (share_)
            curl_easy_setopt(h, CURLOPT_SHARE, share_);
        const auto timeout = request.timeout ? request.timeout : options_.default_timeout;
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout ? static_cast<long>(timeout->count()) : 0L);

        if (request.method == "GET") {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (request.body) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        } else if (request.method == "POST") {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, request.abandoned ? 0L : 1L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

        const CURLcode rc = curl_easy_perform(h);
        // The handle goes back to the pool: nothing of this call may stay pointed to.
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);

        if (rc == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            return HttpResponse{static_cast<int>(status), std::move(transfer.body), std::nullopt};
        }
        const int code = rc == CURLE_OPERATION_TIMEDOUT ? transport_code::timed_out
                                                        : transport_code::connection_failed;
        std::string detail = error_text[0] ? error_text.data() : curl_easy_strerror(rc);
        if (transfer.too_large) {
            detail = fmt::format("response body larger than {} bytes", request.max_body_bytes);
        } else if (transfer.sink_refused) {
            detail = "the body receiver stopped the transfer";
        } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
            detail = "abandoned by its sender";
        }
        if (!transfer.answer_arrived)
            return fail(Error(std::move(detail), code));
        HttpResponse response{transfer.status, std::move(transfer.body), std::nullopt};
        response.body_error = Error(std::move(detail), transport_code::unreadable);
        return response;
    }

    CurlClientOptions options_;
    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::mutex pool_mutex_;
    std::vector<CURL*> idle_;
};

}  // namespace

Result<std::shared_ptr<HttpTransport>> make_curl_client(const CurlClientOptions& options) {
    global_init();
    auto client = std::make_shared<CurlClient>(options);
    if (auto ok = client->init(); !ok) {
        return fail(Error(ok.error().message(), transport_code::client_build));
    }
    return client;
}

}  // namespace quorvin
