// The trace of requests: what a line says, what it never says, and that nothing is lost for it.

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

#include "support/CommandTest.h"

namespace kelo::testing {
namespace {

using ::testing::MatchesRegex;

class TraceTest : public CommandTest {
 protected:
  TraceTest() { setenv("KELO_TRACE", folder().Path("trace").c_str(), 1); }
  ~TraceTest() override { unsetenv("KELO_TRACE"); }

  std::vector<std::string> Lines() const {
    std::istringstream text(folder().Read("trace"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  // The one line that the last command wrote.
  std::string LastLine() {
    const auto lines = Lines();
    EXPECT_EQ(lines.size(), ++seen_);
    return lines.empty() ? "" : lines.back();
  }
  static auto IsLine(const std::string& pattern) {
    return MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{3}Z " + pattern);
  }
  size_t seen_ = 0;
};

TEST_F(TraceTest, ALineForEachRequestTellsWhatBecameOfIt) {
  const std::string host = Url().substr(7);
  OpenSession();
  EXPECT_THAT(LastLine(), IsLine("command=3 GET " + host +
                                 "/P2PwebCmdController/api-auth OpenSession out=[0-9]+ in=[0-9]+ "
                                 "http=200 stat=ok result=0 "
                                 "ms=[0-9]+ connection=new"));
  EXPECT_EQ(Capacity(), 0u);
  EXPECT_THAT(
      LastLine(),
      IsLine("command=24 PUT " + host +
             "/[^ ]+ GetStorageCapacity out=[0-9]+ in=[0-9]+ http=200 stat=ok result=0 ms=[0-9]+ "
             "connection=reused"));
  ScriptAnswers();
  Queue("GetStorageCapacity",
        "<r stat=\"fail\" errcode=\"208\" errmsg=\"two\nlines, said 'so'\" />");
  EXPECT_EQ(Capacity(), 4101u);
  EXPECT_THAT(LastLine(),
              IsLine(".* stat=fail errcode=208 errmsg=\"two lines, said 'so'\" result=4101 .*"));
  Requeue("GetStorageCapacity", ReplyWith("", 503));
  EXPECT_EQ(Capacity(), 4114u);
  EXPECT_THAT(LastLine(), IsLine(".* http=503 result=4114 ms=[0-9]+ connection=reused"));

  std::string path = folder().Path("download");
  tagKELO_DownloadInfo file =
      DownloadOf("http://user:word@no-such-host.invalid/path?query=1", path);
  EXPECT_EQ(SendOne(kKELOCommand_Download, &file), 4114u);
  EXPECT_THAT(
      LastLine(),
      IsLine("command=51 GET no-such-host.invalid/path - out=0 in=0 failure=\".*resolve.*\" "
             "result=4114 ms=[0-9]+"));
  path = folder().Write("file", "x");
  tagKELO_LoadInfo upload = UploadOf(path, 1);
  EXPECT_EQ(SendOne(kKELOCommand_Upload, &upload), 0u);
  EXPECT_THAT(LastLine(),
              IsLine("command=20 POST " + host + "/[^ ]+ UploadItems .* connection=new"));
}

TEST_F(TraceTest, HoldsNoSecretAndIsForItsOwnerAlone) {
  OpenSession();
  tagKELO_SessionInfo session{};
  ASSERT_EQ(Send(kKELOCommand_GetSessionInfo, Record(&session)), 0u);
  const std::string token = FieldText(session.token);
  ScriptAnswers();
  // A service that gives away what it was told.
  Queue("GetStorageCapacity", "<r stat=\"" + token + "\" errcode=\"1" + token +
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

}  // namespace
}  // namespace kelo::testing
