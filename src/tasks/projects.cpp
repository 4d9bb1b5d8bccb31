#include <fmt/format.h>

#include "tasks/tasks.hpp"

namespace quorvin {
namespace {

// The first of the keys whose value is a non-blank string, trimmed; null when none is.
Json first_text(const Json& object, std::initializer_list<std::string_view> keys) {
    for (const auto key : keys) {
        Json value = trimmed_text_or_null(object, key);
        if (!value.is_null())
            return value;
    }
    return nullptr;
}

Json text_or(const Json& object, std::string_view key, std::string_view fallback) {
    Json value = trimmed_text_or_null(object, key);
    return value.is_null() ? Json(fallback) : value;
}

template <class Normalise>
Result<Json> read_list(std::string_view path, const ApiServices& services, Normalise normalise) {
    auto answer = authenticated_read(path, services);
    if (!answer)
        return fail(std::move(answer.error()));
    Json list = Json::array();
    if (answer->is_array()) {
        for (const Json& element : *answer) {
            if (auto item = normalise(element))
                list.push_back(std::move(*item));
        }
    }
    return list;
}

}  // namespace

std::optional<Json> project_from_json(const Json& element) {
    if (!element.is_object())
        return std::nullopt;
    const auto id = element.find("id");
    if (id == element.end() || !id->is_string())
        return std::nullopt;
    const auto name = element.find("name");
    Json project = Json::object();
    project["id"] = *id;
    project["name"] = name != element.end() && name->is_string() ? *name : Json("(unnamed)");
    return project;
}

std::optional<Json> task_from_json(const Json& element) {
    Json id = trimmed_text_or_null(element, "id");
    if (id.is_null())
        return std::nullopt;
    Json task = Json::object();
    task["id"] = std::move(id);
    task["project_id"] = first_text(element, {"projectId", "project_id"});
    task["name"] = text_or(element, "name", "(unnamed)");
    task["description"] = trimmed_text_or_null(element, "description");
    task["status"] = text_or(element, "status", "todo");
    task["updated_at"] = first_text(element, {"updatedAt", "updated_at"});
    return task;
}

Result<Json> cmd_list_projects(const ApiServices& services) {
    return read_list("/projects", services, project_from_json);
}

Result<Json> cmd_list_tasks(std::string_view project_id, const ApiServices& services) {
    return read_list(fmt::format("/projects/{}/tasks", path_segment(project_id)), services,
                     task_from_json);
}

}  // namespace quorvin
