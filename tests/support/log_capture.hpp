#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "core/log.hpp"

namespace quorvin::testing {

// Collects what one module logs while it lives: "<level> <message>" per line.
class LogCapture {
  public:
    explicit LogCapture(std::string_view module)
        : logger_(log::get(module)), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        sink_->set_pattern("%l %v");
        logger_.sinks().push_back(sink_);
    }
    ~LogCapture() { std::erase(logger_.sinks(), sink_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const {
        logger_.flush();
        return out_.str();
    }

  private:
    spdlog::logger& logger_;
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace quorvin::testing
