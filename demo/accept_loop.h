// The demo host's listening sockets, telnet and web alike, hand each connection on the same way.
#ifndef FIZZORA_DEMO_ACCEPT_LOOP_H_
#define FIZZORA_DEMO_ACCEPT_LOOP_H_

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace fizzora::demo {

// Hands every connection `acceptor` accepts to `serve` until the io_context stops. A failed
// accept (the host out of descriptors, say) waits a moment before the next, so it cannot spin.
inline void AcceptLoop(boost::asio::ip::tcp::acceptor& acceptor,
                       std::function<void(boost::asio::ip::tcp::socket)> serve) {
  using boost::asio::ip::tcp;
  acceptor.async_accept([&acceptor, serve = std::move(serve)](boost::system::error_code ec,
                                                              tcp::socket socket) mutable {
    if (ec == boost::asio::error::operation_aborted) return;
    if (!ec) {
      socket.set_option(tcp::no_delay(true), ec);
      serve(std::move(socket));
      AcceptLoop(acceptor, std::move(serve));
      return;
    }
    auto pause = std::make_shared<boost::asio::steady_timer>(acceptor.get_executor(),
                                                             std::chrono::milliseconds(100));
    pause->async_wait(
        [&acceptor, pause, serve = std::move(serve)](boost::system::error_code) mutable {
          AcceptLoop(acceptor, std::move(serve));
        });
  });
}

}  // namespace fizzora::demo

#endif  // FIZZORA_DEMO_ACCEPT_LOOP_H_
