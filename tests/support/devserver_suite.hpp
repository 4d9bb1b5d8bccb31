#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/devserver.hpp"

namespace quorvin::testing {

// A test suite that shares one dev server between its tests, resetting it before each test.
//   class MyTest : public quorvin::testing::DevServerSuite {};
//   TEST_F(MyTest, Something) { server().fault(...); ... server().base_url() ... }
class DevServerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { start_server(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { server_->reset(); }

    // Starts (or restarts) the shared server with these flags.
    static void start_server(const std::vector<std::string>& args = {}) {
        server_ = std::make_unique<DevServerProcess>();
        server_->start(args);
    }
    static DevServerProcess& server() { return *server_; }

  private:
    inline static std::unique_ptr<DevServerProcess> server_;
};

}  // namespace quorvin::testing
