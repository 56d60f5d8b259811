// Requests as they stand on the wire, the life of connections, redirects and encodings.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>

#include "http/HTTPTestSupport.h"
#include "http/SocketServer.h"

namespace kelo {
namespace {

using namespace std::string_literals;

std::size_t Occurrences(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

TEST(Wire, RequestsAreExactlyWhatWasAskedFor) {
  SocketServer server(AnswerAll("ok"));
  Transport transport;
  std::string response;
  std::uint32_t size = 0;
  const std::string host =
      "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\nAccept: */*\r\n";
  ASSERT_EQ(transport.connection.HTTPRequestGET(server.Url("/a"), "", response, 5), 0u);
  ASSERT_EQ(transport.connection.HTTPRequestPUT(server.Url("/b"), "x=1&y=%20", "<a>\r\n</a>\0rest"s,
                                                response, 5),
            0u);
  ASSERT_EQ(transport.connection.HTTPFileDownload(server.Url("/c/../d/.?e"),
                                                  transport.folder.Path("f"), size, 5),
            0u);
  EXPECT_EQ(server.Requests(),
            (std::vector<std::string>{
                "GET /a? HTTP/1.1\r\n" + host + "Accept-Encoding: gzip\r\n\r\n",
                "PUT /b?x=1&y=%20 HTTP/1.1\r\n" + host +
                    "Accept-Encoding: gzip\r\nContent-Length: 9\r\n\r\n<a>\r\n</a>",
                "GET /c/../d/.?e HTTP/1.1\r\n" + host + "Accept-Encoding:\r\n\r\n"}));
}

TEST(Wire, LargePutWaitsForNoPermissionAndArrivesWhole) {
  SocketServer server(AnswerAll("ok"));
  Transport transport;
  std::string body(3 << 20, 'x');
  for (std::size_t i = 0; i < body.size(); i += 1000) body[i] = static_cast<char>('a' + i % 26);
  std::string response;
  ASSERT_EQ(transport.connection.HTTPRequestPUT(server.Url(), "q", body, response, 10), 0u);
  const std::string request = server.Requests().at(0);
  EXPECT_EQ(request.find("Expect"), std::string::npos);
  EXPECT_EQ(Occurrences(request, "Content-Length"), 1u);
  EXPECT_TRUE(request.substr(request.find("\r\n\r\n") + 4) == body);
}

TEST(Wire, AReusedConnectionThatDiesRepeatsOnlyWhatIsHarmless) {
  // The first request is answered; the second one is read whole and then nothing comes.
  const auto dieOnSecond = [](Peer& peer) {
    if (peer.Index() > 0) return AnswerAll("ok")(peer);
    peer.ReadRequest();
    peer.Reply(200, "first");
    peer.ReadRequest();
  };
  for (const std::string body : {"body", "", "GET"}) {
    const bool harmless = body == "GET";
    SocketServer server(dieOnSecond);
    Transport transport;
    HTTPConnection& connection = transport.connection;
    std::string response;
    ASSERT_EQ(connection.HTTPRequestGET(server.Url(), "", response, 5), 0u);
    EXPECT_EQ(harmless ? connection.HTTPRequestGET(server.Url(), "", response, 5)
                       : connection.HTTPRequestPUT(server.Url(), "", body, response, 5),
              harmless ? 0u : 4099u);
    EXPECT_EQ(server.Requests().size(), harmless ? 3u : 2u) << "of a PUT: sent twice";
    EXPECT_EQ(connection.HTTPRequestPUT(server.Url(), "", body, response, 5), 0u);
  }
}

TEST(Wire, AnIdleConnectionThatThePeerClosedIsReplaced) {
  SocketServer server([](Peer& peer) {
    peer.ReadRequest();
    peer.Reply(200, "ok");
  });
  Transport transport;
  std::string response;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(transport.connection.HTTPRequestPUT(server.Url(), "", "body", response, 5), 0u) << i;
    ASSERT_TRUE(server.WaitForClosed(i + 1));
  }
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(Wire, RedirectsAreFollowedForGetOnly) {
  // "/N" leads to "/N-1", "/0" is the end; "/to?URL" leads anywhere.
  SocketServer server([](Peer& peer) {
    for (std::string request; !(request = peer.ReadRequest()).empty();) {
      const std::string path =
          request.substr(request.find('/'), request.find(" HTTP/") - request.find('/'));
      if (path.starts_with("/to?")) {
        peer.Reply(302, "elsewhere", "Location: " + path.substr(4) + "\r\n");
      } else if (const int left = std::stoi(path.substr(1)); left > 0) {
        const int status[] = {301, 302, 303, 307, 308};
        peer.Reply(status[left % 5], "moved", "Location: /" + std::to_string(left - 1) + "\r\n");
      } else {
        peer.Reply(200, "arrived");
      }
    }
  });
  Transport transport;
  const struct {
    const char *method, *path, *query;
    std::uint32_t expected;
    const char* body;
    std::size_t requests;
  } cases[] = {
      {"GET", "/10", "", 0, "arrived", 11},
      {"GET", "/11", "", 4112, "", 11},
      {"PUT", "/1", "", 4112, "moved", 1},
      {"POST", "/1", "", 4112, "moved", 1},
      {"GET", "/to", "", 4112, "elsewhere", 1},  // an empty Location is none
      {"GET", "/to", "ftp://127.0.0.1/x", 4112, "", 1},
      {"GET", "/to", "file:///etc/passwd", 4112, "", 1},
      {"GET", "/to", "http://a:b:c/", 4112, "", 1},
      {"DOWNLOAD", "/3", "", 0, "arrived", 4},
      {"DOWNLOAD", "/to?file:///etc/passwd", "", 4112, "", 1},
  };
  std::size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.query);
    const std::string method = c.method, url = server.Url(c.path),
                      file = transport.folder.Path("f");
    std::string response;
    std::uint32_t size = 0;
    HTTPConnection& connection = transport.connection;
    const TransportCode code =
        method == "GET"   ? connection.HTTPRequestGET(url, c.query, response, 5)
        : method == "PUT" ? connection.HTTPRequestPUT(url, c.query, "b", response, 5)
        : method == "POST"
            ? connection.HTTPRequestFileUpload(url, c.query, {}, {{"b", "", 0}}, response, 5)
            : connection.HTTPFileDownload(url, file, size, 5);
    EXPECT_EQ(code, c.expected);
    EXPECT_EQ(method == "DOWNLOAD" ? ReadFile(file) : response, c.body);
    EXPECT_EQ(server.Requests().size() - before, c.requests);
    before = server.Requests().size();
    std::filesystem::remove(file);
  }
}

TEST(Wire, RequestLinesAreTheTextOfTheURL) {
  setlocale(LC_CTYPE, "C.UTF-8");  // in which a host's name is read
  // HOST is the peer, and a proxy is the peer as well.
  const struct {
    std::string url;
    std::string location;  // empty: no redirect
    std::string target;
    std::string origin = "http://HOST";  // as a proxy is told
  } cases[] = {
      {"http://HOST", "", "/"},
      {"http://HOST?x", "", "/?x"},
      {"http://HOST#f?x/", "", "/"},
      {"http://HOST/a?#f", "", "/a?"},
      {"http://HOST//a/../b/./c/..", "", "//a/../b/./c/.."},
      {"http://HOST/%7e%2F%zz+?%zz??@:/", "", "/%7e%2F%zz+?%zz??@:/"},
      {"http://HOST/\xc3\xa4?\xff", "", "/\xc3\xa4?\xff"},
      {"hTTp://user:w%40rd@HOST/A", "", "/A"},
      {"http://Service.INVALID:80/a?", "", "/a?", "http://Service.INVALID"},
      {"http://[::1]:81?", "", "/?", "http://[::1]:81"},
      {"http://b\xc3\xbc\x63her.invalid", "", "/", "http://xn--bcher-kva.invalid"},
      {"http://HOST/a/b?c/d", "/0/../0?", "/0/../0?"},
      {"http://HOST/a/b?c/d", "x?", "/a/x?"},
      {"http://HOST?c/d", "x", "/x"},
      {"http://HOST/a/b?c/d", "./.././../x/../y", "/x/../y"},
      {"http://HOST/a/b/c", "..?x", "/a/?x"},
      {"http://HOST/a/b?c/d", ".", "/a/"},
      {"http://HOST/a/b?c/d", "..x/y:z", "/a/..x/y:z"},
      {"http://HOST/a/b?c/d#f", "?", "/a/b?"},
      {"http://HOST/a/b?", "#f", "/a/b?"},
      {"http://HOST/a/b", "//HOST//y?#f", "//y?"},
      {"http://HOST/a/b", "/a b%zz\xc3\xa4?c d", "/a%20b%zz%C3%A4?c%20d"},
      {"http://HOST/a/b", "//b\xc3\xbc\x63her.invalid", "/", "http://xn--bcher-kva.invalid"},
  };
  std::string location, proxy;
  SocketServer server([&](Peer& peer) {
    if (proxy == "socks4" && peer.Skip(9) == 9) peer.Send("\0\x5a......"s);
    while (!peer.ReadRequest().empty()) {
      const std::string to = std::exchange(location, "");
      peer.Reply(to.empty() ? 200 : 302, "", "Location: " + to + "\r\n");
    }
  });
  const std::string host = server.Url().substr(7);
  const auto here = [&](std::string text) {
    const auto at = text.find("HOST");
    return at == std::string::npos ? text : text.replace(at, 4, host);
  };
  for (const auto& c : cases) {
    for (const char* const way : {"", "http", "socks4"}) {
      proxy = way;
      if (proxy != "http" && c.origin != "http://HOST") continue;
      SCOPED_TRACE(c.url + " " + c.location + " " + proxy);
      location = here(c.location);
      setenv("http_proxy", proxy.empty() ? "" : (proxy + "://" + host).c_str(), 1);
      Transport transport;
      std::uint32_t size = 0;
      EXPECT_EQ(
          transport.connection.HTTPFileDownload(here(c.url), transport.folder.Path("f"), size, 5),
          0u);
      const std::string request = server.Requests().back();
      EXPECT_EQ(request.substr(0, request.find("\r\n")),
                "GET " + (proxy == "http" ? here(c.origin) : "") + c.target + " HTTP/1.1");
    }
  }
  unsetenv("http_proxy");
}

TEST(Wire, AnswersArriveDecodedAndDownloadsAsTheyAre) {
  const std::string packed(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00"
      "\x00\x00",
      25);
  SocketServer server(AnswerAll(packed, "Content-Encoding: gzip\r\n"));
  Transport transport;
  std::string response;
  std::uint32_t size = 0;
  EXPECT_EQ(transport.connection.HTTPRequestGET(server.Url(), "", response, 5), 0u);
  EXPECT_EQ(response, "hello");
  EXPECT_EQ(
      transport.connection.HTTPFileDownload(server.Url(), transport.folder.Path("f"), size, 5), 0u);
  EXPECT_EQ(size, packed.size());
  EXPECT_EQ(ReadFile(transport.folder.Path("f")), packed);
}

TEST(Wire, HeadersThatWouldBreakTheRequestAreRefused) {
  SocketServer server(AnswerAll("ok"));
  Transport transport;
  std::string response;
  for (const auto& header : std::vector<tagHTTPConnection_HeaderInfo>{
           {"A", "b\r\nInjected: 1"}, {"A\n", "b"}, {"", "b"}, {"A", std::string("b\0c", 3)}}) {
    EXPECT_EQ(
        transport.connection.HTTPRequestFileUpload(server.Url(), "", {header}, {}, response, 5),
        4112u);
  }
  EXPECT_EQ(server.Connections(), 0);
}

}  // namespace
}  // namespace kelo
