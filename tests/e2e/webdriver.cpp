#include "e2e/webdriver.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <glib.h>

namespace quorvin::e2e {
namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

constexpr std::string_view element_key = "element-6066-11e4-a52e-4f735466cecf";

}  // namespace

Json WebDriver::request(std::string_view method, const std::string& url, const Json* body,
                        std::chrono::milliseconds timeout) {
    CURL* curl = curl_easy_init();
    std::string answer;
    const std::string payload = body ? body->dump() : std::string();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    }
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK)
        throw WebDriverError(fmt::format("{} {}: {}", method, url, curl_easy_strerror(code)));
    Json parsed = Json::parse(answer, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        throw WebDriverError(fmt::format("{} {}: HTTP {} {}", method, url, status, answer));
    Json value = parsed.contains("value") ? parsed["value"] : Json();
    if (status != 200) {
        const std::string error = value.is_object() ? value.value("error", "") : "";
        const std::string message = value.is_object() ? value.value("message", "") : answer;
        throw WebDriverError(fmt::format("{} {}: {} ({})", method, url, error, message));
    }
    return value;
}

bool WebDriver::ready() {
    try {
        const Json status = request("GET", base_ + "/status", nullptr, std::chrono::seconds(2));
        return status.value("ready", false);
    } catch (const WebDriverError&) {
        return false;
    }
}

void WebDriver::new_session(const std::string& binary, const Json& args,
                            std::chrono::seconds timeout) {
    const Json body = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
    const Json value = request("POST", base_ + "/session", &body, timeout);
    session_ = value.at("sessionId").get<std::string>();
    session_request("POST", "/timeouts", {{"script", 30000}, {"pageLoad", 30000}});
}

void WebDriver::delete_session() {
    if (session_.empty())
        return;
    const std::string session = std::exchange(session_, {});
    request("DELETE", base_ + "/session/" + session, nullptr, std::chrono::seconds(20));
}

Json WebDriver::session_request(std::string_view method, std::string_view path, const Json& body,
                                std::chrono::milliseconds timeout) {
    if (session_.empty())
        throw WebDriverError("no session");
    const std::string url = base_ + "/session/" + session_ + std::string(path);
    return request(method, url, method == "GET" || method == "DELETE" ? nullptr : &body, timeout);
}

Json WebDriver::execute(std::string_view script, const Json& args) {
    return session_request("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

Json WebDriver::execute_async(std::string_view script, const Json& args) {
    return session_request("POST", "/execute/async", {{"script", script}, {"args", args}},
                           std::chrono::seconds(40));
}

std::string WebDriver::current_url() {
    return session_request("GET", "/url", nullptr).get<std::string>();
}

std::string WebDriver::title() {
    return session_request("GET", "/title", nullptr).get<std::string>();
}

std::string WebDriver::screenshot_png() {
    const std::string encoded = session_request("GET", "/screenshot", nullptr).get<std::string>();
    gsize size = 0;
    guchar* bytes = g_base64_decode(encoded.c_str(), &size);
    std::string png(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    return png;
}

Json WebDriver::find(std::string_view css) {
    return session_request("POST", "/element", {{"using", "css selector"}, {"value", css}});
}

void WebDriver::click(const Json& element) {
    session_request("POST", "/element/" + element.at(element_key).get<std::string>() + "/click",
                    Json::object());
}

void WebDriver::send_keys(const Json& element, std::string_view text) {
    session_request("POST", "/element/" + element.at(element_key).get<std::string>() + "/value",
                    {{"text", text}});
}

void WebDriver::switch_to_frame(const Json& element) {
    session_request("POST", "/frame", {{"id", element}});
}

void WebDriver::switch_to_top() {
    session_request("POST", "/frame", {{"id", nullptr}});
}

std::string WebDriver::window_handle() {
    return session_request("GET", "/window", nullptr).get<std::string>();
}

std::vector<std::string> WebDriver::window_handles() {
    return session_request("GET", "/window/handles", nullptr).get<std::vector<std::string>>();
}

void WebDriver::switch_to_window(std::string_view handle) {
    session_request("POST", "/window", {{"handle", handle}});
}

}  // namespace quorvin::e2e
