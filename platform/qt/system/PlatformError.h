#pragma once

// The error a platform service raises: a fixed message and the platform's
// numeric error code, so that a command's top-level handler can show the text.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace JexoWindows {

// The platform's generic failure code.
inline constexpr std::uint32_t kErrorFail = 0x80004005u;

class PlatformError : public std::runtime_error {
  public:
    PlatformError(std::uint32_t code, const std::string& message)
        : std::runtime_error(message), code_(code) {}

    std::uint32_t code() const noexcept { return code_; }

  private:
    std::uint32_t code_;
};

}  // namespace JexoWindows
