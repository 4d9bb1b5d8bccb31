#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/scoped_env.hpp"

namespace quorvin::testing {

// A fresh directory under the system temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvin-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // Tests may have taken permissions away; give them back so the removal succeeds.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            ::chmod(it->path().c_str(), 0700);
        }
        ::chmod(path_.c_str(), 0700);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return path_ / child;
    }

  private:
    std::filesystem::path path_;
};

using quorvin::ScopedEnv;

// Points HOME and the XDG variables into a temporary directory.
class TempHome {
  public:
    TempHome()
        : home_("HOME", dir_.path().string()),
          data_("XDG_DATA_HOME", std::nullopt),
          config_("XDG_CONFIG_HOME", std::nullopt) {}
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path data_dir() const { return dir_ / ".local/share/desktop-agent"; }
    std::filesystem::path config_dir() const { return dir_ / ".config/desktop-agent"; }
    std::filesystem::path log_dir() const { return dir_ / ".local/share/logs"; }

  private:
    TempDir dir_;
    ScopedEnv home_, data_, config_;
};

}  // namespace quorvin::testing
