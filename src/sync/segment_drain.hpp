#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/api_context.hpp"
#include "core/guarded.hpp"
#include "core/json.hpp"
#include "local_db/local_buffer.hpp"
#include "sync/drain_result.hpp"
#include "sync/upload_request.hpp"

namespace quorvin {

// The `source` of every time entry the agent records by itself; agreed with the server, which
// tells these entries from manual ones by it. Always 10 characters.
inline constexpr std::string_view time_entry_source = "auto_agent";

// The entry's description: the segment's own when it is not blank, otherwise built from the
// application and the window title ("firefox — Docs"), "Unknown" when neither is known.
std::string segment_description(const PendingSegment& segment);

// The POST /time-entries body of a queued segment, or nothing when neither the segment nor the
// settings name a project.
std::optional<Json> time_entry_body(const PendingSegment& segment,
                                    const std::optional<std::string>& default_project_id);

// The French reason shown for a final refusal of a segment, given the status and the answer's
// body in lower case; nothing when the status is not a final refusal (2xx, the 409 of a
// segment the server already has, 401, 408, 429, 5xx...).
std::optional<std::string> segment_refusal_reason(int status, std::string_view lower_body);

// Uploads the oldest batch of the workspace's queued segments, one request each, in order:
// deletes what the server took, blocks what it refused for good and stops at the first
// temporary failure. The buffer's lock is taken only to read the batch and to write its outcome.
SegmentDrainResult drain_segments(const SyncContext& context, Guarded<LocalBuffer>& buffer,
                                  const SyncClientSource& client = default_sync_client());

}  // namespace quorvin
