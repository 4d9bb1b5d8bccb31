#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "tracker_model/segments.hpp"

namespace quorvin {

// What the workspace lets the agent record about application use.
struct AppUsagePolicy {
    bool enabled = true;
    bool collect_domains = false;
    bool collect_window_titles = false;
    bool collect_input_activity = false;

    bool operator==(const AppUsagePolicy&) const = default;
};

// The run's policy, refreshed by the sync loop and read by the capture loop once per tick.
class PolicyCell {
  public:
    AppUsagePolicy get() const {
        std::lock_guard lock(mutex_);
        return policy_;
    }
    // Stores the new switches; answers whether anything changed.
    bool set(const AppUsagePolicy& policy) {
        std::lock_guard lock(mutex_);
        const bool changed = policy != policy_;
        policy_ = policy;
        return changed;
    }

  private:
    mutable std::mutex mutex_;
    AppUsagePolicy policy_;
};

// Reads the answer of GET /app-usage/settings: {"settings": {...}} with optional switches.
// Fails with "parsing app-usage settings JSON".
Result<AppUsagePolicy> parse_app_usage_settings(std::string_view body);

struct FilteredUsage {
    std::string app_name;
    std::optional<std::string> window_title;
    std::optional<std::string> domain;
};

// Applies the policy to a closed segment: nothing when usage is off or the application is
// unknown; password managers never keep their titles or domains.
std::optional<FilteredUsage> filter_app_usage(const ClosedSegment& segment,
                                              const AppUsagePolicy& policy);

// Share of active samples as a whole percent, rounded to hundredths first, then to a whole.
std::int64_t activity_level(std::uint32_t samples, std::uint32_t active_samples);

}  // namespace quorvin

namespace quorvin {

class LocalBuffer;

// Inserts one usage record for a closed segment, with two fresh UUIDs (row id, idempotency key).
// Called under the buffer's lock; the caller logs a failure.
Status queue_app_usage(LocalBuffer& buffer, const std::string& workspace,
                       const Assignment& assignment, const ClosedSegment& segment,
                       FilteredUsage usage);

}  // namespace quorvin

namespace quorvin {

struct ApiContext;
class HttpTransport;

// GET /app-usage/settings with the read headers, on the client given (the callers build one
// without a time limit). Errors: "GET /app-usage/settings", "GET /app-usage/settings returned
// HTTP {}", "parsing app-usage settings JSON".
Result<AppUsagePolicy> fetch_app_usage_settings(const ApiContext& context, HttpTransport& client);

}  // namespace quorvin
