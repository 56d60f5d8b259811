// Requests as they stand on the wire, redirects and encodings; the server URLs, from a file named
// by the environment; and which URLs can be formed.
#include <gtest/gtest.h>

#include <clocale>

#include "http/HTTPTestSupport.h"
#include "http/SocketServer.h"
#include "platform/URLLoadingCurl.h"

namespace kelo {
namespace {

using namespace std::string_literals;

TEST(Wire, RequestsAreExactlyWhatWasAskedFor) {
  SocketServer server(AnswerAll("ok"));
  Transport transport;
  const std::string host =
      "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\nAccept: */*\r\n";
  ASSERT_EQ(transport.Get(server.Url("/a")), 0u);
  std::string body(3 << 20, 'x');  // so long that libcurl would ask whether it may come
  for (std::size_t i = 0; i < body.size(); i += 1000) body[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(transport.Put(server.Url("/b"), body + "\0rest"s, 5, "x=1&y=%20"), 0u);
  ASSERT_EQ(transport.Download(server.Url("/c/../d/.?e")), 0u);
  const std::string requests[] = {
      "GET /a? HTTP/1.1\r\n" + host + "Accept-Encoding: gzip\r\n\r\n",
      "PUT /b?x=1&y=%20 HTTP/1.1\r\n" + host +
          "Accept-Encoding: gzip\r\nContent-Length: 3145728\r\n\r\n" + body,
      "GET /c/../d/.?e HTTP/1.1\r\n" + host + "Accept-Encoding:\r\n\r\n"};
  ASSERT_EQ(server.Requests().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(server.Requests()[i] == requests[i]) << server.Requests()[i].substr(0, 200);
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
    const TransportCode code = method == "GET"   ? transport.Get(url, c.query)
                               : method == "PUT" ? transport.Put(url, "b", 5, c.query)
                               : method == "POST"
                                   ? transport.Send(url, {{"b", "", 0}}, 5, {}, c.query)
                                   : transport.DownloadTo(url, file);
    EXPECT_EQ(code, c.expected);
    EXPECT_EQ(method == "DOWNLOAD" ? ReadFile(file) : transport.response, c.body);
    EXPECT_EQ(server.Requests().size() - before, c.requests);
    before = server.Requests().size();
    std::filesystem::remove(file);
  }
}

// What is asked of a URL, and of the one that it leads to. HOST is the peer, and a proxy is the
// peer as well.
const struct {
  std::string url;
  std::string location;  // empty: no redirect
  std::string target;
  std::string origin = "http://HOST";  // as a proxy is told
} kRequestLines[] = {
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

TEST(Wire, RequestLinesAreTheTextOfTheURL) {
  setlocale(LC_CTYPE, "C.UTF-8");  // in which a host's name is read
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
  for (const auto& c : kRequestLines) {
    for (const char* const way : {"", "http", "socks4"}) {
      proxy = way;
      if (proxy != "http" && c.origin != "http://HOST") continue;
      SCOPED_TRACE(c.url + " " + c.location + " " + proxy);
      location = here(c.location);
      setenv("http_proxy", proxy.empty() ? "" : (proxy + "://" + host).c_str(), 1);
      Transport transport;
      EXPECT_EQ(transport.Download(here(c.url)), 0u);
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
  EXPECT_EQ(transport.Get(server.Url()), 0u);
  EXPECT_EQ(transport.response, "hello");
  EXPECT_EQ(transport.Download(server.Url()), 0u);
  EXPECT_EQ(transport.size, packed.size());
  EXPECT_EQ(ReadFile(transport.folder.Path("f")), packed);
}

TEST(Wire, HeadersThatWouldBreakTheRequestAreRefused) {
  SocketServer server(AnswerAll("ok"));
  Transport transport;
  for (const auto& header : std::vector<tagHTTPConnection_HeaderInfo>{
           {"A", "b\r\nInjected: 1"}, {"A\n", "b"}, {"", "b"}, {"A", std::string("b\0c", 3)}})
    EXPECT_EQ(transport.Send(server.Url(), {}, 5, {header}), 4112u);
  EXPECT_EQ(server.Connections(), 0);
}

constexpr const char* kDefaultKELO = "http://api.talvo.example";
constexpr const char* kDefaultGA = "http://www.talvo.example";

// The addresses of the two servers.
std::pair<std::string, std::string> ServerURLs() {
  std::pair<std::string, std::string> urls("stale", "stale");
  KELOHTTPController().GetURLofKELOServer(urls.first);
  KELOHTTPController().GetURLofGAServer(urls.second);
  return urls;
}

TEST(ServerURL, TakesWhatStandsBetweenTheQuotesBehindTheKey) {
  const std::string kelo = "kKELO_URLofKELOServer";
  const std::string ga = "kKELO_URLofGAServer";
  const struct {
    std::string text, kelo, ga;
  } cases[] = {
      {"nothing of use", kDefaultKELO, kDefaultGA},
      {kelo + " = \"http://k\"\n" + ga + " = \"http://g/\"\n", "http://k", "http://g/"},
      {kelo + "=\"http://k\"", "http://k", kDefaultGA},
      {ga + "\n\n  ' no quote yet '\n\" as it stands \" \"b\"", kDefaultKELO, " as it stands "},
      {kelo + "=\"\" " + ga + "=\"g\"", kDefaultKELO, "g"},
      {kelo + "=\"unclosed", kDefaultKELO, kDefaultGA},
      {"x\"a\" " + kelo, kDefaultKELO, kDefaultGA},
      {"x" + kelo + "x=\"inside a word\"", "inside a word", kDefaultGA},
      {kelo + "=\"first\" " + kelo + "=\"second\"", "first", kDefaultGA},
      {std::string("\0", 1) + kelo + "=\"behind a zero\"", kDefaultKELO, kDefaultGA},
      {kelo + "=\"cut" + std::string("\0", 1) + "\"", kDefaultKELO, kDefaultGA},
  };
  TemporaryFolder folder;
  setenv("KELO_URLS_FILE", (folder.Path("urls")).c_str(), 1);
  const std::pair<std::string, std::string> defaults(kDefaultKELO, kDefaultGA);
  EXPECT_EQ(ServerURLs(), defaults) << "no file";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    folder.Write("urls", c.text);
    EXPECT_EQ(ServerURLs(), std::pair(c.kelo, c.ga));
  }
  setenv("KELO_URLS_FILE", (folder.Path("")).c_str(), 1);
  EXPECT_EQ(ServerURLs(), defaults) << "a folder in its place";
  unsetenv("KELO_URLS_FILE");
}

TEST(URLRules, OnlyWellFormedHttpUrlsCanBeLoaded) {
  const std::pair<std::string, URLScheme> cases[] = {
      {"http://h", URLScheme::HTTP},
      {"HTTPS://h:1/p?q#f", URLScheme::HTTPS},
      {"http://[::1]:80/", URLScheme::HTTP},
      {"ftp://h/f", URLScheme::Unsupported},
      {"file:///etc/passwd", URLScheme::Unsupported},
      {"", URLScheme::Malformed},
      {"h/p", URLScheme::Malformed},
      {"http:/h", URLScheme::Malformed},
      {"http:///h", URLScheme::Malformed},
      {"http://h:port/", URLScheme::Malformed},
      {"http://h h/", URLScheme::Malformed},
      {"http://h/a b", URLScheme::Malformed},
      {"http://h/\r\nX: y", URLScheme::Malformed},
      {std::string("http://h/\0p", 11), URLScheme::Malformed},
  };
  for (const auto& [text, scheme] : cases) {
    EXPECT_EQ(SchemeOfURL(text), scheme) << text;
    EXPECT_EQ(IsWellFormedURL(text), scheme != URLScheme::Malformed) << text;
  }
}

}  // namespace
}  // namespace kelo
