#include "commands/command_args.hpp"

#include <fmt/format.h>

namespace quorvin {
namespace {

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::string:
            return fmt::format("string {}", value.dump());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.dump());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", value.dump());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

}  // namespace

std::string CommandArgs::type_error(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::unexpected<Error> CommandArgs::invalid(std::string_view name, std::string_view why) const {
    return fail("invalid args `{}` for command `{}`: {}", name, command_, why);
}

Result<const Json*> CommandArgs::optional_member(std::string_view name) const {
    if (args_.is_null())
        return nullptr;
    if (!args_.is_object())
        return invalid(name, type_error(args_, "a map of arguments"));
    const auto it = args_.find(name);
    return it == args_.end() || it->is_null() ? nullptr : &*it;
}

Result<const Json*> CommandArgs::member(std::string_view name) const {
    if (!args_.is_object() && !args_.is_null())
        return invalid(name, type_error(args_, "a map of arguments"));
    const auto it = args_.is_object() ? args_.find(name) : args_.end();
    if (it == args_.end())
        return invalid(name, fmt::format("command {} missing required key {}", command_, name));
    return &*it;
}

Result<std::string> CommandArgs::text(std::string_view name) const {
    auto value = member(name);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (!(*value)->is_string())
        return invalid(name, type_error(**value, "a string"));
    return (*value)->get<std::string>();
}

Result<bool> CommandArgs::boolean(std::string_view name) const {
    auto value = member(name);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (!(*value)->is_boolean())
        return invalid(name, type_error(**value, "a boolean"));
    return (*value)->get<bool>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view name) const {
    return optional_as<std::string>(name, &Json::is_string, "a string");
}

Result<std::optional<bool>> CommandArgs::optional_boolean(std::string_view name) const {
    return optional_as<bool>(name, &Json::is_boolean, "a boolean");
}

Result<std::optional<std::uint64_t>> CommandArgs::optional_u64(std::string_view name) const {
    auto value = optional_member(name);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (!*value)
        return std::nullopt;
    const Json& number = **value;
    if (number.is_number_unsigned() ||
        (number.is_number_integer() && number.get<std::int64_t>() >= 0))
        return number.get<std::uint64_t>();
    if (number.is_number_integer())
        return invalid(name, fmt::format("invalid value: {}, expected u64", describe(number)));
    return invalid(name, type_error(number, "u64"));
}

}  // namespace quorvin
