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
    void stop();

private:
    std::string dir_;
    std::string runAs_;  // "runuser -u postgres -- " when running as root
    std::string bin_;
    static constexpr int kSocketPort = 5432;  // only names the socket file in dir_
    std::string url(const std::string& database) const;
    int databases_ = 0;
    bool running_ = false;
};

// Runs SQL on a PostgreSQL database given by its libpq URL; a failure fails the test.
void runSql(const std::string& url, const std::string& sql);

}  // namespace harness
