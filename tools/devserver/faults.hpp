#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvin::devserver {

// One scripted misbehaviour, described in JSON by the admin interface:
//   {"method": "GET", "path": "/api/projects*", "count": 2, "probability": 0.5,
//    "delayMs": 200, "status": 503, "body": "...", "contentType": "text/html",
//    "bodyBytes": 1000000, "redirect": "http://...", "close": "before_answer" | "mid_body"}
struct FaultRule {
    enum class Action {
        delay_only,    // wait, then answer normally
        answer,        // a canned status and body instead of the real handler
        close,         // close the connection without any answer
        cut_mid_body,  // send the headers and half of the body, then close
    };
    int id = 0;
    std::string method;            // empty: any method
    std::string path = "*";        // '*' matches any run of characters
    std::optional<int> remaining;  // none: for ever
    double probability = 1.0;      // chance that a matching request is hit
    std::chrono::milliseconds delay{0};
    Action action = Action::answer;
    int status = 500;
    std::string body;
    std::string content_type = "application/json";
    std::string location;  // sent as Location: a redirect

    Json to_json() const;
};

Result<FaultRule> parse_fault_rule(const Json& spec);
bool glob_match(std::string_view pattern, std::string_view text);

// The rules in force, safe from every server thread.
class FaultTable {
  public:
    explicit FaultTable(unsigned seed) : random_(seed) {}
    // Adds rules and answers their ids.
    std::vector<int> add(std::vector<FaultRule> rules);
    void clear();
    Json list() const;
    // The first rule that matches and, by its probability, hits this request; a rule with a
    // count is used up by its hits.
    std::optional<FaultRule> take(std::string_view method, std::string_view path);

  private:
    mutable std::mutex mutex_;
    std::vector<FaultRule> rules_;
    std::mt19937 random_;
    int next_id_ = 1;
};

}  // namespace quorvin::devserver
