// Test harness of the score server: temp directories, the real scoreserver process on a free port
// of 127.0.0.1, a raw HTTP/1.1 client (so tests can send exactly the bytes they mean, malformed
// ones included) and a throwaway PostgreSQL cluster.
#pragma once

#include <string>
#include <vector>

namespace harness {

// A fresh directory under /tmp, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Status and body of one answer; status 0 when no answer came.
struct Reply {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;
};

// Sends "GET target HTTP/1.1" to 127.0.0.1:port with Connection: close and reads the answer.
Reply get(int port, const std::string& target);

// A raw TCP connection to 127.0.0.1:port, for clients that misbehave on purpose.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return fd_ >= 0; }
  // Sends all bytes; false when the connection broke first.
  bool send(const std::string& bytes);
  // Reads until the server closes (or 20 s of silence); gives all bytes read.
  std::string readToEnd();
  // Reads one whole answer (head and a Content-Length body); empty when none came.
  std::string readAnswer();
  // True while the server has not closed the connection (checked without waiting).
  bool stillOpen();

 private:
  int fd_ = -1;
  std::string pending_;
};

// The status of a raw answer ("HTTP/1.1 431 ..." gives 431), 0 when there is none.
int statusOf(const std::string& answer);

// The resident memory of a process in kB (VmRSS), 0 when unknown.
long residentKb(int pid);

// The whole content of a file ("" when missing).
std::string readFile(const std::string& path);

// One scoreserver process with its stderr in a log file.
class ServerProcess {
 public:
  // Starts scoreserver --listen 127.0.0.1:0 --rate-limit-burst 0 with the extra arguments (which
  // may set the limit again) and waits until it listens.
  // On failure port() is 0 and log() tells why.
  ServerProcess(const std::string& logPath, const std::vector<std::string>& args);
  ~ServerProcess();  // SIGKILL if still running
  int port() const { return port_; }
  int pid() const { return pid_; }
  std::string log() const { return readFile(logPath_); }
  // The log once it holds text (the server writes its log from a thread of its own, a moment
  // after the request was answered); gives the log as it is after a generous wait otherwise.
  std::string logWith(const std::string& text) const;
  // Sends a signal and waits for the exit; gives the exit status (or 128 + signal).
  int stop(int signal);

 private:
  std::string logPath_;
  int pid_ = -1;
  int port_ = 0;
};

// Runs scoreserver with arguments to its end; gives the exit status, output in out.
int runToEnd(const std::vector<std::string>& args, std::string& out);

// A PostgreSQL cluster in a temp directory, reached through a Unix socket in that directory (no TCP
// port), started on first use and stopped at the end of the test program.
class PgCluster {
 public:
  // The shared cluster; nullptr when the PostgreSQL binaries are missing (why() says so) or the
  // start failed (why() holds the log).
  static PgCluster* get(std::string& why);
  // A libpq URL of a new, empty database.
  std::string newDatabase();
  // The name of a new, empty database.
  std::string newDatabaseName();
  // The libpq URL of a database of the cluster.
  std::string url(const std::string& database) const;
  // The directory holding the cluster's socket, and the port that names the socket file.
  const std::string& socketDir() const { return dir_; }
  static constexpr int kSocketPort = 5432;
  // The directory of the cluster's binaries (pg_dump, pg_restore, ...).
  const std::string& bin() const { return bin_; }
  // "runuser -u postgres -- " when the tests run as root (PostgreSQL's tools refuse root), else "".
  const std::string& runAs() const { return runAs_; }
  void stop();

 private:
  std::string dir_;
  std::string runAs_;
  std::string bin_;
  int databases_ = 0;
  bool running_ = false;
};

// Runs SQL on a PostgreSQL database given by its libpq URL; a failure fails the test.
void runSql(const std::string& url, const std::string& sql);

// The shared cluster for a test, or nullptr when there is none: then skip says whether the test is
// to be skipped (the binaries are not installed, outside CI) rather than failed, and why says why.
PgCluster* clusterForTest(bool& skip, std::string& why);

// Another program run for a test (pgbouncer, nginx), its output in a log file; stopped with SIGTERM
// and waited for when destroyed.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::string& logPath);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // True while it runs.
  bool running();
  std::string log() const { return readFile(logPath_); }

 private:
  std::string logPath_;
  int pid_ = -1;
};

// Waits up to 30 s for a file (a socket, a pid file) to appear; true when it did.
bool waitForFile(const std::string& path);

// Hands a path to the postgres user when running as root (for programs that refuse root).
void giveToPostgres(const std::string& path);

}  // namespace harness

// Gives pg the shared cluster, or skips or fails the test when there is none.
#define NEED_POSTGRES(pg)                                                \
  harness::PgCluster* pg = nullptr;                                      \
  {                                                                      \
    bool skip_ = false;                                                  \
    std::string why_;                                                    \
    pg = harness::clusterForTest(skip_, why_);                           \
    if (!pg && skip_) GTEST_SKIP() << "PostgreSQL not tested: " << why_; \
    if (!pg) FAIL() << why_;                                             \
  }
