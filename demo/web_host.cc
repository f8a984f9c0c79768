#include "demo/web_host.h"

#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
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
using FarSocket = net::generic::stream_protocol::socket;
// The page only ever GETs and upgrades: a request with a body is not one of ours.
using Request = http::request<http::empty_body>;

std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

// A caller's keys are a few bytes at a time; nothing bigger has a reason to arrive.
constexpr size_t kMaxPageMessage = 4096;
// Bytes waiting for a slow page before the host stops reading the far end (which then waits,
// as it would for a slow modem).
constexpr size_t kMaxQueued = 256 * 1024;
// The close code a page gets when a page of the same visit has come back in another connection
// (a reload whose old connection had not broken yet, or a second tab): it must not come back.
constexpr uint16_t kTakenOver = 4001;

// 128 random bits in hex: who holds it may come back to the visit, so it cannot be guessed.
std::string NewToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// One connection of a page: its WebSocket and what waits to be sent on it.
struct Page {
  explicit Page(tcp::socket socket) : ws(std::move(socket)) {}
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer in;
  struct Message {
    bool text;
    std::string bytes;
  };
  std::deque<Message> out;
  size_t queued = 0;
  bool writing = false;
  // Closed once what waits has been sent.
  bool closing = false;
  bool closed = false;
  websocket::close_reason reason;
};

class Visit;
using Visits = std::map<std::string, std::weak_ptr<Visit>>;

// One caller's visit: the far end (the door on its node, or a connection to the board) from the
// moment it starts until it ends, and whichever page is attached to it now, if any.
class Visit : public std::enable_shared_from_this<Visit> {
 public:
  Visit(net::any_io_executor executor, DoorNodes& nodes, int node, const WebSettings& settings,
        Visits& visits)
      : far_(executor),
        grace_(executor),
        boardAnswer_(executor),
        nodes_(nodes),
        node_(node),
        settings_(settings),
        visits_(visits),
        token_(NewToken()),
        client_({"ANSI", "RIPSCRIP"}) {}

  // Starts the far end for a page that has just opened, then attaches it.
  void Begin(const std::shared_ptr<Page>& page, const std::string& name) {
    if (!settings_.board.empty()) return ConnectBoard(page);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      nodes_.Release(node_);
      return ClosePage(page, websocket::close_code::try_again_later);
    }
    far_.assign(net::generic::stream_protocol(AF_UNIX, 0), pair[0]);
    // The page is given its token once its door has started (the start's own thread tells).
    nodes_.StartDoor(node_, pair[1], name, DoorNodes::Terminal::kWebPage,
                     [self = shared_from_this(), page](bool started) {
                       if (started) return self->Started(page);
                       beast::error_code ignored;
                       self->far_.close(ignored);
                       self->ClosePage(page, websocket::close_code::try_again_later);
                     });
    close(pair[1]);
  }

  // A page comes (back) to the visit: it gets the token and the current picture, and from then
  // on what the far end sends. A page attached before is closed.
  void Attach(const std::shared_ptr<Page>& page) {
    if (finished_) return ClosePage(page, websocket::close_code::normal);
    grace_.cancel();
    if (page_)
      ClosePage(page_, websocket::close_reason(static_cast<websocket::close_code>(kTakenOver),
                                               "another page took over"));
    page_ = page;
    pageReadPaused_ = false;
    Send(page, true,
         "{\"token\":\"" + token_ +
             "\",\"graceSeconds\":" + std::to_string(settings_.grace.count()) + "}");
    if (!replay_.Picture().empty()) Send(page, false, replay_.Picture());
    ReadPage(page);
  }

  const std::string& Token() const { return token_; }

 private:
  bool IsBoard() const { return !settings_.board.empty(); }

  void ConnectBoard(const std::shared_ptr<Page>& page) {
    std::vector<net::generic::stream_protocol::endpoint> endpoints;
    for (const auto& e : settings_.board) endpoints.emplace_back(e);
    // A board that never answers (down, or its queue full) would leave the page waiting for
    // the system's own time-out, minutes; past the limit the connection is given up.
    boardAnswer_.expires_after(settings_.boardAnswer);
    boardAnswer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      beast::error_code ignored;
      self->far_.close(ignored);
    });
    net::async_connect(far_, endpoints,
                       [self = shared_from_this(), page, endpoints](
                           beast::error_code ec, const net::generic::stream_protocol::endpoint&) {
                         self->boardAnswer_.cancel();
                         if (ec) {
                           self->nodes_.Release(self->node_);
                           return self->ClosePage(page, websocket::close_code::try_again_later);
                         }
                         self->Started(page);
                       });
  }

  void Started(const std::shared_ptr<Page>& page) {
    visits_[token_] = weak_from_this();
    Attach(page);
    ReadFar();
  }

  // ---- the far end ----------------------------------------------------------------------

  void ReadFar() {
    far_.async_read_some(
        net::buffer(fromFar_),
        [self = shared_from_this()](beast::error_code ec, size_t n) { self->OnFarRead(ec, n); });
  }

  void OnFarRead(beast::error_code ec, size_t n) {
    if (ec) return Finish();  // the door ended, the board hung up, or the host hung up
    std::string data;
    const std::string_view received(fromFar_.data(), n);
    if (IsBoard()) {
      std::string replies;
      client_.Feed(received, data, replies);
      if (!replies.empty()) WriteFar(std::move(replies));
    } else {
      decoder_.Feed(received, data);
    }
    if (!data.empty()) {
      replay_.Add(data);
      if (page_) Send(page_, false, std::move(data));
    }
    if (page_ && page_->queued > kMaxQueued) {
      farPaused_ = true;
      return;
    }
    ReadFar();
  }

  void WriteFar(std::string bytes) {
    if (finished_) return;
    farOut_.push_back(std::move(bytes));
    if (!farWriting_) PumpFar();
  }

  void PumpFar() {
    if (farOut_.empty()) {
      farWriting_ = false;
      if (pageReadPaused_ && page_) {
        pageReadPaused_ = false;
        ReadPage(page_);
      }
      return;
    }
    farWriting_ = true;
    net::async_write(far_, net::buffer(farOut_.front()),
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->HangUp();  // the read side sees the end too
                       self->farOut_.pop_front();
                       self->PumpFar();
                     });
  }

  void HangUp() {
    if (!far_.is_open()) return;
    beast::error_code ignored;
    far_.shutdown(net::socket_base::shutdown_both, ignored);
    far_.close(ignored);
  }

  void Finish() {
    if (finished_) return;
    finished_ = true;
    visits_.erase(token_);
    grace_.cancel();
    HangUp();
    farOut_.clear();
    // A door's node is free once the door has been reaped; a board's as soon as it is gone.
    if (IsBoard()) nodes_.Release(node_);
    if (page_) ClosePage(page_, websocket::close_code::normal);
  }

  // ---- the page -------------------------------------------------------------------------

  void ReadPage(const std::shared_ptr<Page>& page) {
    page->ws.async_read(page->in, [self = shared_from_this(), page](beast::error_code ec, size_t) {
      self->OnPageRead(page, ec);
    });
  }

  void OnPageRead(const std::shared_ptr<Page>& page, beast::error_code ec) {
    if (page != page_) return;  // a page that was taken over: its keys count no more
    if (ec) return PageGone(page);
    std::string keys = beast::buffers_to_string(page->in.data());
    page->in.consume(page->in.size());
    if (finished_) return;
    WriteFar(IsBoard() ? client_.EscapeKeys(keys) : TelnetFilter::EscapeOutput(keys));
    // The next keys are read once these are on their way, so a page cannot pile them up.
    if (farWriting_) {
      pageReadPaused_ = true;
    } else {
      ReadPage(page);
    }
  }

  void Send(const std::shared_ptr<Page>& page, bool text, std::string bytes) {
    if (page->closing) return;
    page->queued += bytes.size();
    page->out.push_back({text, std::move(bytes)});
    if (!page->writing) Pump(page);
  }

  void Pump(const std::shared_ptr<Page>& page) {
    if (page->out.empty()) {
      page->writing = false;
      if (page->closing && !page->closed) {
        page->closed = true;
        page->ws.async_close(page->reason, [page](beast::error_code) {});
      }
      if (farPaused_ && page == page_) {
        farPaused_ = false;
        ReadFar();
      }
      return;
    }
    page->writing = true;
    page->ws.text(page->out.front().text);
    page->ws.async_write(net::buffer(page->out.front().bytes),
                         [self = shared_from_this(), page](beast::error_code ec, size_t) {
                           if (ec) {
                             page->out.clear();
                             page->writing = false;
                             page->closed = true;
                             return self->PageGone(page);
                           }
                           page->queued -= page->out.front().bytes.size();
                           page->out.pop_front();
                           self->Pump(page);
                         });
  }

  void ClosePage(const std::shared_ptr<Page>& page, websocket::close_reason reason) {
    if (page->closing) return;
    page->closing = true;
    page->reason = reason;
    if (!page->writing) Pump(page);
  }

  // The page's connection broke or the tab went: the far end keeps running for the grace time.
  void PageGone(const std::shared_ptr<Page>& page) {
    if (page != page_) return;
    page_.reset();
    pageReadPaused_ = false;
    if (finished_) return;
    if (farPaused_) {
      farPaused_ = false;
      ReadFar();
    }
    if (settings_.grace.count() <= 0) return HangUp();
    grace_.expires_after(settings_.grace);
    grace_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && !self->page_) self->HangUp();
    });
  }

  FarSocket far_;
  net::steady_timer grace_;
  net::steady_timer boardAnswer_;  // the limit on a board's answer to the connection
  DoorNodes& nodes_;
  const int node_;
  const WebSettings& settings_;
  Visits& visits_;
  const std::string token_;
  TelnetDecoder decoder_;
  TelnetClient client_;
  ReplayBuffer replay_;
  std::array<char, 16384> fromFar_;
  std::deque<std::string> farOut_;
  bool farWriting_ = false;
  bool farPaused_ = false;
  bool pageReadPaused_ = false;
  bool finished_ = false;
  std::shared_ptr<Page> page_;
};

// One HTTP connection: static files, until it asks for the WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, DoorNodes& nodes, const WebSettings& settings, Visits& visits)
      : stream_(std::move(socket)), nodes_(nodes), settings_(settings), visits_(visits) {}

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
    // A request by any other name came through another site's name for this machine.
    if (!IsOwnHost(View(request_[http::field::host]), settings_.port)) {
      return SendText(http::status::forbidden, "Open the page at http://127.0.0.1:" +
                                                   std::to_string(settings_.port) + "/\n");
    }
    if (websocket::is_upgrade(request_)) {
      if (path != "/ws") return SendText(http::status::not_found, "No such page.\n");
      return Upgrade();
    }
    if (path == "/ws") return SendText(http::status::bad_request, "A WebSocket only.\n");
    if (request_.method() != http::verb::get && request_.method() != http::verb::head) {
      return SendText(http::status::method_not_allowed, "GET or HEAD only.\n");
    }
    if (path == "/mode") {
      // What the page is in front of: the door (it asks a name) or a board (the board asks).
      return SendText(http::status::ok, settings_.board.empty() ? "door\n" : "board\n");
    }
    auto file = FindWebFile(settings_.pageDir, target);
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
    if (!origin.empty() && !IsOwnOrigin(origin, settings_.port)) {
      return SendText(http::status::forbidden, "The game is played from its own page.\n");
    }
    if (const auto token = QueryValue(View(request_.target()), "resume")) {
      // Every visit's token is compared, each in constant time: no shortcut tells how close a
      // guess came.
      std::shared_ptr<Visit> visit;
      for (const auto& [known, held] : visits_) {
        if (SameToken(*token, known)) visit = held.lock();
      }
      if (!visit) return SendText(http::status::gone, "That visit has ended.\n");
      return AcceptPage([visit](const std::shared_ptr<Page>& page, bool ok) {
        if (ok) visit->Attach(page);
      });
    }
    std::string name;
    if (settings_.board.empty()) {
      const auto sent = QueryValue(View(request_.target()), "name");
      const auto accepted = sent ? AcceptedName(*sent) : std::nullopt;
      if (!accepted) {
        return SendText(http::status::bad_request, "A name of 1 to " +
                                                       std::to_string(kMaxNameLength) +
                                                       " printable characters, please.\n");
      }
      name = *accepted;
    }
    const int node = nodes_.Take();
    if (node == 0) {
      return SendText(http::status::service_unavailable,
                      "All nodes are busy. Please call again later.\n");
    }
    auto visit = std::make_shared<Visit>(stream_.get_executor(), nodes_, node, settings_, visits_);
    AcceptPage(
        [this_nodes = &nodes_, node, visit, name](const std::shared_ptr<Page>& page, bool ok) {
          if (!ok) return this_nodes->Release(node);
          visit->Begin(page, name);
        });
  }

  void AcceptPage(std::function<void(const std::shared_ptr<Page>&, bool)> then) {
    stream_.expires_never();
    auto page = std::make_shared<Page>(stream_.release_socket());
    // A page whose connection died without a word (a phone gone out of reach) is noticed within
    // the idle time, so its grace time starts.
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = std::chrono::seconds(30);
    timeout.idle_timeout = std::chrono::seconds(20);
    timeout.keep_alive_pings = true;
    page->ws.set_option(timeout);
    page->ws.read_message_max(kMaxPageMessage);
    page->ws.binary(true);
    auto request = std::make_shared<Request>(std::move(request_));
    page->ws.async_accept(*request,
                          [page, request, then](beast::error_code ec) { then(page, !ec); });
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
  const WebSettings& settings_;
  Visits& visits_;
  beast::flat_buffer buffer_;
  Request request_;
};

}  // namespace

void ServeWeb(tcp::acceptor& acceptor, DoorNodes& nodes, const WebSettings& settings) {
  // The visits a page may come back to, by token; each visit takes itself out when it ends.
  static Visits visits;
  AcceptLoop(acceptor, [&nodes, &settings](tcp::socket socket) {
    std::make_shared<HttpSession>(std::move(socket), nodes, settings, visits)->Read();
  });
}

}  // namespace fizzora::demo
