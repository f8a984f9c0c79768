// The demo host serves callers with the real door: it tells where it listens, asks telnet
// callers their name (several at once), hands browsers that open the page's WebSocket to a door
// of their own, relays both ways, hangs up the door when the page goes, closes the page when the
// door ends, and takes its doors down with it when it is stopped.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include "e2e/caller_end.h"
#include "e2e/child_process.h"
#include "e2e/door_dir.h"

namespace fizzora::e2e {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// A demo host of its own in a scratch directory, with a stand-in page folder, and where it said
// it listens.
class DemoHost {
 public:
  explicit DemoHost(int nodes) {
    scratch_.Put("page/index.html", "<!doctype html><title>page</title>\n");
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    Launch launch;
    launch.argv = {DemoProgram(),
                   "--port",
                   "0",
                   "--web-port",
                   "0",
                   "--dir",
                   scratch_.PathOf("demo"),
                   "--web",
                   scratch_.PathOf("page"),
                   "--nodes",
                   std::to_string(nodes)};
    launch.dir = scratch_.Path();
    launch.stdoutFd = out[1];
    launch.stderrPath = scratch_.ErrorLogPath();
    host_ = std::make_unique<ChildProcess>(launch);
    close(out[1]);
    output_ = std::make_unique<CallerEnd>(out[0], false);
    telnetPort_ = PortAfter("listening on 127.0.0.1:", "\n");
    webPort_ = PortAfter("web page on http://127.0.0.1:", "/\n");
  }

  ChildProcess& Process() { return *host_; }
  CallerEnd& Output() { return *output_; }
  DoorDir& Scratch() { return scratch_; }
  int WebPort() const { return webPort_; }

  // A telnet caller on the host's telnet port.
  std::unique_ptr<CallerEnd> Call() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(telnetPort_));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return std::make_unique<CallerEnd>(fd, true);
  }

 private:
  int PortAfter(std::string_view before, std::string_view after) {
    if (!output_->WaitFor(before)) {
      ADD_FAILURE() << "the host never said \"" << before << "\"\n" << scratch_.ErrorLog();
      return 0;
    }
    const size_t at = output_->Cursor();
    EXPECT_TRUE(output_->WaitFor(after));
    const std::string text = output_->Received().substr(at, output_->Cursor() - after.size() - at);
    EXPECT_TRUE(std::regex_match(text, std::regex("[1-9][0-9]*"))) << text;
    return std::atoi(text.c_str());
  }

  DoorDir scratch_;
  std::unique_ptr<ChildProcess> host_;
  std::unique_ptr<CallerEnd> output_;
  int telnetPort_ = 0;
  int webPort_ = 0;
};

// A browser's side of the page's WebSocket. Every wait is bounded.
class PageEnd {
 public:
  explicit PageEnd(int port) : port_(port), ws_(io_) {}

  // Sends the upgrade request for `target`; the HTTP status of the answer (101 once open).
  int Open(const std::string& target, const std::string& origin = "") {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).connect(
        tcp::endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port_)), ec);
    if (ec) return -1;
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    ws_.set_option(websocket::stream_base::decorator([origin, host](websocket::request_type& req) {
      req.set(http::field::origin, origin.empty() ? "http://" + host : origin);
    }));
    websocket::response_type response;
    bool done = false;
    ws_.async_handshake(response, host, target, [&](beast::error_code) { done = true; });
    if (!Run(done)) return -1;
    ws_.binary(true);
    return static_cast<int>(response.result_int());
  }

  // Reads one message from the host into `buffer`; false when none came in time.
  bool ReadMessage(beast::flat_buffer& buffer, beast::error_code& error) {
    bool done = false;
    ws_.async_read(buffer, [&](beast::error_code ec, size_t) {
      error = ec;
      done = true;
    });
    return Run(done);
  }

  ::testing::AssertionResult WaitFor(std::string_view text) {
    while (received_.find(text, cursor_) == std::string::npos) {
      beast::flat_buffer buffer;
      beast::error_code error;
      if (!ReadMessage(buffer, error)) {
        return ::testing::AssertionFailure() << "no \"" << text << "\" in time";
      }
      if (error) {
        return ::testing::AssertionFailure()
               << "the page was closed (" << error.message() << ") before \"" << text
               << "\"; it got: " << Printable(received_.substr(cursor_));
      }
      received_ += beast::buffers_to_string(buffer.data());
    }
    cursor_ = received_.find(text, cursor_) + text.size();
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult Send(const std::string& bytes) {
    beast::error_code error;
    bool done = false;
    ws_.async_write(net::buffer(bytes), [&](beast::error_code ec, size_t) {
      error = ec;
      done = true;
    });
    if (!Run(done) || error) return ::testing::AssertionFailure() << "cannot send";
    return ::testing::AssertionSuccess();
  }

  // Waits for the host to close the page; the close code it gave, or -1.
  int WaitForClose() {
    for (;;) {
      beast::flat_buffer buffer;
      beast::error_code error;
      if (!ReadMessage(buffer, error)) return -1;
      if (error == websocket::error::closed) return ws_.reason().code;
      if (error) return -1;
    }
  }

  // The tab is closed: the browser ends the WebSocket.
  void Close() {
    bool done = false;
    ws_.async_close(websocket::close_code::going_away, [&](beast::error_code) { done = true; });
    Run(done);
  }

 private:
  bool Run(const bool& done) {
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      io_.run_one_until(deadline);
    }
    return done;
  }

  int port_;
  net::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  std::string received_;
  size_t cursor_ = 0;
};

// A plain HTTP GET of `target`, exactly as given; the status, or -1.
int HttpGet(int port, const std::string& target, std::string* contentType = nullptr) {
  net::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.connect(tcp::endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
                 ec);
  if (ec) return -1;
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  http::write(stream, req, ec);
  if (ec) return -1;
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res, ec);
  if (ec) return -1;
  if (contentType) *contentType = std::string(res[http::field::content_type]);
  return static_cast<int>(res.result_int());
}

TEST(DemoHostTest, ServesACallerUpToTheGraphicsQuestion) {
  DemoHost host(2);
  auto caller = host.Call();
  ASSERT_TRUE(caller->WaitFor("Your name: "));
  ASSERT_TRUE(caller->Send("Jane Roe\r\n"));
  ASSERT_TRUE(caller->WaitFor("The RIP Fizzora requires a RIP capable communications"))
      << host.Scratch().ErrorLog();
  ASSERT_TRUE(host.Output().WaitFor("node 1: Jane Roe"));

  host.Process().Signal(SIGTERM);
  ASSERT_TRUE(host.Process().WaitForExit(kPatienceMs)) << "the host ignored SIGTERM";
  EXPECT_EQ(host.Process().ExitCode(), 0) << host.Process().Describe() << "\n"
                                          << host.Scratch().ErrorLog();
  // The door held the caller's only other copy of the connection: its end closes the line.
  EXPECT_TRUE(caller->WaitForClose()) << "the door outlived its host";
  EXPECT_EQ(host.Scratch().Get("demo/node1/door32.sys").substr(0, 3), "2\r\n");
}

TEST(DemoHostTest, AsksTheNamesOfSeveralCallersAtOnce) {
  DemoHost host(2);
  auto first = host.Call();
  ASSERT_TRUE(first->WaitFor("Your name: "));
  // The first caller is still thinking; the second is asked and served all the same.
  auto second = host.Call();
  ASSERT_TRUE(second->WaitFor("node 2\r\nYour name: ")) << "held up by the first caller's prompt";
  // Both nodes are taken while their callers are being asked.
  auto third = host.Call();
  EXPECT_TRUE(third->WaitFor("All nodes are busy. Please call again later."));
  EXPECT_TRUE(third->WaitForClose());
  ASSERT_TRUE(second->Send("Second\r\n"));
  ASSERT_TRUE(second->WaitFor("The RIP Fizzora requires")) << host.Scratch().ErrorLog();
  ASSERT_TRUE(first->Send("First\r\n"));
  ASSERT_TRUE(first->WaitFor("The RIP Fizzora requires")) << host.Scratch().ErrorLog();
  // The second door started while the first caller was still being asked; it must not hold
  // that caller's connection, or the first caller would stay on the line after their own door.
  ASSERT_TRUE(first->Send("Q"));
  EXPECT_TRUE(first->WaitForClose()) << "another door holds the first caller's connection";
  EXPECT_NE(host.Scratch().Get("demo/node1/door32.sys").find("\r\nFirst\r\n"), std::string::npos);
  EXPECT_NE(host.Scratch().Get("demo/node2/door32.sys").find("\r\nSecond\r\n"), std::string::npos);
}

TEST(DemoHostTest, ABrowserPlaysOnANodeOfItsOwnAndItsPageClosesWhenTheDoorEnds) {
  DemoHost host(2);
  PageEnd page(host.WebPort());
  ASSERT_EQ(page.Open("/ws?name=Jane%20Roe"), 101);
  ASSERT_TRUE(page.WaitFor("The RIP Fizzora requires a RIP capable communications"))
      << host.Scratch().ErrorLog();
  ASSERT_TRUE(host.Output().WaitFor("node 1: Jane Roe"));
  EXPECT_EQ(host.Scratch().Get("demo/node1/door32.sys").substr(0, 3), "2\r\n");
  // A 0xFF key reaches the door's telnet line doubled: sent alone, it would swallow the Q.
  ASSERT_TRUE(page.Send("\xffQ"));
  EXPECT_EQ(page.WaitForClose(), websocket::close_code::normal) << host.Scratch().ErrorLog();
  EXPECT_TRUE(host.Output().WaitFor("node 1: door ended (exit 0)"));
}

TEST(DemoHostTest, ClosingThePageHangsUpTheDoor) {
  DemoHost host(1);
  PageEnd page(host.WebPort());
  ASSERT_EQ(page.Open("/ws?name=Jane"), 101);
  ASSERT_TRUE(page.WaitFor("C=CONTINUE Q=QUIT"));
  page.Close();
  EXPECT_TRUE(host.Output().WaitFor("node 1: door ended")) << "the door outlived its page";
  // The node is free again.
  PageEnd next(host.WebPort());
  EXPECT_EQ(next.Open("/ws?name=Next"), 101);
}

TEST(DemoHostTest, RefusesBadNamesForeignPagesAndCallersBeyondTheLastNode) {
  DemoHost host(1);
  const struct {
    const char* target;
    const char* origin;
    int status;
  } refused[] = {
      {"/ws", "", 400},
      {"/ws?name=", "", 400},
      {"/ws?name=%20%20", "", 400},
      {"/ws?name=Bob%1B%5B2J", "", 400},
      {"/ws?name=Bob%0D%0AX", "", 400},
      {"/ws?name=abcdefghijklmnopqrstuvwxyz", "", 400},  // 26 letters
      {"/ws?name=%", "", 400},
      {"/ws?name=Bob", "http://example.com", 403},
      {"/other?name=Bob", "", 404},
  };
  for (const auto& c : refused) {
    PageEnd page(host.WebPort());
    EXPECT_EQ(page.Open(c.target, c.origin), c.status) << c.target << " from " << c.origin;
  }
  // None of them took the one node.
  PageEnd first(host.WebPort());
  ASSERT_EQ(first.Open("/ws?name=%20abcdefghijklmnopqrstuvwxy%20"), 101);
  PageEnd second(host.WebPort());
  EXPECT_EQ(second.Open("/ws?name=Bob"), 503);
}

TEST(DemoHostTest, ServesThePageFolderAndNothingElse) {
  DemoHost host(1);
  host.Scratch().Put("secret.js", "//");
  const struct {
    const char* target;
    int status;
  } cases[] = {
      {"/", 200},
      {"/index.html", 200},
      {"/../secret.js", 404},
      {"/%2e%2e/secret.js", 404},
      {"/missing.js", 404},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HttpGet(host.WebPort(), c.target), c.status) << c.target;
  }
  std::string type;
  ASSERT_EQ(HttpGet(host.WebPort(), "/", &type), 200);
  EXPECT_EQ(type, "text/html; charset=utf-8");
}

}  // namespace
}  // namespace fizzora::e2e
