#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "update/update_settings.hpp"
#include "update/update_window.hpp"

namespace quorvin::update::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline EnvLookup fake_env(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

struct FakeSettings final : UpdateSettings {
    std::optional<std::string> base_url = "https://quorvin.example/api";
    std::optional<std::string> skipped;
    std::optional<std::string> read_error;   // every read fails with this text
    std::optional<std::string> write_error;  // every write fails with this text
    int writes = 0;

    Result<std::string> api_base_url() override {
        if (read_error)
            return fail(Error(*read_error).context("parsing settings.json"));
        return *base_url;
    }
    Result<std::optional<std::string>> skipped_update_version() override {
        if (read_error)
            return fail(Error(*read_error).context("parsing settings.json"));
        return skipped;
    }
    Status set_skipped_update_version(const std::string& version) override {
        if (write_error)
            return fail(Error(*write_error).context("writing settings.json.tmp"));
        ++writes;
        skipped = version;
        return {};
    }
};

struct FakeWindows final : UpdateWindowHost {
    std::optional<bool> main_visible = true;
    bool update_exists = true;
    std::optional<std::string> show_error;
    std::optional<std::string> hide_error;
    std::vector<std::string> calls;
    std::vector<Json> emitted;

    std::optional<bool> main_window_visible() override { return main_visible; }
    bool update_window_exists() override { return update_exists; }
    void centre_update_window() override { calls.push_back("centre"); }
    void emit_update_offer(const Json& payload) override {
        calls.push_back("emit");
        emitted.push_back(payload);
    }
    Status show_update_window() override {
        calls.push_back("show");
        if (show_error)
            return fail(Error("cause").context(*show_error));
        return {};
    }
    void focus_update_window() override { calls.push_back("focus"); }
    Status hide_update_window() override {
        calls.push_back("hide");
        if (hide_error)
            return fail(Error("cause").context(*hide_error));
        return {};
    }
};

}  // namespace quorvin::update::testing
