#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorvin::update {

// SHA-256 over data that arrives in pieces.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view data);
    // 64 lower-case hexadecimal digits; call once.
    std::string hex_digest();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Exactly 64 hexadecimal digits of either case.
bool is_sha256_hex(std::string_view text);

}  // namespace quorvin::update
