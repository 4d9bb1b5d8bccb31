#pragma once

#include <cstdint>
#include <optional>

#include "core/error.hpp"

namespace quorvin {

// Why a drain stopped early (or, for a batch, what marked it): the sync loops turn it into the
// sync state and back off on anything but none.
enum class DrainFailure {
    none,
    connection_failed,
    timed_out,
    refused_by_status,  // a temporary refusal: 401, 408, 429, 5xx...
};

// One pass over the queued segments.
struct SegmentDrainResult {
    // Set when the drain itself failed (buffer error, no client); counts so far are kept.
    std::optional<Error> error;
    DrainFailure failure = DrainFailure::none;
    std::optional<int> http_status;  // of the failure, when it was an answer
    std::uint32_t uploaded = 0;      // accepted, including those the server already had
    std::uint32_t failed_attempts = 0;
    std::uint32_t blocked = 0;
    std::uint32_t dropped = 0;  // deleted because they had no project
    std::uint32_t pending = 0;  // still queued (not blocked) after the drain

    bool failed() const { return error.has_value(); }
};

// One pass over the queued application usage or screenshots.
struct UploadDrainResult {
    std::optional<Error> error;
    DrainFailure failure = DrainFailure::none;
    std::optional<int> http_status;
    std::uint32_t uploaded = 0;
    std::uint32_t failed_attempts = 0;
    std::uint32_t pending = 0;

    bool failed() const { return error.has_value(); }
};

}  // namespace quorvin
