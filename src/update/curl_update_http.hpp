#pragma once

#include "update/update_http.hpp"

namespace quorvin::update {

// libcurl with TLS verification on; redirects are followed (to https only, or to http when the
// request itself was plain http on the developer's loopback set-up).
class CurlUpdateHttp final : public UpdateHttp {
  public:
    Result<FetchResult> get(const std::string& url, std::chrono::seconds time_limit,
                            const BodySink& sink) override;
};

}  // namespace quorvin::update
