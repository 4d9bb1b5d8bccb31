#include "window/web_policy.hpp"

#include "core/text.hpp"

namespace quorvin {
namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           text::ascii_lower(text.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::string app_page_uri(std::string_view page) {
    return std::string(app_origin) + "/" + std::string(page);
}

bool is_app_uri(std::string_view uri) {
    // The slash after the host matters: "quorvin://app.example/" or "quorvin://app@host/" are
    // other origins.
    return uri.starts_with(std::string(app_origin) + "/");
}

std::optional<std::string> app_file_path(std::string_view uri) {
    if (!is_app_uri(uri))
        return std::nullopt;
    std::string_view path = uri.substr(app_origin.size() + 1);
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty())
        return "index.html";
    if (path.find('%') != std::string_view::npos || path.find('\\') != std::string_view::npos)
        return std::nullopt;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..")
            return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return std::string(path);
}

bool is_external_link(std::string_view uri) {
    std::string_view rest;
    if (starts_with_ci(uri, "https://")) {
        rest = uri.substr(8);
    } else if (starts_with_ci(uri, "http://")) {
        rest = uri.substr(7);
    } else {
        return false;
    }
    for (const unsigned char c : uri) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    const auto host_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, host_end);
    const auto at = authority.rfind('@');
    const std::string_view host =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    return !host.empty() && host[0] != ':';
}

std::string_view mime_type_for(std::string_view path) {
    struct Type {
        std::string_view extension, mime;
    };
    static constexpr Type types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain; charset=utf-8"},
        {".webmanifest", "application/manifest+json"},
    };
    const std::string lower = text::ascii_lower(path);
    for (const auto& type : types) {
        if (lower.ends_with(type.extension))
            return type.mime;
    }
    return "application/octet-stream";
}

}  // namespace quorvin
