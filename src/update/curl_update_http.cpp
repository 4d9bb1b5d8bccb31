#include "update/curl_update_http.hpp"

#include <curl/curl.h>

#include <memory>

namespace quorvin::update {
namespace {

struct Transfer {
    CURL* curl = nullptr;
    const BodySink* sink = nullptr;
    bool bad_status = false;
    bool stopped = false;
};

bool success_status(long status) {
    return status >= 200 && status <= 299;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (!success_status(status)) {
        transfer.bad_status = true;
        return 0;
    }
    if (!(*transfer.sink)(std::string_view(data, size * count))) {
        transfer.stopped = true;
        return 0;
    }
    return size * count;
}

}  // namespace

Result<FetchResult> CurlUpdateHttp::get(const std::string& url, std::chrono::seconds time_limit,
                                        const BodySink& sink) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   &curl_easy_cleanup);
    if (!curl)
        return fail("failed to build the HTTP client");
    Transfer transfer{curl.get(), &sink};
    const bool plain_http = url.starts_with("http://");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, plain_http ? "http,https" : "https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(time_limit).count()));
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(curl.get());
    FetchResult result;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
    result.detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    if (transfer.bad_status || (code == CURLE_OK && !success_status(result.status))) {
        result.outcome = FetchOutcome::bad_status;
    } else if (transfer.stopped) {
        result.outcome = FetchOutcome::stopped;
    } else if (code == CURLE_OK) {
        result.outcome = FetchOutcome::complete;
    } else if (result.status == 0) {
        result.outcome = FetchOutcome::no_answer;
    } else if (!success_status(result.status)) {
        result.outcome = FetchOutcome::bad_status;
    } else {
        result.outcome = FetchOutcome::body_failed;
    }
    return result;
}

}  // namespace quorvin::update
