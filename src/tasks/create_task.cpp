#include <fmt/format.h>

#include <array>

#include "core/text.hpp"
#include "tasks/tasks.hpp"

namespace quorvin {
namespace {

constexpr std::size_t max_name_length = 500;
constexpr std::size_t max_server_message = 300;
constexpr std::array<std::string_view, 3> accepted_statuses{"todo", "in_progress", "done"};

// The server's own explanation in an error body: `detail`, `title` or `message`.
std::optional<std::string> server_message(const HttpResponse& response) {
    if (response.body_error)
        return std::nullopt;
    auto body = parse_json_body(response.body);
    if (!body || !body->is_object())
        return std::nullopt;
    for (const auto key : {"detail", "title", "message"}) {
        Json text = trimmed_text_or_null(*body, key);
        if (!text.is_null())
            return std::string(
                text::prefix(text.get_ref<const std::string&>(), max_server_message));
    }
    return std::nullopt;
}

Error refusal(const HttpResponse& response, std::string_view path) {
    const auto message = server_message(response);
    auto explained = [&](std::string_view fallback) {
        return http_status_error(message ? *message : std::string(fallback), response.status);
    };
    switch (response.status) {
        case 403:
            return explained("you are not allowed to create tasks in this project");
        case 404:
            return explained("project not found for this workspace");
        case 409:
            return explained("this project is archived — restore it or pick another");
        case 422:
            return explained("the server refused these values");
        default:
            return http_status_error(
                message
                    ? fmt::format("HTTP {} on {} {}: {}", response.status, "POST", path, *message)
                    : fmt::format("HTTP {} on {} {}", response.status, "POST", path),
                response.status);
    }
}

}  // namespace

Result<Json> cmd_create_task(std::string_view project_id, std::string_view name,
                             const std::optional<std::string>& description, std::string_view status,
                             const ApiServices& services) {
    const std::string_view trimmed_name = text::trim(name);
    if (trimmed_name.empty())
        return fail("a task needs a name");
    if (text::length(trimmed_name) > max_name_length)
        return fail("that name is too long");
    const std::string normalised_status = text::ascii_lower(text::trim(status));
    if (std::find(accepted_statuses.begin(), accepted_statuses.end(), normalised_status) ==
        accepted_statuses.end()) {
        return fail("unsupported status: {}", status);
    }

    auto context = services.credentials();
    if (!context)
        return fail(std::move(context.error()));
    const std::string path = fmt::format("/projects/{}/tasks", path_segment(project_id));
    auto client = services.new_client(interactive_timeout);
    if (!client)
        return fail(std::move(client.error()));

    Json body = Json::object();
    body["name"] = std::string(trimmed_name);
    body["status"] = normalised_status;
    if (description) {
        if (const auto trimmed = text::trim(*description); !trimmed.empty())
            body["description"] = std::string(trimmed);
    }
    auto response = (*client)->send(
        api_request(RequestKind::json_write, *context, path, interactive_timeout, &body));
    if (!response)
        return fail(network_error("POST", path, response.error()));
    if (!response->success())
        return fail(refusal(*response, path));
    if (response->body_error)
        return fail(unreadable_response("POST", path, response->body_error->message()));
    auto created = parse_json_body(response->body);
    if (!created)
        return fail(unreadable_response("POST", path, created.error().message()));
    auto task = task_from_json(*created);
    if (!task)
        return fail("the server accepted the task but returned no row ({})", path);
    return std::move(*task);
}

}  // namespace quorvin
