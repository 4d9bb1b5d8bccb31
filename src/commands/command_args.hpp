#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvin {

// The named arguments of one command call, as the page sent them (a JSON object). Each reader
// converts one argument to its type or fails with
// "invalid args `{name}` for command `{command}`: {why}", before the command body runs.
class CommandArgs {
  public:
    CommandArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

    Result<std::string> text(std::string_view name) const;
    Result<bool> boolean(std::string_view name) const;
    // Optional arguments: absent and null both read as nullopt.
    Result<std::optional<std::string>> optional_text(std::string_view name) const;
    Result<std::optional<bool>> optional_boolean(std::string_view name) const;
    Result<std::optional<std::uint64_t>> optional_u64(std::string_view name) const;

    // A structured argument, converted by `parse` (for example settings_from_json).
    template <class Parse>
    auto object(std::string_view name, Parse&& parse) const
        -> Result<typename std::invoke_result_t<Parse, const Json&>::value_type> {
        auto value = member(name);
        if (!value)
            return std::unexpected(std::move(value.error()));
        if (!(*value)->is_object())
            return invalid(name, type_error(**value, "an object"));
        auto parsed = parse(**value);
        if (!parsed)
            return invalid(name, parsed.error().message());
        return parsed;
    }

    std::string_view command() const { return command_; }

  private:
    // The argument, or an error when it is absent.
    Result<const Json*> member(std::string_view name) const;
    // The argument, or nullptr when it is absent or null.
    Result<const Json*> optional_member(std::string_view name) const;
    template <class T>
    Result<std::optional<T>> optional_as(std::string_view name, bool (Json::*is)() const noexcept,
                                         std::string_view expected) const {
        auto value = optional_member(name);
        if (!value)
            return std::unexpected(std::move(value.error()));
        if (!*value)
            return std::nullopt;
        if (!((**value).*is)())
            return invalid(name, type_error(**value, expected));
        return (*value)->template get<T>();
    }
    std::unexpected<Error> invalid(std::string_view name, std::string_view why) const;
    static std::string type_error(const Json& value, std::string_view expected);

    std::string_view command_;
    const Json& args_;
};

}  // namespace quorvin
