/*
 * Runs real programs for the tests and talks to them over loopback sockets. A server is forked
 * with its output sent to a log file, and that log is polled until it names the port the kernel
 * chose; requests then go to that port as raw HTTP. Child processes are reaped through waitpid,
 * after which pid_ becomes -1 so that a number the system may reuse is not signalled. One
 * PostgreSQL cluster is started on first demand, shared by the tests that ask for it, and stopped
 * when the test program ends.
 */
#include "server_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace harness {

// mkdtemp writes the chosen name over the X's, so the template must be a writable array. On
// failure path_ stays empty, and the destructor then removes nothing.
TempDir::TempDir() {
  char tmpl[] = "/tmp/scoreserver-test-XXXXXX";
  char* p = mkdtemp(tmpl);
  if (p) path_ = p;
}

TempDir::~TempDir() {
  if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
}

// A file that cannot be opened reads as empty, so a log can be polled before its program has
// created it.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A failed connection leaves fd_ at -1, which the other methods meet as a failed send or an empty
// read.
RawConnection::RawConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  // After 20 s without progress a read or write fails, so a silent server fails the test instead
  // of hanging it.
  timeval tv{20, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  int rc;
  do rc = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd_);
    fd_ = -1;
  }
}

namespace {

// recv that goes on when a signal (a child program's end, say) interrupts it before any byte came.
ssize_t receive(int fd, char* buf, size_t size, int flags) {
  ssize_t n;
  do n = recv(fd, buf, size, flags);
  while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

// The kernel may take only part of the bytes, so the loop sends the rest until all are gone.
bool RawConnection::send(const std::string& bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the whole test program.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

// Starts with the bytes readAnswer had received beyond its own answer. A close, an error and a
// timeout all end the reading, and what came before is returned.
std::string RawConnection::readToEnd() {
  std::string raw = std::move(pending_);
  // A moved-from string has no promised content, so it is emptied explicitly.
  pending_.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = receive(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  return raw;
}

// Takes one answer off a connection that stays open and keeps any further bytes in pending_ for
// the next call. Returns an empty string when the connection ends or times out before the answer
// is complete.
std::string RawConnection::readAnswer() {
  char buf[65536];
  for (;;) {
    size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      size_t length = 0;
      size_t at = pending_.find("Content-Length: ");
      // A match past the head would be body text, so it is ignored. The 16 skips "Content-Length:
      // "; without that header the body counts as empty.
      if (at != std::string::npos && at < end) length = std::strtoul(pending_.c_str() + at + 16, nullptr, 10);
      // The 4 is the blank line's "\r\n\r\n": a head ending at 50 with length 5 makes an answer of
      // 59 bytes.
      if (pending_.size() >= end + 4 + length) {
        std::string answer = pending_.substr(0, end + 4 + length);
        pending_.erase(0, end + 4 + length);
        return answer;
      }
    }
    ssize_t n = receive(fd_, buf, sizeof buf, 0);
    if (n <= 0) return {};
    pending_.append(buf, static_cast<size_t>(n));
  }
}

// Looks without waiting and without consuming. A waiting byte or "nothing yet" means open; 0 means
// the server closed its side.
bool RawConnection::stillOpen() {
  char c;
  ssize_t n = recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// In "HTTP/1.1 200" the status starts at index 9 and the text is 12 long; anything shorter or
// different gives 0.
int statusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.c_str() + 9);
}

Reply get(int port, const std::string& target) {
  Reply reply;
  RawConnection c(port);
  if (!c.connected()) return reply;
  // Connection: close makes the server end the connection after its answer, which is what
  // readToEnd waits for.
  c.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  std::string raw = c.readToEnd();
  reply.status = statusOf(raw);
  if (reply.status == 0) return reply;
  size_t end = raw.find("\r\n\r\n");
  reply.head = raw.substr(0, end);
  if (end != std::string::npos) reply.body = raw.substr(end + 4);
  return reply;
}

// The value is in kB. A process that is gone has no status file to read and gives 0.
long residentKb(int pid) {
  std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

namespace {

// The argument pointers refer to exe and args, which outlive the fork; the child has its own copy
// of both until execv replaces it. Returns -1 if fork fails.
pid_t spawn(const std::vector<std::string>& args, const std::string& outPath) {
  std::vector<char*> argv;
  std::string exe = SCORESERVER_PATH;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    execv(exe.c_str(), argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and buffered output the child
    // inherited from the test program.
    _exit(127);
  }
  return pid;
}

// Follows the shell's convention: a process killed by SIGKILL (9) gives 137.
int exitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// Returns once the server has logged its port, has exited, or 30 s have passed. In the last two
// cases port_ is not set here, so callers check port() before using it.
ServerProcess::ServerProcess(const std::string& logPath, const std::vector<std::string>& args) : logPath_(logPath) {
  // Tests submit many scores from one address: the rate limit is off unless a test sets it.
  std::vector<std::string> all = {"--listen", "127.0.0.1:0", "--rate-limit-burst", "0"};
  // The caller's flags follow the defaults, so a test's own --rate-limit-burst comes after the 0.
  all.insert(all.end(), args.begin(), args.end());
  pid_ = spawn(all, logPath);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = log();
    size_t at = text.find("listening on 127.0.0.1:");
    if (at != std::string::npos) {
      port_ = std::atoi(text.c_str() + at + std::strlen("listening on 127.0.0.1:"));
      return;
    }
    int status;
    // Noticing an early exit here ends the wait at once, for example after a bad flag.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop(SIGKILL);
}

// On timeout the log is returned without the text, so the caller has to check for it.
std::string ServerProcess::logWith(const std::string& text) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string now = log();
  while (now.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = log();
  }
  return now;
}

// Blocks until the process has ended, so its log is complete afterwards. A second call, or one
// after an early exit, returns -1.
int ServerProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return exitStatus(status);
}

// out gets standard output and error together, and is read before dir goes and takes the file with
// it.
int runToEnd(const std::vector<std::string>& args, std::string& out) {
  TempDir dir;
  std::string path = dir.path() + "/out";
  pid_t pid = spawn(args, path);
  int status = 0;
  waitpid(pid, &status, 0);
  out = readFile(path);
  return exitStatus(status);
}

namespace {

// The order is one of preference: 15 is taken when several are installed. Both tools must be
// executable.
std::string findPgBin() {
  for (const char* v : {"15", "16", "17", "14", "13"}) {
    std::string dir = std::string("/usr/lib/postgresql/") + v + "/bin";
    if (access((dir + "/initdb").c_str(), X_OK) == 0 && access((dir + "/pg_ctl").c_str(), X_OK) == 0) return dir;
  }
  return {};
}

// Set only once the cluster runs, and null if it was not asked for or did not start.
PgCluster* shared = nullptr;

// Stops the shared cluster when the test program ends.
class PgEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (shared) shared->stop();
  }
};
::testing::Environment* const pgEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

}  // namespace

// Tries once per test program and repeats that result afterwards, so a failed start does not cost
// each test another wait.
PgCluster* PgCluster::get(std::string& why) {
  static bool tried = false;
  static std::string failure;
  if (tried) {
    why = failure;
    return shared;
  }
  tried = true;
  std::string bin = findPgBin();
  if (bin.empty()) {
    failure = why = "PostgreSQL binaries (initdb, pg_ctl under /usr/lib/postgresql/*/bin) are not installed";
    return nullptr;
  }
  // Owned here until it runs: a cluster that fails to start is not left behind.
  auto c = std::unique_ptr<PgCluster>(new PgCluster);
  c->bin_ = bin;
  char tmpl[] = "/tmp/scoreserver-pg-XXXXXX";
  if (!mkdtemp(tmpl)) {
    failure = why = "cannot make the cluster directory";
    return nullptr;
  }
  c->dir_ = tmpl;
  if (geteuid() == 0) {
    // PostgreSQL refuses to run as root: the cluster belongs to the postgres user.
    passwd* pw = getpwnam("postgres");
    if (!pw) {
      failure = why = "running as root but there is no postgres user to own the cluster";
      return nullptr;
    }
    // mkdtemp makes a directory that only its owner may enter, so initdb could not use it as
    // postgres without this.
    if (chown(c->dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      failure = why = "cannot hand the cluster directory to the postgres user";
      return nullptr;
    }
    c->runAs_ = "runuser -u postgres -- ";
  }
  // The cluster listens only on a Unix socket in its own directory: no TCP port to choose, so no
  // other program can take it between the choice and the start.
  std::string log = c->dir_ + "/setup.log";
  // Trust means no password is asked for, and --no-sync saves the wait for the disk, as the data
  // is thrown away.
  std::string initdb = c->runAs_ + bin + "/initdb -D " + c->dir_ + "/data -A trust -U postgres -E UTF8 --locale=C " +
                       "--no-sync >" + log + " 2>&1";
  // -w with -t 60 waits up to 60 s until the server takes connections. Without TCP, the port
  // number only forms part of the socket file's name.
  std::string start = c->runAs_ + bin + "/pg_ctl -D " + c->dir_ + "/data -l " + c->dir_ +
                      "/server.log -w -t 60 -o \"-k " + c->dir_ + " -p " + std::to_string(kSocketPort) +
                      " -c listen_addresses=''\" start >>" + log + " 2>&1";
  if (std::system(initdb.c_str()) != 0 || std::system(start.c_str()) != 0) {
    // The logs are read before the directory holding them is removed.
    failure = why = "the PostgreSQL cluster did not start: " + readFile(log) + readFile(c->dir_ + "/server.log");
    std::system(("rm -rf '" + c->dir_ + "'").c_str());
    return nullptr;
  }
  c->running_ = true;
  shared = c.release();
  return shared;
}

// A host that begins with a slash is taken by libpq as the directory of a Unix socket.
std::string PgCluster::url(const std::string& database) const {
  return "postgresql://postgres@/" + database + "?host=" + dir_ + "&port=" + std::to_string(kSocketPort);
}

std::string PgCluster::newDatabase() { return url(newDatabaseName()); }

std::string PgCluster::newDatabaseName() {
  // The process id and a counter keep the names apart, as in scores_4321_1 and scores_4321_2. They
  // need no quoting in SQL.
  std::string name = "scores_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  // CREATE DATABASE needs a connection to some existing database; initdb always makes "postgres".
  PGconn* c = PQconnectdb(url("postgres").c_str());
  PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  return name;
}

// For statements that return no rows: a SELECT would end with PGRES_TUPLES_OK and fail the check.
void runSql(const std::string& url, const std::string& sql) {
  PGconn* c = PQconnectdb(url.c_str());
  PGresult* r = PQexec(c, sql.c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
}

void PgCluster::stop() {
  if (!running_) return;
  running_ = false;
  // Immediate mode skips the orderly shutdown, as the data is deleted next; -w keeps the removal
  // from starting while the server still runs.
  std::string cmd = runAs_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop >/dev/null 2>&1";
  std::system(cmd.c_str());
  std::system(("rm -rf '" + dir_ + "'").c_str());
}

PgCluster* clusterForTest(bool& skip, std::string& why) {
  PgCluster* pg = PgCluster::get(why);
  const char* ci = std::getenv("CI");
  // Only missing binaries skip a test, and only outside CI; a cluster that is installed but fails
  // to start is a failure anywhere. The search depends on the wording set in PgCluster::get.
  skip = !pg && why.find("not installed") != std::string::npos && !(ci && std::string(ci) == "true");
  if (!pg && ci && std::string(ci) == "true") why = "PostgreSQL is required in CI: " + why;
  return pg;
}

// Unlike spawn, this takes the program from argv[0] and looks it up in PATH, so argv must not be
// empty.
Program::Program(const std::vector<std::string>& argv, const std::string& logPath) : logPath_(logPath) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
}

// SIGTERM lets the program finish in its own way, and the wait has no time limit.
Program::~Program() {
  if (!running()) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

// Not a pure query: when the program has ended, this reaps it and clears pid_.
bool Program::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

// Tests only that the path exists; the file may still be empty or half written.
bool waitForFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Without root the cluster runs as the current user, so there is nothing to hand over. Changes the
// path itself, not what lies below it.
void giveToPostgres(const std::string& path) {
  if (geteuid() != 0) return;
  if (passwd* pw = getpwnam("postgres")) {
    if (chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) ADD_FAILURE() << "cannot hand " << path << " to postgres";
  }
}

}  // namespace harness
