// The trace of requests: what a line says, what it never says, and that nothing is lost for it.

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "controller/KELOAccessHTTPController.h"
#include "http/SocketServer.h"
#include "support/CommandTest.h"

namespace kelo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class TraceTest : public CommandTest {
 protected:
  TraceTest() { setenv("KELO_TRACE", folder().Path("trace").c_str(), 1); }
  ~TraceTest() override {
    for (const char* name : {"KELO_TRACE", "http_proxy", "https_proxy", "no_proxy"}) unsetenv(name);
  }

  // The one line that has been written since the last call.
  std::string TakeLine() const {
    std::string line = folder().Read("trace");
    std::filesystem::remove(folder().Path("trace"));
    EXPECT_EQ(std::ranges::count(line, '\n'), 1) << line;
    return line;
  }
  static auto IsLine(const std::string& pattern) {
    return MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{3}Z " + pattern + "\n");
  }
};

TEST_F(TraceTest, ALineForEachRequestTellsWhatBecameOfIt) {
  const std::string host = Url().substr(7);
  OpenSession();
  EXPECT_THAT(TakeLine(), IsLine("command=3 GET " + host +
                                 "/P2PwebCmdController/api-auth OpenSession out=[0-9]+ in=[0-9]+ "
                                 "http=200 stat=ok result=0 "
                                 "ms=[0-9]+ connection=new( [a-z]+=[0-9]+)*"));
  EXPECT_EQ(Capacity(), 0u);
  EXPECT_THAT(
      TakeLine(),
      IsLine("command=24 PUT " + host +
             "/[^ ]+ GetStorageCapacity out=[0-9]+ in=[0-9]+ http=200 stat=ok result=0 ms=[0-9]+ "
             "connection=reused( [a-z]+=[0-9]+)*"));
  std::string path = folder().Write("file", "x");
  tagKELO_LoadInfo upload = UploadOf(path, 1);
  EXPECT_EQ(SendOne(kKELOCommand_Upload, &upload), 0u);
  EXPECT_THAT(TakeLine(),
              IsLine("command=20 POST " + host + "/[^ ]+ UploadItems .* connection=new( .*)?"));
}

TEST_F(TraceTest, HoldsNoSecretAndIsForItsOwnerAlone) {
  OpenSession();
  tagKELO_SessionInfo session{};
  ASSERT_EQ(Send(kKELOCommand_GetSessionInfo, Record(&session)), 0u);
  const std::string token = FieldText(session.token);
  // A service that gives away what it was told.
  Script("GetStorageCapacity", "<r stat=\"" + token + "\" errcode=\"1" + token +
                                   "\" errmsg=\"token " + token + " unknown\" />");
  Capacity();
  tagKELO_PropertyInfo properties{};
  SetField(properties.caption, "a private caption");
  properties.propertyMask = 1;
  Send(kKELOCommand_ModifyProps, Record(&properties, "I1"));
  Send(kKELOCommand_CloseSession, Record());
  const std::string trace = folder().Read("trace");
  EXPECT_NE(trace.find("token * unknown"), std::string::npos) << trace;
  for (const std::string& secret :
       {token, service().Secret(), service().ApiKey(), service().AuthToken(),
        std::string("ApiSig="), std::string("private caption"), std::string("callId=")})
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in " << trace;
  struct stat status;
  ASSERT_EQ(stat(folder().Path("trace").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  unsetenv("KELO_TRACE");
  Capacity();
  EXPECT_EQ(folder().Read("trace"), trace) << "traced without the variable";
}

TEST_F(TraceTest, NeverStandsInTheWayOfTheCommand) {
  OpenSession();
  setenv("KELO_TRACE", folder().Path("no/such/folder").c_str(), 1);
  EXPECT_EQ(Capacity(), 0u);
  setenv("KELO_TRACE", "-", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Capacity(), 0u);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("GetStorageCapacity"), std::string::npos);
  // The reader of standard error has left.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const int before = dup(2);
  dup2(ends[1], 2);
  close(ends[1]);
  const auto formerly = std::signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(Capacity(), 0u);
  EXPECT_EQ(Capacity(), 0u);
  std::signal(SIGPIPE, formerly);
  dup2(before, 2);
  close(before);
}

SocketServer::Handler Answering(std::string bytes) {
  return [=](Peer& peer) {
    peer.ReadRequest();
    peer.Send(bytes);
  };
}

struct TracedCase {
  std::string fields;
  std::string answer = "";               // of the peer, which leaves then
  std::string url = "";                  // "": the peer's; a path: of the peer, to be downloaded
  std::string proxy = "";                // "peer": that is it
  SocketServer::Handler peer = nullptr;  // instead of the answer
};

const std::string kService = "http://service.invalid/";
const std::string kSecure = "https://service.invalid/";
const std::string kMegabyte(1 << 20, 'x');

// The HTTP controller alone, and a peer that a test scripts.
struct TraceOfRequests : TraceTest {
  // The line of a request.
  std::string Put(const std::string& url, const std::string& body = "",
                  const std::string& query = "") {
    std::string answer;
    controller.HTTPRequestPUT(url, query, body, answer, 1);
    return TakeLine();
  }
  std::string Download(const std::string& url, const std::string& name) {
    std::uint32_t size = 0;
    controller.HTTPFileDownload(url, folder().Path(name), size, 1);
    return TakeLine();
  }
  void ExpectFields(const TracedCase& c) {
    SocketServer server(c.peer ? c.peer : Answering(c.answer));
    const std::string peer = server.Url();
    const std::string proxy = c.proxy == "peer" ? peer : c.proxy;
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("https_proxy", proxy.c_str(), 1);
    std::string url = c.url.empty() ? peer : c.url;
    if (url == "https://peer") url = "https" + peer.substr(4);
    std::string line = url[0] == '/' ? Download(peer + url, url.substr(1)) : Put(url, "body");
    // What the engine says is for people.
    constexpr std::string_view kFailure = " failure=\"";
    if (const size_t at = line.find(kFailure); at != std::string::npos)
      line.erase(at, line.find('"', at + kFailure.size()) + 1 - at);
    EXPECT_THAT(line, HasSubstr(c.fields + " ms="));
  }

  KELOAccessHTTPController controller;
};

TEST_F(TraceOfRequests, NameWhyNoAnswerCame) {
  const std::string closed = "http://127.0.0.1:1";
  const auto aborted = [this](Peer& peer) {
    peer.ReadHead();
    controller.HTTPAbort();
  };
  folder().Write("there", "was here");
  for (const TracedCase& c : std::initializer_list<TracedCase>{
           {"/path - out=0 in=0 cause=unresolved result=4114", "",
            "http://user:word@service.invalid/path?query"},
           {"cause=unresolved proxy=used result=4114", "", kService, "http://proxy.invalid"},
           {"cause=unreachable result=4114", "", "http://255.255.255.255/"},
           {"cause=refused result=4114", "", closed},
           {"cause=refused proxy=used result=4114", "", kService, closed},
           {"cause=tls result=4114", "", "https://peer", "",
            [](Peer& peer) { peer.Send("no handshake"); }},
           {"cause=lost result=4129"},
           {"out=0 in=0 cause=lost proxy=used result=4129", "", kSecure, "peer"},
           {"cause=silent result=4128", "", "", "", [](Peer& peer) { peer.WaitUntilClosed(); }},
           {"cause=aborted result=3", "", "", "", aborted},
           {"out=0 in=0 cause=local proxy=used result=4114", "", "http://peer/?" + kMegabyte,
            "peer"},
           {"out=0 in=0 cause=local result=4099", "", "/there"},
           {"cause=local result=4114", "", "ftp://127.0.0.1"},
           // a URL that would like to be fields
           {"_cause=refused_x=_ - out=0 in=0 cause=local result=4114", "",
            "http://h/\" cause=refused x=\""}})
    ExpectFields(c);
}

TEST_F(TraceOfRequests, NameWhatIsWrongWithAnAnswer) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  std::string manyLines = ok;
  for (int i = 0; i < 400; ++i) manyLines += "X: " + std::string(1000, 'x') + "\r\n";
  const auto unusable = [](const std::string& why) {
    return "cause=unusable unusable=" + why + " result=4114";
  };
  for (const TracedCase& c : std::initializer_list<TracedCase>{
           {"stat=ok result=0", Response(200, "<r stat=\"ok\" />")},
           {"out=0 in=0 http=407 cause=proxy proxy=used result=4114", Response(407), kSecure,
            "peer"},
           {"out=0 in=0 http=502 cause=proxy proxy=used result=4114", Response(502), kSecure,
            "peer"},
           {"http=407 cause=proxy proxy=used result=4114", Response(407), kService, "peer"},
           {"http=502 cause=status proxy=used result=4114", Response(502), kService, "peer"},
           {"http=407 cause=status result=4114", Response(407)},
           {unusable("http"), "220 ready for mail\r\n"},
           {unusable("size"), ok + "X: " + kMegabyte},
           {unusable("size"), manyLines},
           {unusable("encoding"), Response(200, "abcd", "Content-Encoding: gzip\r\n")},
           {unusable("redirect"), Response(302, "", "Location: file:///x\r\n"), "/file"},
           {"cause=unusable unusable=stat result=4144", Response(200, "<r />")},
           {"stat=fail cause=unusable unusable=errcode result=4144",
            Response(200, "<r stat=\"fail\" />")},
           {"stat=fail errcode=208 cause=service result=4101",
            Response(200, "<r stat=\"fail\" errcode=\"208\" />")}})
    ExpectFields(c);
}

TEST_F(TraceOfRequests, TakeAProxyUnlessTheHostNeedsNone) {
  // Told that the connection ends, the next request doesn't set out on it while the peer closes.
  SocketServer server(Answering(Response(503, "", "Connection: close\r\n")));
  const std::string port = server.Url().substr(server.Url().rfind(':'));
  const struct {
    std::string host;
    const char* none;
    bool proxied;
  } cases[] = {
      {"127.0.0.1", "", true},
      {"127.0.0.1", "*", false},
      {"127.0.0.1", "other.example, 127.0.0.1", false},
      {"127.0.0.1", "127.0.0.10,0.0.1", true},
      {"127.0.0.1", "127.0.0.0/8", false},
      {"127.0.0.1", "126.0.0.0/8,127.128.0.0/9,127.0.0.0/33,::/0", true},
      {"localhost", "LOCALHOST", false},
      {"localhost", ".localhost", false},
      {"localhost", "host,127.0.0.1", true},
  };
  for (const auto& c : cases) {
    setenv("http_proxy", server.Url().c_str(), 1);
    setenv("no_proxy", c.none, 1);
    EXPECT_EQ(Put("http://" + c.host + port).find(" proxy=used ") != std::string::npos, c.proxied)
        << c.none;
    const std::string request = server.Requests().back();
    EXPECT_EQ(request.starts_with("PUT http://"), c.proxied) << c.none << request;
  }
}

TEST_F(TraceOfRequests, CountTheBytesOfAllHopsAndTheTimeOfEachPhase) {
  for (const int redirects : {2, 99}) {
    SocketServer server([=](Peer& peer) {
      static std::atomic<int> left;
      if (peer.Index() == 0) left = redirects;
      while (!peer.ReadRequest().empty())
        peer.Send(left-- > 0 ? Response(302, "", "Location: /next\r\n") : Response(200, "x"));
    });
    const std::string line = Download(server.Url(), std::to_string(redirects));
    size_t sent = 0;
    for (const std::string& request : server.Requests()) sent += request.size();
    EXPECT_EQ(server.Requests().size(), redirects == 2 ? 3u : 11u);
    EXPECT_THAT(line, HasSubstr(" out=" + std::to_string(sent) + " "));
  }
  SocketServer slow([](Peer& peer) {
    constexpr std::chrono::milliseconds kPause(40);
    peer.ReadHead();
    peer.Pause(kPause);
    peer.Skip(8 << 20);
    peer.Pause(kPause);
    peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n<r");
    peer.Pause(kPause);
    peer.Send(" />");
  });
  EXPECT_THAT(Put(slow.Url(), std::string(8 << 20, 'x')),
              MatchesRegex(".* send=[1-9][0-9]+ wait=[1-9][0-9]+ receive=[1-9][0-9]+\n"));
}

TEST_F(TraceOfRequests, ShowTextsCutInOneLineAndWithoutSecrets) {
  const std::string seen(197, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"two\nlines, said 'so' to \x1B[2J", "two lines, said 'so' to  [2J"},
      {"c1 \u009B cut \xE6\xA1", "c1   cut  "},
      {"the token is TOKEN678, 1TOKEN678x", "the token is *, 1*x"},
      {seen + "abcdef", seen + "abc"},
      {seen + "ab\u00E9", seen + "ab"},
  };
  for (const auto& [text, shown] : cases) {
    const std::string answer = "<r stat=\"fail\" errcode=\"208\" errmsg=\"" + text + "\" />";
    SocketServer server(Answering(Response(200, answer)));
    EXPECT_THAT(Put(server.Url(), "", "keloSessToken=TOKEN678&keloAuthToken=to"),
                HasSubstr(" errcode=208 errmsg=\"" + shown + "\" cause=service "));
  }
}

}  // namespace
}  // namespace kelo::testing
