// The files an operator installs beside scoreserver, checked with the real tools: the systemd unit
// by systemd-analyze, the nginx site with TLS by running nginx in front of a real server and
// speaking HTTPS to it with a self-signed certificate.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "protocol/query.h"
#include "protocol/scorelist.h"
#include "server_harness.h"

namespace {

const std::string kPackaging = std::string(UPDRAFT_SOURCE_DIR) + "/server/packaging";

bool inCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// Replaces the one occurrence of what in text; a miss fails the test (the example changed).
void replaceOnce(std::string& text, const std::string& what, const std::string& with) {
  size_t at = text.find(what);
  ASSERT_NE(at, std::string::npos) << "the example no longer has: " << what;
  text.replace(at, what.size(), with);
}

// Runs a shell command; gives its exit status and output.
int shell(const std::string& command, std::string& out, const std::string& dir) {
  int rc = std::system((command + " >'" + dir + "/shell.out' 2>&1").c_str());
  out = harness::readFile(dir + "/shell.out");
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Deployment, TheSystemdUnitPassesSystemdAnalyze) {
  if (access("/usr/bin/systemd-analyze", X_OK) != 0)
    GTEST_SKIP() << "systemd-analyze is not installed (package systemd): the unit is not checked";
  harness::TempDir dir;
  // The unit as installed, but starting the binary just built (verify checks that it exists).
  std::string unit = harness::readFile(kPackaging + "/scoreserver.service");
  replaceOnce(unit, "ExecStart=/usr/bin/scoreserver", std::string("ExecStart=") + SCORESERVER_PATH);
  std::ofstream(dir.path() + "/scoreserver.service") << unit;
  std::string out;
  EXPECT_EQ(shell("systemd-analyze verify '" + dir.path() + "/scoreserver.service'", out, dir.path()), 0) << out;
  EXPECT_EQ(out.find("scoreserver.service"), std::string::npos) << "warnings about the unit:\n" << out;
  // Its hardening as systemd rates it: "SAFE" or "OK" (the two best of five levels).
  ASSERT_EQ(shell("systemd-analyze security --offline=yes '" + dir.path() + "/scoreserver.service'", out, dir.path()),
            0)
      << out;
  size_t level = out.find("Overall exposure level for scoreserver.service:");
  ASSERT_NE(level, std::string::npos) << out;
  std::string verdict = out.substr(level, out.find('\n', level) - level);
  EXPECT_TRUE(verdict.find(" OK") != std::string::npos || verdict.find(" SAFE") != std::string::npos) << verdict;
}

// One HTTPS or HTTP GET over a Unix socket (nginx's listening socket in the test directory).
struct Answer {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

Answer fetch(const std::string& socket, const std::string& url, const std::string& caFile) {
  Answer a;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_easy_setopt(curl.get(), CURLOPT_UNIX_SOCKET_PATH, socket.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &a.body);
  if (!caFile.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile.c_str());
  a.code = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &a.status);
  return a;
}

TEST(Deployment, TheNginxExampleServesTheGameOverHttpAndBrowsersOverTls) {
  for (const char* tool : {"/usr/sbin/nginx", "/usr/bin/openssl"}) {
    if (access(tool, X_OK) == 0) continue;
    if (inCi()) FAIL() << tool << " is required in CI (scripts/setup installs it)";
    GTEST_SKIP() << tool << " is not installed: the nginx example is not tried";
  }
  harness::TempDir dir;
  const std::string d = dir.path();
  std::string out;
  // A self-signed certificate for localhost, trusted by this test's client only.
  ASSERT_EQ(shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
                  "-addext subjectAltName=DNS:localhost -keyout '" +
                      d + "/key.pem' -out '" + d + "/cert.pem'",
                  out, d),
            0)
      << out;

  harness::ServerProcess server(d + "/server.log",
                                {"--db", "sqlite:" + d + "/scores.db", "--trusted-proxy", "127.0.0.1"});
  ASSERT_NE(server.port(), 0) << server.log();

  // The example site as it stands, with our server, certificate and Unix sockets (no ports to pick).
  std::string site = harness::readFile(kPackaging + "/nginx-scoreserver.conf");
  replaceOnce(site, "server 127.0.0.1:8080;", "server 127.0.0.1:" + std::to_string(server.port()) + ";");
  replaceOnce(site, "    listen 80;\n", "    listen unix:" + d + "/http.sock;\n");
  replaceOnce(site, "    listen [::]:80;\n", "");
  replaceOnce(site, "    listen 443 ssl;\n", "    listen unix:" + d + "/https.sock ssl;\n");
  replaceOnce(site, "    listen [::]:443 ssl;\n", "");
  replaceOnce(site, "/etc/letsencrypt/live/scores.example.org/fullchain.pem", d + "/cert.pem");
  replaceOnce(site, "/etc/letsencrypt/live/scores.example.org/privkey.pem", d + "/key.pem");
  std::ofstream(d + "/site.conf") << site;
  std::ofstream(d + "/nginx.conf") << "daemon off;\npid " << d << "/nginx.pid;\nerror_log " << d
                                   << "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log " << d
                                   << "/access.log;\n  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d
                                   << "/proxy;\n  include " << d << "/site.conf;\n}\n";
  harness::Program nginx({"/usr/sbin/nginx", "-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"},
                         d + "/nginx.log");
  ASSERT_TRUE(harness::waitForFile(d + "/https.sock")) << nginx.log() << harness::readFile(d + "/error.log");
  ASSERT_TRUE(harness::waitForFile(d + "/http.sock")) << harness::readFile(d + "/error.log");

  // The game's submission over plain HTTP, as the game sends it.
  protocol::Query q = {{"appid", "50003"},    {"type", "1"},        {"username", "PROXIED"},
                       {"score", "77"},       {"phone", ""},        {"telco", ""},
                       {"platform", "Linux"}, {"devicename", "PC"}, {"resolution", "1x1"}};
  Answer sent = fetch(d + "/http.sock", "http://localhost" + protocol::buildTarget(protocol::kSubmitPath, q), "");
  ASSERT_EQ(sent.code, CURLE_OK) << curl_easy_strerror(sent.code) << harness::readFile(d + "/error.log");
  EXPECT_EQ(sent.status, 200) << sent.body;

  // The same lists over HTTPS, the certificate checked against our own authority.
  const std::string list =
      protocol::buildTarget(protocol::kAllTimePath, {{"appid", "50003"}, {"type", "1"}, {"oldscore", "0"}});
  Answer overTls = fetch(d + "/https.sock", "https://localhost" + list, d + "/cert.pem");
  ASSERT_EQ(overTls.code, CURLE_OK) << curl_easy_strerror(overTls.code) << harness::readFile(d + "/error.log");
  EXPECT_EQ(overTls.status, 200);
  EXPECT_EQ(protocol::parseScoreList(overTls.body).entries,
            (std::vector<std::vector<std::string>>{{"PROXIED", "1", "77"}}));
  EXPECT_EQ(fetch(d + "/http.sock", "http://localhost" + list, "").body, overTls.body);
  Answer health = fetch(d + "/https.sock", "https://localhost/health", d + "/cert.pem");
  EXPECT_EQ(health.status, 200) << health.body;
  // ... and it is real TLS: a client that trusts another authority only gets nothing.
  ASSERT_EQ(shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout '" + d +
                      "/other-key.pem' -out '" + d + "/other.pem'",
                  out, d),
            0)
      << out;
  EXPECT_EQ(fetch(d + "/https.sock", "https://localhost" + list, d + "/other.pem").code,
            CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(server.log().find("PROXIED"), std::string::npos) << server.log();
}

}  // namespace
