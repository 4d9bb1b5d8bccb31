#include "api/http_transport.hpp"

#include "core/text.hpp"

namespace quorvin {

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    const std::string wanted = text::ascii_lower(name);
    for (const auto& h : headers) {
        if (text::ascii_lower(h.name) == wanted)
            return h.value;
    }
    return std::nullopt;
}

HttpFailure http_failure(const Error& error) {
    switch (error.code()) {
        case transport_code::connection_failed:
            return HttpFailure::connection_failed;
        case transport_code::timed_out:
            return HttpFailure::timed_out;
        case transport_code::unreadable:
            return HttpFailure::unreadable;
        case transport_code::client_build:
            return HttpFailure::client_build;
        case transport_code::not_paired:
            return HttpFailure::not_paired;
        default:
            return http_status_of(error) ? HttpFailure::http_status : HttpFailure::other;
    }
}

Error http_status_error(std::string message, int status) {
    return Error(std::move(message), transport_code::http_status_base + status);
}

std::optional<int> http_status_of(const Error& error) {
    const int status = error.code() - transport_code::http_status_base;
    if (status >= 100 && status <= 999)
        return status;
    return std::nullopt;
}

}  // namespace quorvin
