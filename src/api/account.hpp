#pragma once

#include "api/api_call.hpp"
#include "core/json.hpp"

namespace quorvin {

// {"email", "name", "organization", "workspace"} from GET /me; odd shapes give nulls.
Result<Json> cmd_account_info(const ApiServices& services);

// {"organization", "workspace"} of the paired workspace in GET /me/workspaces (sent without
// the workspace header); no match or odd shapes give nulls.
Result<Json> cmd_workspace_label(const ApiServices& services);

}  // namespace quorvin
