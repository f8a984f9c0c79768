// The demo host serves callers with the real door: it tells where it listens, asks telnet
// callers their name (several at once, taking a node only for a name given in time), hands
// browsers that open the page's WebSocket from its own page to a door of their own, relays both
// ways, keeps the door for a page that comes back within the grace time and hangs it up after,
// closes the page when the door ends, and takes its doors down with it when it is stopped. It
// writes nothing through links planted in its door directory, and refuses one others may write.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/caller_end.h"
#include "e2e/caller_line.h"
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
  // `options` go on the host's command line; `prepare` may set up its scratch folder first.
  explicit DemoHost(int nodes, std::vector<std::string> options = {},
                    const std::function<void(DoorDir&)>& prepare = nullptr) {
    scratch_.Put("page/index.html", "<!doctype html><title>page</title>\n");
    if (prepare) prepare(scratch_);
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
    launch.argv.insert(launch.argv.end(), options.begin(), options.end());
    launch.dir = scratch_.Path();
    launch.stdoutFd = out[1];
    launch.stderrPath = scratch_.ErrorLogPath();
    host_ = std::make_unique<ChildProcess>(launch);
    close(out[1]);
    output_ = std::make_unique<CallerEnd>(out[0], false);
    // In front of a board the host has no telnet port of its own.
    if (std::find(options.begin(), options.end(), "--bbs") == options.end()) {
      telnetPort_ = PortAfter("listening on 127.0.0.1:", "\n");
    }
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
  // `host`: the Host header (the host's own address when empty).
  int Open(const std::string& target, const std::string& origin = "",
           const std::string& hostHeader = "") {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).connect(
        tcp::endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port_)), ec);
    if (ec) return -1;
    const std::string host = hostHeader.empty() ? "127.0.0.1:" + std::to_string(port_) : hostHeader;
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

  // The token the host gave to come back to the visit with; empty if none came in time.
  std::string Token() {
    const std::regex token("\"token\":\"([0-9a-f]{32})\"");
    std::smatch found;
    while (!std::regex_search(received_, found, token)) {
      beast::flat_buffer buffer;
      beast::error_code error;
      if (!ReadMessage(buffer, error) || error) return "";
      received_ += beast::buffers_to_string(buffer.data());
    }
    return found[1];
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
int HttpGet(int port, const std::string& target, std::string* contentType = nullptr,
            const std::string& hostHeader = "") {
  net::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.connect(tcp::endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
                 ec);
  if (ec) return -1;
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, hostHeader.empty() ? "127.0.0.1:" + std::to_string(port) : hostHeader);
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

// A newcomer who telnets in from a terminal without RIP plays the ANSI edition: the host's door
// directory holds each scene's ANSI screen (and plain text) beside its RIP file.
TEST(DemoHostTest, ATelnetCallerWithoutRipPlaysTheAnsiScreens) {
  DemoHost host(1);
  auto caller = host.Call();
  caller->SetAnswersRipQuery(false);
  ASSERT_TRUE(caller->WaitFor("Your name: "));
  ASSERT_TRUE(caller->Send("Jane Roe\r\n"));
  ASSERT_TRUE(caller->WaitFor("This is the ANSI edition of Fizzora")) << host.Scratch().ErrorLog();
  ASSERT_TRUE(caller->Send("\r"));
  // The opening screen, then the stand with its keys.
  ASSERT_TRUE(caller->Send(" "));
  ASSERT_TRUE(caller->WaitFor("] Next day")) << host.Scratch().ErrorLog();
  EXPECT_EQ(caller->Received().find("File not found!"), std::string::npos) << caller->Received();
  for (const char* name : {"fzz5.ans", "fzz5.txt", "fzz17.ans", "fzz17.txt"}) {
    EXPECT_TRUE(host.Scratch().Has(std::string("demo/") + name)) << name;
  }
}

TEST(DemoHostTest, AsksTheNamesOfSeveralCallersAtOnce) {
  DemoHost host(2);
  auto first = host.Call();
  ASSERT_TRUE(first->WaitFor("Your name: "));
  // The first caller is still thinking; the second is asked and served all the same.
  auto second = host.Call();
  ASSERT_TRUE(second->WaitFor("Your name: ")) << "held up by the first caller's prompt";
  // A caller being asked holds no node yet: a third is asked too, and told only once its name
  // is in that both nodes went to the others.
  auto third = host.Call();
  ASSERT_TRUE(third->WaitFor("Your name: "));
  ASSERT_TRUE(second->Send("Second\r\n"));
  ASSERT_TRUE(second->WaitFor("The RIP Fizzora requires")) << host.Scratch().ErrorLog();
  ASSERT_TRUE(first->Send("First\r\n"));
  ASSERT_TRUE(first->WaitFor("The RIP Fizzora requires")) << host.Scratch().ErrorLog();
  ASSERT_TRUE(third->Send("Third\r\n"));
  EXPECT_TRUE(third->WaitFor("All nodes are busy. Please call again later."));
  EXPECT_TRUE(third->WaitForClose());
  // The first door started while the second caller's was running; it must not hold that
  // caller's connection, or the second caller would stay on the line after their own door.
  ASSERT_TRUE(second->Send("Q"));
  EXPECT_TRUE(second->WaitForClose()) << "another door holds the second caller's connection";
  EXPECT_NE(host.Scratch().Get("demo/node1/door32.sys").find("\r\nSecond\r\n"), std::string::npos);
  EXPECT_NE(host.Scratch().Get("demo/node2/door32.sys").find("\r\nFirst\r\n"), std::string::npos);
}

TEST(DemoHostTest, SlowTelnetCallersHoldNoNodeAndHaveOneDeadline) {
  DemoHost host(1, {"--name-seconds", "3"});
  auto slow = host.Call();
  auto slower = host.Call();
  ASSERT_TRUE(slow->WaitFor("Your name: "));
  ASSERT_TRUE(slower->WaitFor("Your name: "));
  ASSERT_TRUE(slow->Send("J"));
  ASSERT_TRUE(slower->Send("K"));
  ASSERT_TRUE(slow->WaitFor("J"));
  // The one node is still free for a caller who is ready.
  PageEnd page(host.WebPort());
  EXPECT_EQ(page.Open("/ws?name=Ready"), 101);
  // A byte now and then does not keep a caller at the prompt past the deadline.
  const int64_t start = NowMs();
  bool closed = false;
  while (!closed && NowMs() - start < kPatienceMs) {
    closed = !slow->Send("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(closed) << "a caller typing a byte at a time held the prompt";
  EXPECT_TRUE(slower->WaitForClose());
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

// A board that never answers (down, or its queue full) is given up after --bbs-seconds: the page
// hears the house is busy then, not after the system's own minutes of retries, and its node is
// free again for the next page.
TEST(DemoHostTest, ABoardThatNeverAnswersIsGivenUpAndItsNodeFreed) {
  // A listener whose one place in the queue is taken answers no further connection.
  sockaddr_in addr{};
  const int board = ListenOnLoopback(0, addr);
  ASSERT_GE(board, 0);
  const int queued = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  DemoHost host(
      1, {"--bbs", "127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), "--bbs-seconds", "1"});
  for (int visit = 1; visit <= 2; ++visit) {
    SCOPED_TRACE(visit);
    PageEnd page(host.WebPort());
    ASSERT_EQ(page.Open("/ws"), 101) << "the one node is still taken";
    EXPECT_EQ(page.WaitForClose(), websocket::close_code::try_again_later)
        << host.Scratch().ErrorLog();
  }
  close(queued);
  close(board);
}

TEST(DemoHostTest, ClosingThePageHangsUpTheDoorWithoutGraceTime) {
  DemoHost host(1, {"--grace-seconds", "0"});
  PageEnd page(host.WebPort());
  ASSERT_EQ(page.Open("/ws?name=Jane"), 101);
  ASSERT_TRUE(page.WaitFor("C=CONTINUE Q=QUIT"));
  page.Close();
  EXPECT_TRUE(host.Output().WaitFor("node 1: door ended")) << "the door outlived its page";
  // The node is free again.
  PageEnd next(host.WebPort());
  EXPECT_EQ(next.Open("/ws?name=Next"), 101);
}

TEST(DemoHostTest, APageComingBackWithinTheGraceTimeIsShownThePictureAndPlaysOn) {
  DemoHost host(1);
  std::string token;
  {
    PageEnd page(host.WebPort());
    ASSERT_EQ(page.Open("/ws?name=Jane"), 101);
    token = page.Token();
    ASSERT_EQ(token.size(), 32u);
    ASSERT_TRUE(page.WaitFor("C=CONTINUE Q=QUIT"));
    page.Close();
  }
  // Nobody else comes back to it.
  PageEnd stranger(host.WebPort());
  EXPECT_EQ(stranger.Open("/ws?resume=" + std::string(32, '0')), 410);
  PageEnd back(host.WebPort());
  ASSERT_EQ(back.Open("/ws?resume=" + token), 101);
  EXPECT_EQ(back.Token(), token);
  ASSERT_TRUE(back.WaitFor("C=CONTINUE Q=QUIT")) << "the picture was not shown again";
  // A second page with the token takes over; the first is told so.
  PageEnd again(host.WebPort());
  ASSERT_EQ(again.Open("/ws?resume=" + token), 101);
  ASSERT_TRUE(again.WaitFor("C=CONTINUE Q=QUIT"));
  EXPECT_EQ(back.WaitForClose(), 4001);
  ASSERT_TRUE(again.Send("Q"));
  EXPECT_EQ(again.WaitForClose(), websocket::close_code::normal) << host.Scratch().ErrorLog();
  EXPECT_TRUE(host.Output().WaitFor("node 1: door ended (exit 0)"));
  PageEnd late(host.WebPort());
  EXPECT_EQ(late.Open("/ws?resume=" + token), 410);
}

// "|*" in a caller's name or a board's text is no RIP reset: a page coming back is shown the
// picture from its real reset on, not from wherever the text stood.
TEST(DemoHostTest, APageComingBackIsShownThePictureFromItsRealReset) {
  sockaddr_in addr{};
  const int board = ListenOnLoopback(1, addr);
  ASSERT_GE(board, 0);
  const std::string picture =
      "!|*|c0E|Y00000100\r\n"
      "!|@0A0AWelcome, Jo\\|*e\r\n"
      "Hello !|there a|*b\r\n"
      "END OF PICTURE";
  // The board: a screen before the picture, the picture, then it waits for the host to hang up.
  std::thread boardSide([board, &picture] {
    const int caller = accept4(board, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller < 0) return;
    const std::string sent = "Old screen\r\n" + picture;
    (void)!write(caller, sent.data(), sent.size());
    char sink[256];
    while (read(caller, sink, sizeof sink) > 0) {
    }
    close(caller);
  });

  {
    DemoHost host(1, {"--bbs", "127.0.0.1:" + std::to_string(ntohs(addr.sin_port))});
    std::string token;
    {
      PageEnd page(host.WebPort());
      ASSERT_EQ(page.Open("/ws"), 101);
      token = page.Token();
      ASSERT_TRUE(page.WaitFor("END OF PICTURE")) << host.Scratch().ErrorLog();
      page.Close();
    }
    PageEnd back(host.WebPort());
    ASSERT_EQ(back.Open("/ws?resume=" + token), 101);
    EXPECT_TRUE(back.WaitFor(picture)) << "the picture was cut short";
  }
  shutdown(board, SHUT_RDWR);
  boardSide.join();
  close(board);
}

TEST(DemoHostTest, PastTheGraceTimeTheDoorIsHungUp) {
  DemoHost host(1, {"--grace-seconds", "1"});
  std::string token;
  {
    PageEnd page(host.WebPort());
    ASSERT_EQ(page.Open("/ws?name=Jane"), 101);
    token = page.Token();
    ASSERT_TRUE(page.WaitFor("C=CONTINUE Q=QUIT"));
    page.Close();
  }
  EXPECT_TRUE(host.Output().WaitFor("node 1: door ended")) << "the door outlived its grace time";
  PageEnd late(host.WebPort());
  EXPECT_EQ(late.Open("/ws?resume=" + token), 410);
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
      {"/ws?name=Bob", "http://127.0.0.1:1", 403},
      {"/other?name=Bob", "", 404},
  };
  for (const auto& c : refused) {
    PageEnd page(host.WebPort());
    EXPECT_EQ(page.Open(c.target, c.origin), c.status) << c.target << " from " << c.origin;
  }
  // Another site's name resolving here (DNS rebinding): its page's Origin matches its Host.
  const std::string rebound = "rebound.example:" + std::to_string(host.WebPort());
  PageEnd foreign(host.WebPort());
  EXPECT_EQ(foreign.Open("/ws?name=Bob", "http://" + rebound, rebound), 403);
  EXPECT_EQ(HttpGet(host.WebPort(), "/", nullptr, rebound), 403);
  // The host's own names all do.
  for (const std::string name : {"localhost", "[::1]"}) {
    const std::string own = name + ":" + std::to_string(host.WebPort());
    EXPECT_EQ(HttpGet(host.WebPort(), "/", nullptr, own), 200) << own;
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

TEST(DemoHostTest, WritesNothingThroughLinksPlantedInItsDoorDirectory) {
  namespace fs = std::filesystem;
  std::string victimFile, victimDir;
  DemoHost host(1, {}, [&](DoorDir& scratch) {
    scratch.Put("victim.txt", "keep me\n");
    scratch.Put("victim/door32.sys", "keep me too\n");
    victimFile = scratch.PathOf("victim.txt");
    victimDir = scratch.PathOf("victim");
    fs::create_directories(scratch.PathOf("demo"));
    fs::create_symlink(victimFile, scratch.PathOf("demo/fzz1.rip"));
    fs::create_symlink(victimDir, scratch.PathOf("demo/node1"));
  });
  auto caller = host.Call();
  ASSERT_TRUE(caller->WaitFor("Your name: "));
  ASSERT_TRUE(caller->Send("Jane\r\n"));
  ASSERT_TRUE(caller->WaitFor("C=CONTINUE Q=QUIT")) << host.Scratch().ErrorLog();
  EXPECT_EQ(host.Scratch().Get("victim.txt"), "keep me\n");
  EXPECT_EQ(host.Scratch().Get("victim/door32.sys"), "keep me too\n");
  EXPECT_FALSE(fs::is_symlink(host.Scratch().PathOf("demo/fzz1.rip")));
  EXPECT_FALSE(fs::is_symlink(host.Scratch().PathOf("demo/node1")));
  EXPECT_NE(host.Scratch().Get("demo/node1/door32.sys").find("\r\nJane\r\n"), std::string::npos);
}

// A door that ends at once may be reaped before the thread that started it has written it down;
// its node is freed all the same, caller after caller.
TEST(DemoHostTest, ADoorThatEndsAtOnceFreesItsNode) {
  DemoHost host(1, {"--door", "/bin/true"});
  for (int call = 1; call <= 5; ++call) {
    SCOPED_TRACE(call);
    auto caller = host.Call();
    ASSERT_TRUE(caller->WaitFor("Your name: "));
    ASSERT_TRUE(caller->Send("Jane\r\n"));
    EXPECT_TRUE(caller->WaitForClose());
    EXPECT_EQ(caller->Received().find("All nodes are busy"), std::string::npos);
    ASSERT_TRUE(host.Output().WaitFor("node 1: door ended (exit 0)")) << host.Scratch().ErrorLog();
  }
}

// The host writes a node's drop file over in place when it is its own; whatever else takes the
// file's name while the host runs is replaced, never written through.
TEST(DemoHostTest, ADoorStartWritesTheDropFileOverOnlyWhenItIsTheHostsOwn) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    std::function<void(DoorDir&, const std::string& drop)> plant;
  } cases[] = {
      {"a link to another file",
       [](DoorDir& scratch, const std::string& drop) {
         fs::create_symlink(scratch.PathOf("victim.txt"), drop);
       }},
      {"a second name of another file",
       [](DoorDir& scratch, const std::string& drop) {
         fs::create_hard_link(scratch.PathOf("victim.txt"), drop);
       }},
      {"a longer file of an earlier visit",
       [](DoorDir&, const std::string& drop) {
         std::ofstream(drop, std::ios::binary) << std::string(4000, 'x');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DemoHost host(1);
    host.Scratch().Put("victim.txt", "keep me\n");
    const std::string drop = host.Scratch().PathOf("demo/node1/door32.sys");
    fs::remove(drop);
    c.plant(host.Scratch(), drop);
    auto caller = host.Call();
    ASSERT_TRUE(caller->WaitFor("Your name: "));
    ASSERT_TRUE(caller->Send("Jane\r\n"));
    ASSERT_TRUE(caller->WaitFor("C=CONTINUE Q=QUIT")) << host.Scratch().ErrorLog();
    EXPECT_EQ(host.Scratch().Get("victim.txt"), "keep me\n");
    EXPECT_FALSE(fs::is_symlink(drop));
    EXPECT_EQ(fs::hard_link_count(drop), 1u);
    const std::string written = host.Scratch().Get("demo/node1/door32.sys");
    EXPECT_EQ(written.substr(0, 3), "2\r\n");
    EXPECT_NE(written.find("\r\nJane\r\n"), std::string::npos);
    EXPECT_EQ(written.find('x'), std::string::npos);
  }
}

TEST(DemoHostTest, RefusesADoorDirectoryOthersMayWrite) {
  DoorDir scratch;
  scratch.Put("open/readme", "");
  ASSERT_EQ(chmod(scratch.PathOf("open").c_str(), 0777), 0);
  Launch launch;
  launch.argv = {DemoProgram(), "--port", "0", "--web-port", "0", "--dir", scratch.PathOf("open")};
  launch.dir = scratch.Path();
  launch.stderrPath = scratch.ErrorLogPath();
  ChildProcess host(launch);
  ASSERT_TRUE(host.WaitForExit(kPatienceMs)) << "the host took a folder anyone may write";
  EXPECT_EQ(host.ExitCode(), 1);
  EXPECT_NE(scratch.ErrorLog().find("may be written by other users"), std::string::npos)
      << scratch.ErrorLog();
}

}  // namespace
}  // namespace fizzora::e2e
