#include "demo/web_host.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "demo/accept_loop.h"
#include "demo/host_rules.h"
#include "line/telnet_filter.h"

namespace fizzora::demo {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
// The page only ever GETs and upgrades: a request with a body is not one of ours.
using Request = http::request<http::empty_body>;

std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

// A caller's keys are a few bytes at a time; nothing bigger has a reason to arrive.
constexpr size_t kMaxPageMessage = 4096;

// One browser, from the WebSocket handshake until both its page and its door are gone.
class WebCaller : public std::enable_shared_from_this<WebCaller> {
 public:
  WebCaller(tcp::socket socket, DoorNodes& nodes, int node, std::string name)
      : ws_(std::move(socket)),
        door_(ws_.get_executor()),
        nodes_(nodes),
        node_(node),
        name_(std::move(name)) {}

  void Accept(Request request) {
    request_ = std::move(request);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxPageMessage);
    ws_.binary(true);
    ws_.async_accept(request_,
                     [self = shared_from_this()](beast::error_code ec) { self->OnAccept(ec); });
  }

 private:
  void OnAccept(beast::error_code ec) {
    if (ec) {
      nodes_.Release(node_);
      return;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      nodes_.Release(node_);
      ClosePage(websocket::close_code::try_again_later);
      return;
    }
    const bool started = nodes_.StartDoor(node_, pair[1], name_);
    close(pair[1]);
    if (!started) {
      close(pair[0]);
      ClosePage(websocket::close_code::try_again_later);
      return;
    }
    door_.assign(net::local::stream_protocol(), pair[0]);
    ReadDoor();
    ReadPage();
  }

  void ReadDoor() {
    door_.async_read_some(
        net::buffer(fromDoor_),
        [self = shared_from_this()](beast::error_code ec, size_t n) { self->OnDoorRead(ec, n); });
  }

  void OnDoorRead(beast::error_code ec, size_t n) {
    if (ec) {
      // The door ended (or the page's hang-up closed its line).
      HangUp();
      ClosePage(websocket::close_code::normal);
      return;
    }
    toPage_.clear();
    decoder_.Feed(std::string_view(fromDoor_.data(), n), toPage_);
    if (toPage_.empty()) {
      ReadDoor();
      return;
    }
    ws_.async_write(net::buffer(toPage_),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                      if (ec) {
                        self->pageOpen_ = false;
                        self->HangUp();
                        return;
                      }
                      self->ReadDoor();
                    });
  }

  void ReadPage() {
    ws_.async_read(fromPage_, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->OnPageRead(ec);
    });
  }

  void OnPageRead(beast::error_code ec) {
    if (ec) {
      // The tab was closed or the connection broke: a hang-up.
      pageOpen_ = false;
      HangUp();
      return;
    }
    toDoor_ = TelnetFilter::EscapeOutput(beast::buffers_to_string(fromPage_.data()));
    fromPage_.consume(fromPage_.size());
    if (!door_.is_open()) {
      ReadPage();
      return;
    }
    net::async_write(door_, net::buffer(toDoor_),
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) {
                         self->HangUp();
                         return;
                       }
                       self->ReadPage();
                     });
  }

  void HangUp() {
    if (!door_.is_open()) return;
    beast::error_code ignored;
    door_.shutdown(net::socket_base::shutdown_both, ignored);
    door_.close(ignored);
  }

  void ClosePage(websocket::close_code code) {
    if (!pageOpen_) return;
    pageOpen_ = false;
    ws_.async_close(code, [self = shared_from_this()](beast::error_code) {});
  }

  websocket::stream<beast::tcp_stream> ws_;
  net::local::stream_protocol::socket door_;
  DoorNodes& nodes_;
  const int node_;
  const std::string name_;
  Request request_;
  bool pageOpen_ = true;
  TelnetDecoder decoder_;
  std::array<char, 16384> fromDoor_;
  std::string toPage_;
  beast::flat_buffer fromPage_;
  std::string toDoor_;
};

// One HTTP connection: static files, until it asks for the WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, DoorNodes& nodes, std::filesystem::path pageDir)
      : stream_(std::move(socket)), nodes_(nodes), pageDir_(std::move(pageDir)) {}

  void Read() {
    request_ = {};
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) {
                         self->Close();
                         return;
                       }
                       self->OnRequest();
                     });
  }

 private:
  void OnRequest() {
    const std::string_view target = View(request_.target());
    const std::string_view path = target.substr(0, target.find('?'));
    if (websocket::is_upgrade(request_)) {
      if (path != "/ws") return SendText(http::status::not_found, "No such page.\n");
      return Upgrade();
    }
    if (path == "/ws") return SendText(http::status::bad_request, "A WebSocket only.\n");
    if (request_.method() != http::verb::get && request_.method() != http::verb::head) {
      return SendText(http::status::method_not_allowed, "GET or HEAD only.\n");
    }
    auto file = FindWebFile(pageDir_, target);
    beast::error_code ec;
    http::file_body::value_type body;
    if (file) body.open(file->path.c_str(), beast::file_mode::scan, ec);
    if (!file || ec) return SendText(http::status::not_found, "No such page.\n");
    const auto size = body.size();
    if (request_.method() == http::verb::head) {
      http::response<http::empty_body> res{http::status::ok, request_.version()};
      SetHeaders(res, file->contentType);
      res.content_length(size);
      return Send(std::move(res));
    }
    http::response<http::file_body> res{std::piecewise_construct, std::make_tuple(std::move(body)),
                                        std::make_tuple(http::status::ok, request_.version())};
    SetHeaders(res, file->contentType);
    res.content_length(size);
    Send(std::move(res));
  }

  void Upgrade() {
    // Another site open in the same browser must not play on the caller's behalf.
    const std::string_view origin = View(request_[http::field::origin]);
    if (!origin.empty() && origin != "http://" + std::string(View(request_[http::field::host]))) {
      return SendText(http::status::forbidden, "The game is played from its own page.\n");
    }
    const auto sent = QueryValue(View(request_.target()), "name");
    const auto name = sent ? AcceptedName(*sent) : std::nullopt;
    if (!name) {
      return SendText(
          http::status::bad_request,
          "A name of 1 to " + std::to_string(kMaxNameLength) + " printable characters, please.\n");
    }
    const int node = nodes_.Take();
    if (node == 0) {
      return SendText(http::status::service_unavailable,
                      "All nodes are busy. Please call again later.\n");
    }
    stream_.expires_never();
    std::make_shared<WebCaller>(stream_.release_socket(), nodes_, node, *name)
        ->Accept(std::move(request_));
  }

  template <class Response>
  void SetHeaders(Response& res, const std::string& contentType) {
    res.set(http::field::server, "fizzora-demo");
    res.set(http::field::content_type, contentType);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(request_.keep_alive());
  }

  void SendText(http::status status, const std::string& text) {
    http::response<http::string_body> res{status, request_.version()};
    SetHeaders(res, "text/plain; charset=utf-8");
    // An upgrade that was refused leaves nothing worth keeping the connection for.
    if (websocket::is_upgrade(request_)) res.keep_alive(false);
    res.body() = text;
    res.prepare_payload();
    Send(std::move(res));
  }

  template <class Body>
  void Send(http::response<Body>&& response) {
    auto res = std::make_shared<http::response<Body>>(std::move(response));
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, size_t) {
                        if (ec || res->need_eof()) {
                          self->Close();
                          return;
                        }
                        self->Read();
                      });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  DoorNodes& nodes_;
  const std::filesystem::path pageDir_;
  beast::flat_buffer buffer_;
  Request request_;
};

}  // namespace

void ServeWeb(tcp::acceptor& acceptor, DoorNodes& nodes, const std::filesystem::path& pageDir) {
  AcceptLoop(acceptor, [&nodes, pageDir](tcp::socket socket) {
    std::make_shared<HttpSession>(std::move(socket), nodes, pageDir)->Read();
  });
}

}  // namespace fizzora::demo
