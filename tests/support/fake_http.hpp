#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_transport.hpp"

namespace quorvin::testing {

// An HttpTransport that records every request and plays back scripted answers in order.
// With nothing scripted it fails like a refused connection. A request with a body sink gets a
// 2xx body through it in small pieces, as the real transport streams it.
class FakeHttp final : public HttpTransport {
  public:
    // A complete answer.
    FakeHttp& answer(int status, std::string body = {}) {
        std::lock_guard lock(mutex_);
        script_.push_back(HttpResponse{status, std::move(body), std::nullopt});
        return *this;
    }
    // An answer whose body broke off with `why`.
    FakeHttp& answer_cut(int status, std::string partial, std::string why) {
        std::lock_guard lock(mutex_);
        script_.push_back(HttpResponse{status, std::move(partial),
                                       Error(std::move(why), transport_code::unreadable)});
        return *this;
    }
    // No answer at all.
    FakeHttp& no_answer(std::string why, int code = transport_code::connection_failed) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::unexpected(Error(std::move(why), code)));
        return *this;
    }

    Result<HttpResponse> send(const HttpRequest& request) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (script_.empty())
            return fail(
                Error("connection refused (nothing scripted)", transport_code::connection_failed));
        auto next = std::move(script_.front());
        script_.pop_front();
        if (next && request.body_sink && next->success())
            stream(*next, request.body_sink);
        return next;
    }

    // Body bytes a sink accepted.
    std::size_t sunk_bytes() const {
        std::lock_guard lock(mutex_);
        return sunk_;
    }

    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t request_count() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

  private:
    void stream(HttpResponse& response, const std::function<bool(std::string_view)>& sink) {
        const std::string body = std::move(response.body);
        response.body.clear();
        for (std::size_t at = 0; at < body.size(); at += 7) {
            const auto chunk = std::string_view(body).substr(at, 7);
            if (!sink(chunk)) {
                response.body_error =
                    Error("the body receiver stopped the transfer", transport_code::unreadable);
                return;
            }
            sunk_ += chunk.size();
        }
    }

    mutable std::mutex mutex_;
    std::size_t sunk_ = 0;
    std::deque<Result<HttpResponse>> script_;
    std::vector<HttpRequest> requests_;
};

}  // namespace quorvin::testing
