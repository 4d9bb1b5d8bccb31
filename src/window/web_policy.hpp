#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvin {

// The pages are served only from the application's own scheme, under this origin.
inline constexpr std::string_view app_scheme = "quorvin";
inline constexpr std::string_view app_origin = "quorvin://app";

// Sent with every page (response header and <meta> fallback). The command bridge needs no
// network connection, so connections go to the application's origin only.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'self'; "
    "frame-ancestors 'none'; form-action 'none'";

// The address of a page, e.g. "quorvin://app/index.html".
std::string app_page_uri(std::string_view page);

// True for addresses of the application's own pages (and only those).
bool is_app_uri(std::string_view uri);

// The file an application address names ("index.html", "assets/index-1a2b.js"): query and
// fragment dropped, percent-escapes refused, and no "." or ".." segments; nullopt otherwise.
std::optional<std::string> app_file_path(std::string_view uri);

// Links that may be handed to the user's browser: absolute http and https addresses with a host
// and no white space or control characters.
bool is_external_link(std::string_view uri);

// Content type by file extension; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

}  // namespace quorvin
