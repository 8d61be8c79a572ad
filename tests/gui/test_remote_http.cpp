// The remote control's HTTP server on the program's real window and engine, on a loopback
// port, with a real client: every command's effect on the engine and the panel, the strip,
// the files, and every bad request with its status and its one error line.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <functional>
#include <future>

#include "HttpClient.h"
#include "LiveProgramTest.h"
#include "RemoteControl.h"
#include "ofAppController.h"

namespace fs = std::filesystem;

namespace {

// Sends HTTP requests to a RemoteControl started on the live program and checks the status,
// headers and body of the responses along with their effect on engine, panel and data directory.
// The request helpers all pass through exchange(), which keeps the program's events running while
// a blocking client waits on another thread. Bodies are read with jsonOf, which gives an empty
// object for text that is not a JSON object, so a bad body shows up as a missing value in a later
// check. Tests within the fixture each get a server of their own on a port chosen at start.
QJsonObject jsonOf(const HttpResponse& response) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(response.body)).object();
}

class RemoteHttpTest : public LiveProgramTest {
protected:
  void SetUp() override {
    LiveProgramTest::SetUp();
    // Stops here if the base SetUp failed, since program may then not be usable.
    if (HasFatalFailure()) return;
    CapturedStdout out;
    // Port 0 lets the system pick a free one, so test runs side by side do not collide; the number
    // is asked for afterwards.
    control = RemoteControl::start(ListenAddress{"127.0.0.1", 0}, program->root.get());
    // Ends the capture before the assertion, so that a failed start can show what was printed.
    const std::string printed = out.finish();
    ASSERT_NE(control, nullptr) << printed;
    port = control->port();
    // The printed address must carry the port really in use, not the 0 that was asked for.
    EXPECT_NE(printed.find("Remote control: http://127.0.0.1:" + std::to_string(port) + "/\n"),
              std::string::npos)
        << printed;
    ASSERT_TRUE(waitForNewFrames(*app, 2));
  }
  // The client runs on a thread of its own while this one runs the program's event loop.
  HttpResponse exchange(const std::function<HttpResponse()>& client) {
    // The async policy matters: a deferred task would start only in get(), and wait_for would
    // never report it ready.
    auto answer = std::async(std::launch::async, client);
    // A wait of zero seconds only polls, so the event loop is never held up by the check.
    runEventsUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // Also rethrows on the test's thread whatever the client threw.
    return answer.get();
  }
  HttpResponse post(const std::string& path, const std::string& json) {
    // The copies of path and json belong to the lambda, so the client's thread does not share the
    // caller's strings.
    return exchange([=] { return httpPostJson(port, path, json); });
  }
  HttpResponse get(const std::string& path) {
    return exchange([=] { return httpGet(port, path); });
  }
  // Takes the whole request as text, which lets a test send things that are not valid HTTP.
  HttpResponse raw(const std::string& request) {
    return exchange([=] { return httpExchange(port, request, 20.0); });
  }

  RemoteControl* control = nullptr;
  int port = 0;
};

}  // namespace

// The rows run in order against one server and their effects add up. The scan line is set before
// the slit becomes a column, because the check looks at scanRow, which is the field in use only
// while the slit is a row.
TEST_F(RemoteHttpTest, EveryCommandMovesTheEngineAndThePanel) {
  struct {
    const char* path;
    const char* body;
    std::function<bool()> done;
  } commands[] = {
      {"/api/auto-save", R"({"on":true})",
       [&] { return app->bAutoSave && ticked("toggleAutoSave"); }},
      {"/api/preview", R"({"on":true})",
       [&] { return app->bVideoVisible && ticked("toggleVideoVisible"); }},
      {"/api/travelling", R"({"on":true})",
       [&] { return app->bMoveScanLine && ticked("toggleMoveScanLine"); }},
      {"/api/travelling", R"({"on":false})",
       [&] { return !app->bMoveScanLine && !ticked("toggleMoveScanLine"); }},
      {"/api/record", R"({"on":true})",
       [&] { return app->bRecording && ticked("toggleRecording"); }},
      {"/api/record", R"({"on":false})",
       [&] { return !app->bRecording && !ticked("toggleRecording"); }},
      {"/api/auto-save", R"({"on":false})",
       [&] { return !app->bAutoSave && !ticked("toggleAutoSave"); }},
      {"/api/scan-line", R"({"line":100})", [&] { return app->scanRow == 100; }},
      {"/api/slit-width", R"({"width":4})",
       [&] {
         // Asks for both the engine's value and the menu's tick, so a command that bypassed the
         // panel would fail.
         return app->slitWidth == 4 &&
                program->root->findChild<QAction*>(QStringLiteral("actionSlitWidth4"))->isChecked();
       }},
      {"/api/slit-direction", R"({"direction":"column"})",
       [&] {
         return app->slitDirection == SlitDirection::Column &&
                program->root->findChild<QAction*>(QStringLiteral("actionSlitColumn"))->isChecked();
       }},
  };
  for (const auto& c : commands) {
    const HttpResponse response = post(c.path, c.body);
    EXPECT_EQ(response.status, 200) << c.path << " " << c.body << ": " << response.body;
    // Evaluated straight after the response with no further wait: a command must have taken effect
    // by the time it is answered.
    EXPECT_TRUE(c.done()) << c.path << " " << c.body;
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    // The answer is the state after the command.
    EXPECT_TRUE(jsonOf(response).contains(QStringLiteral("slit"))) << response.body;
  }
}

TEST_F(RemoteHttpTest, SnapshotAnswersWithItsFileWhichTheListingOffersForDownload) {
  // This command takes no arguments, and an empty body is accepted.
  const HttpResponse snapshot = post("/api/snapshot", "");
  ASSERT_EQ(snapshot.status, 200) << snapshot.body;
  const std::string file = jsonOf(snapshot)["file"].toString().toStdString();
  ASSERT_TRUE(fs::exists(data + "/" + file)) << file;

  const HttpResponse files = get("/api/files");
  ASSERT_EQ(files.status, 200);
  const QJsonArray listed = jsonOf(files)["files"].toArray();
  // The snapshot must be the only entry, so nothing else in the data directory may be listed.
  ASSERT_EQ(listed.size(), 1) << files.body;
  EXPECT_EQ(listed[0].toObject()["name"].toString().toStdString(), file);

  const HttpResponse download = get("/api/files/" + file);
  ASSERT_EQ(download.status, 200);
  // Compared byte for byte with the file on disk.
  EXPECT_EQ(download.body, readFile(data + "/" + file));
  // The header names the file, which is what a browser saves the download as.
  EXPECT_NE(download.header("Content-Disposition").find(file), std::string::npos);
}

TEST_F(RemoteHttpTest, TheStripComesAsAPngOfTheStripsSize) {
  const HttpResponse strip = get("/api/strip.png");
  ASSERT_EQ(strip.status, 200);
  EXPECT_EQ(strip.header("Content-Type"), "image/png");
  // Decoding the body as PNG tests the content itself, where the header only claims a type. The
  // pixel check further down masks off alpha, because opaque black is 0xff000000 and would
  // otherwise count as not zero.
  const QImage picture = QImage::fromData(QByteArray::fromStdString(strip.body), "PNG");
  EXPECT_EQ(picture.width(), 640);
  EXPECT_EQ(picture.height(), 700);
  // The first row written (the strip advances before it writes) is the test picture's.
  EXPECT_NE(picture.pixel(320, 1) & 0xffffff, 0u);
}

TEST_F(RemoteHttpTest, ThePageAndTheStatusAreServed) {
  const HttpResponse page = get("/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("id=\"snapshot\""), std::string::npos);
  // With this directive a browser loads nothing for the page except what the policy's other
  // directives allow. Only a part is searched for, so those may change freely.
  EXPECT_NE(page.header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  const HttpResponse status = get("/api/status");
  ASSERT_EQ(status.status, 200);
  EXPECT_EQ(jsonOf(status)["strip"].toObject()["height"].toInt(), 700);
}

TEST_F(RemoteHttpTest, BadRequestsGetTheirStatusAndOneErrorLineAndChangeNothing) {
  // Header lines for the rows that set their own.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
  const std::string json = "Content-Type: application/json";
  // An unknown path gives 404 and a known path with the wrong method 405. File names that climb
  // out with dots, encoded or plain, get the same 404 as a file that does not exist. A foreign
  // Origin, a foreign Host, even with the right port, and a cross-site fetch each give 403. The
  // 9000-character header gives 431, the 5000-byte body 413, and a chunked body without a length
  // 411.
  struct {
    std::string request;
    int status;
  } cases[] = {
      {httpRequestText("GET", "/nothing"), 404},
      {httpRequestText("POST", "/api/nope", {json}, "{}"), 404},
      {httpRequestText("GET", "/api/auto-save"), 405},
      {httpRequestText("POST", "/api/status", {json}, "{}"), 405},
      {httpRequestText("DELETE", "/api/status"), 405},
      {httpRequestText("POST", "/api/auto-save", {json}, R"({"on":"yes"})"), 400},
      {httpRequestText("POST", "/api/auto-save", {json}, "not json"), 400},
      {httpRequestText("POST", "/api/auto-save", {json}, "[true]"), 400},
      {httpRequestText("POST", "/api/auto-save", {"Content-Type: text/plain"}, R"({"on":true})"),
       415},
      {httpRequestText("POST", "/api/scan-line", {json}, R"({"line":480})"), 400},
      {httpRequestText("POST", "/api/slit-width", {json}, R"({"width":0})"), 400},
      {httpRequestText("POST", "/api/slit-direction", {json}, R"({"direction":"up"})"), 400},
      {httpRequestText("GET", "/api/files/snapshot_1.png"), 404},
      {httpRequestText("GET", "/api/files/..%2F..%2Fetc%2Fpasswd"), 404},
      {httpRequestText("GET", "/api/files/../../etc/passwd"), 404},
      {httpRequestText("GET", "/api/status", {host, "Origin: http://evil.example"}), 403},
      {httpRequestText("POST", "/api/auto-save", {host, json, "Origin: http://evil.example"},
                       R"({"on":true})"),
       403},
      {httpRequestText("GET", "/api/status", {host, "Sec-Fetch-Site: cross-site"}), 403},
      {httpRequestText("GET", "/api/status", {"Host: evil.example:" + std::to_string(port)}), 403},
      {httpRequestText("GET", "/", {"X-Long: " + std::string(9000, 'a')}), 431},
      {httpRequestText("POST", "/api/auto-save", {json}, std::string(5000, ' ')), 413},
      {"POST /api/auto-save HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       411},
      {"HELLO\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    // A fresh capture for each request, so the count below concerns this request alone.
    CapturedStdout out;
    const HttpResponse response = raw(c.request);
    const std::string printed = out.finish();
    EXPECT_EQ(response.status, c.status) << c.request.substr(0, 80) << "\n" << response.body;
    EXPECT_NE(response.body.find("\"error\""), std::string::npos) << c.request.substr(0, 80);
    // Exactly one line, naming the client's address: none would hide the refusal and two would
    // report it twice.
    EXPECT_EQ(countOf(printed, "OF_ERROR: remote: 127.0.0.1:"), 1u)
        << c.request.substr(0, 80) << "\n"
        << printed;
    // The line also carries the status, for example ": 404 ".
    EXPECT_NE(printed.find(": " + std::to_string(c.status) + " "), std::string::npos) << printed;
  }
  // Two of the refused requests, the text/plain one and the one with a foreign Origin, carried a
  // valid {"on":true}, so this shows they were stopped before reaching the engine.
  EXPECT_FALSE(app->bAutoSave);
  EXPECT_EQ(app->slitWidth, 1);
  EXPECT_EQ(app->slitDirection, SlitDirection::Row);
}

TEST_F(RemoteHttpTest, CommandsFasterThanTheLimitGet429AndTheServerGoesOn) {
  int refused = 0;
  // All 80 posts run in one client task, so they follow each other as fast as the server answers.
  // The counter is written on that thread and read only after exchange() has collected the result,
  // so it needs no lock.
  const HttpResponse last = exchange([this, &refused] {
    HttpResponse response;
    for (int i = 0; i < 80; ++i) {
      response = httpPostJson(port, "/api/preview", R"({"on":true})");
      if (response.status == 429) ++refused;
    }
    return response;
  });
  EXPECT_GT(refused, 0);
  // The last of the 80 must itself be a refusal, since the header is expected on it; the value is
  // in seconds.
  EXPECT_EQ(last.header("Retry-After"), "1");
  EXPECT_EQ(get("/api/status").status, 200) << "reading the status is no command";
}
