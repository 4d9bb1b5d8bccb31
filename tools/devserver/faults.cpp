#include "faults.hpp"

#include <algorithm>

namespace quorvin::devserver {
namespace {

const char* action_name(FaultRule::Action action) {
    switch (action) {
        case FaultRule::Action::delay_only:
            return "delay";
        case FaultRule::Action::answer:
            return "answer";
        case FaultRule::Action::close:
            return "close";
        case FaultRule::Action::cut_mid_body:
            return "cut";
    }
    return "answer";
}

}  // namespace

Json FaultRule::to_json() const {
    return {{"id", id},
            {"method", method},
            {"path", path},
            {"remaining", remaining ? Json(*remaining) : Json()},
            {"probability", probability},
            {"delayMs", delay.count()},
            {"action", action_name(action)},
            {"status", status},
            {"bodyBytes", body.size()},
            {"contentType", content_type},
            {"redirect", location}};
}

Result<FaultRule> parse_fault_rule(const Json& spec) {
    if (!spec.is_object())
        return fail("a fault rule must be an object");
    try {
        FaultRule rule;
        rule.method = spec.value("method", "");
        rule.path = spec.value("path", "*");
        if (spec.contains("count") && !spec["count"].is_null())
            rule.remaining = spec["count"].get<int>();
        rule.probability = spec.value("probability", 1.0);
        rule.delay = std::chrono::milliseconds(spec.value("delayMs", 0));
        const bool answers = spec.contains("status") || spec.contains("body") ||
                             spec.contains("bodyBytes") || spec.contains("redirect");
        rule.action = answers || rule.delay.count() == 0 ? FaultRule::Action::answer
                                                         : FaultRule::Action::delay_only;
        const std::string close = spec.value("close", "");
        if (close == "before_answer") {
            rule.action = FaultRule::Action::close;
        } else if (close == "mid_body") {
            rule.action = FaultRule::Action::cut_mid_body;
        } else if (!close.empty()) {
            return fail("close must be before_answer or mid_body, not {}", close);
        }
        rule.status = spec.value("status", rule.action == FaultRule::Action::cut_mid_body ? 200
                                           : spec.contains("redirect")                    ? 302
                                                                                          : 500);
        rule.content_type = spec.value("contentType", "application/json");
        if (spec.contains("body")) {
            rule.body =
                spec["body"].is_string() ? spec["body"].get<std::string>() : spec["body"].dump();
        } else if (spec.contains("bodyBytes")) {
            rule.body.assign(spec["bodyBytes"].get<std::size_t>(), 'x');
            rule.content_type = spec.value("contentType", "text/plain");
        } else if (spec.contains("redirect")) {
            rule.body.clear();
        } else {
            rule.body = Json{{"detail", "injected fault"}}.dump();
        }
        if (spec.contains("redirect"))
            rule.location = spec["redirect"].get<std::string>();
        return rule;
    } catch (const Json::exception& e) {
        return fail("bad fault rule: {}", e.what());
    }
}

bool glob_match(std::string_view pattern, std::string_view text) {
    if (pattern.empty())
        return text.empty();
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (glob_match(pattern.substr(1), text.substr(skip)))
                return true;
        }
        return false;
    }
    return !text.empty() && pattern.front() == text.front() &&
           glob_match(pattern.substr(1), text.substr(1));
}

std::vector<int> FaultTable::add(std::vector<FaultRule> rules) {
    std::lock_guard lock(mutex_);
    std::vector<int> ids;
    for (auto& rule : rules) {
        rule.id = next_id_++;
        ids.push_back(rule.id);
        rules_.push_back(std::move(rule));
    }
    return ids;
}

void FaultTable::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

Json FaultTable::list() const {
    std::lock_guard lock(mutex_);
    Json out = Json::array();
    for (const auto& rule : rules_)
        out.push_back(rule.to_json());
    return out;
}

std::optional<FaultRule> FaultTable::take(std::string_view method, std::string_view path) {
    std::lock_guard lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!it->method.empty() && it->method != method)
            continue;
        if (!glob_match(it->path, path))
            continue;
        if (it->probability < 1.0 &&
            std::uniform_real_distribution<double>(0.0, 1.0)(random_) >= it->probability) {
            continue;
        }
        FaultRule hit = *it;
        if (it->remaining && --*it->remaining <= 0)
            rules_.erase(it);
        return hit;
    }
    return std::nullopt;
}

}  // namespace quorvin::devserver
