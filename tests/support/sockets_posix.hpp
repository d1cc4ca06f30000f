// A Unix socket at a path, for the tests of names qoify must refuse.
#pragma once

#include <filesystem>

namespace qoify::testing {

// A socket bound at `path`: its descriptor is closed on destruction.
class bound_socket {
public:
    explicit bound_socket(const std::filesystem::path& path);
    ~bound_socket();
    bound_socket(const bound_socket&) = delete;
    bound_socket& operator=(const bound_socket&) = delete;
    [[nodiscard]] bool bound() const noexcept { return bound_; }

private:
    int descriptor_ = -1;
    bool bound_ = false;
};

} // namespace qoify::testing
