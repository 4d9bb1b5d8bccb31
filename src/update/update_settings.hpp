#pragma once

#include <optional>
#include <string>

#include "core/error.hpp"

namespace quorvin::update {

// The members of the settings file the update commands read and write. The real adapter loads
// the file afresh on every call; tests use an in-memory fake.
class UpdateSettings {
  public:
    virtual ~UpdateSettings() = default;
    virtual Result<std::string> api_base_url() = 0;
    virtual Result<std::optional<std::string>> skipped_update_version() = 0;
    // Loads, changes only this member and saves the whole file.
    virtual Status set_skipped_update_version(const std::string& version) = 0;
};

}  // namespace quorvin::update
