/*
 * Binds a Unix-domain socket to a path and holds its descriptor until destruction.
 */
#include "support/sockets_posix.hpp"

#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qoify::testing {

bound_socket::bound_socket(const std::filesystem::path& path) : descriptor_(::socket(AF_UNIX, SOCK_STREAM, 0))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // A longer path is not bound. The strict comparison leaves a zero after the text, as the
    // address starts zeroed.
    if (descriptor_ >= 0 && text.size() < sizeof address.sun_path) {
        text.copy(address.sun_path, text.size());
        bound_ = ::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
}

// Closing the descriptor does not remove the socket's file.
bound_socket::~bound_socket()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

} // namespace qoify::testing
