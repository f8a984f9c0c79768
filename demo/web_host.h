// The demo host's web side: it serves the page's static files and hands each browser that opens
// the page's WebSocket to the real door on a node of its own, relaying the door's bytes to the
// page and the page's keys to the door. Closing the WebSocket hangs up the door's line; when the
// door ends, the WebSocket is closed.
#ifndef FIZZORA_DEMO_WEB_HOST_H_
#define FIZZORA_DEMO_WEB_HOST_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>

#include "demo/door_nodes.h"

namespace fizzora::demo {

// Accepts on `acceptor` until the io_context stops. `nodes` and `pageDir` must outlive it.
void ServeWeb(boost::asio::ip::tcp::acceptor& acceptor, DoorNodes& nodes,
              const std::filesystem::path& pageDir);

}  // namespace fizzora::demo

#endif  // FIZZORA_DEMO_WEB_HOST_H_
