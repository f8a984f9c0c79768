// The demo host's web side: it serves the page's static files and hands each browser that opens
// the page's WebSocket to the real door on a node of its own (or, in front of a board, to a
// telnet connection of its own to that board), relaying the far end's bytes to the page and the
// page's keys back.
//
// A page that goes away does not end the visit at once: for the grace time the far end keeps
// running and what it sends is kept (since its last RIP reset, bounded), and a page that comes
// back with the visit's token (the page keeps it in the tab) is shown that picture again and
// plays on. Past the grace time the host hangs up the far end; when the far end ends, the page
// is closed.
#ifndef FIZZORA_DEMO_WEB_HOST_H_
#define FIZZORA_DEMO_WEB_HOST_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <vector>

#include "demo/door_nodes.h"

namespace fizzora::demo {

struct WebSettings {
  std::filesystem::path pageDir;
  // The port the page is served on: the one a browser's Host header must name.
  int port = 0;
  std::chrono::seconds grace{60};
  // Empty: each browser plays the door. Otherwise the board every browser is bridged to.
  std::vector<boost::asio::ip::tcp::endpoint> board;
  // A board that has not answered a browser's connection by then is taken as busy.
  std::chrono::seconds boardAnswer{10};
};

// Accepts on `acceptor` until the io_context stops. `nodes` and `settings` must outlive it.
void ServeWeb(boost::asio::ip::tcp::acceptor& acceptor, DoorNodes& nodes,
              const WebSettings& settings);

}  // namespace fizzora::demo

#endif  // FIZZORA_DEMO_WEB_HOST_H_
