// Asynchronous GET: a worker thread drives one curl multi handle; finished transfers are queued
// under a mutex and their callbacks run on the main thread in poll(). Callbacks never leave the
// main thread (the worker only sees request ids), so whatever they capture is also destroyed there.
#include "stage/http.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace stage {

namespace {

// call_once lets several Http objects be made, even at the same moment, with curl's global set-up
// run once before their handles exist.
void globalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request's state. It lives on the heap because curl keeps pointers to it and to its error
// buffer while the easy handle exists. Ownership passes from get() through incoming to the worker,
// and whoever drops it cleans up the handle before deleting it.
struct Transfer {
  uint64_t id = 0;
  CURL* easy = nullptr;
  std::string body;
  size_t maxBody = 0;
  bool tooLong = false;
  char error[CURL_ERROR_SIZE] = {0};
};

// curl hands over the body already decoded, so the cap holds for compressed answers too; answering
// less than was given makes curl abort the transfer.
size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Comparing with the room left avoids an overflowing sum. The body never outgrows maxBody, so
  // the subtraction cannot wrap: with a cap of 10 and 8 bytes held, 2 more are taken and 3 are
  // refused.
  if (n > t->maxBody - t->body.size()) {
    t->tooLong = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

}  // namespace

// A request goes from incoming to the worker's active map and on to finished, while its callback
// waits in callbacks under the same id.
struct Http::Impl {
  // Main thread only.
  std::map<uint64_t, HttpCallback> callbacks;
  std::vector<std::string> log;
  uint64_t nextId = 1;

  // Shared with the worker, under `mutex`.
  std::mutex mutex;
  std::deque<std::pair<uint64_t, Transfer*>> incoming;  // started by get(), not yet added
  std::deque<std::pair<uint64_t, HttpResponse>> finished;
  bool stopping = false;

  // Once the worker runs, other threads touch this solely through curl_multi_wakeup, which curl
  // allows from another thread, until the destructor has joined the worker.
  CURLM* multi = nullptr;
  std::thread worker;

  Impl() {
    globalInitOnce();
    multi = curl_multi_init();
    // Started last, since run() uses multi at once; worker is also declared after the mutex and
    // queues, so those are already built.
    worker = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    // Cuts short a poll that could last another second. After the join the queues have one user,
    // so the loop below needs no lock; it frees requests the worker had not taken.
    curl_multi_wakeup(multi);
    worker.join();
    for (auto& [id, t] : incoming) {
      curl_easy_cleanup(t->easy);
      delete t;
    }
    curl_multi_cleanup(multi);
  }

  void run() {
    std::map<CURL*, Transfer*> active;
    for (;;) {
      {
        // The lock covers taking in new requests but not the network work below, so get() and
        // poll() on the main thread do not wait for transfers.
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) break;
        while (!incoming.empty()) {
          Transfer* t = incoming.front().second;
          incoming.pop_front();
          if (curl_multi_add_handle(multi, t->easy) == CURLM_OK) {
            active[t->easy] = t;
          } else {
            HttpResponse r;
            r.isError = true;
            r.errorMessage = "could not start the request";
            finished.emplace_back(t->id, std::move(r));
            curl_easy_cleanup(t->easy);
            delete t;
          }
        }
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        // Copied now because msg is no longer valid once the handle is removed from multi.
        CURLcode result = msg->data.result;
        auto it = active.find(easy);
        if (it == active.end()) continue;
        Transfer* t = it->second;
        active.erase(it);
        HttpResponse r;
        // CURLE_OK means the transfer completed, whatever the server said: a 404 comes through
        // here with its status and body, and isError is not set.
        if (result == CURLE_OK) {
          long status = 0;
          curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
          r.status = static_cast<int>(status);
          r.body = std::move(t->body);
        } else {
          r.isError = true;
          // Tested first, because curl reports the abort made by onData as a mere write error.
          if (t->tooLong) r.errorMessage = "answer longer than " + std::to_string(t->maxBody) + " bytes";
          else r.errorMessage = t->error[0] ? t->error : curl_easy_strerror(result);
        }
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        uint64_t id = t->id;
        delete t;
        std::lock_guard<std::mutex> lock(mutex);
        finished.emplace_back(id, std::move(r));
      }
      // Sleeps until a socket is ready, a timeout of curl's is due, or get()/shutdown wakes it.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Transfers still under way at shutdown are dropped without a response, so their callbacks do
    // not run.
    for (auto& [easy, t] : active) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      delete t;
    }
  }
};

Http::Http() : impl_(std::make_unique<Impl>()) {}

Http::~Http() = default;

// Returns at once. Even a request that cannot be started is answered through finished, so the
// callback runs from poll() and not inside this call.
void Http::get(const std::string& url, HttpCallback callback, long timeoutMs, size_t maxBodyBytes) {
  Impl& m = *impl_;
  m.log.push_back(url);
  uint64_t id = m.nextId++;
  m.callbacks[id] = std::move(callback);

  auto* t = new Transfer;
  t->id = id;
  t->maxBody = maxBodyBytes;
  t->easy = curl_easy_init();
  if (!t->easy) {
    delete t;
    HttpResponse r;
    r.isError = true;
    r.errorMessage = "could not start the request";
    std::lock_guard<std::mutex> lock(m.mutex);
    m.finished.emplace_back(id, std::move(r));
    return;
  }
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // Keeps curl from using signals for its timeouts, which is unsuitable with transfers running on
  // a worker thread.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs > 0 ? timeoutMs : 15000L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  // Only web addresses: a file:// or other scheme is reported as a failure.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  {
    // Once the lock is released the worker may finish and delete t at any time, so neither t nor e
    // is used after this block.
    std::lock_guard<std::mutex> lock(m.mutex);
    m.incoming.emplace_back(id, t);
  }
  curl_multi_wakeup(m.multi);
}

// Includes requests already answered whose callbacks poll() has yet to run.
size_t Http::pending() const { return impl_->callbacks.size(); }

// Subtracts answers waiting for poll(): with 5 callbacks held and 2 of their ids in finished, 3
// are still running.
size_t Http::running() const {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> lock(m.mutex);
  size_t answered = 0;
  for (const auto& entry : m.finished) answered += m.callbacks.count(entry.first);
  return m.callbacks.size() - answered;
}

void Http::poll() {
  Impl& m = *impl_;
  std::deque<std::pair<uint64_t, HttpResponse>> done;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    // Taking the whole queue lets callbacks run without the lock; get() locks the same mutex and
    // would deadlock otherwise. Answers that arrive meanwhile wait for another poll.
    done.swap(m.finished);
  }
  for (auto& [id, response] : done) {
    auto it = m.callbacks.find(id);
    if (it == m.callbacks.end()) continue;
    HttpCallback cb = std::move(it->second);
    // Erased before the call, so pending() no longer counts this request while its callback runs,
    // and the iterator is not needed after the callback changes the map.
    m.callbacks.erase(it);
    if (cb) cb(response);  // may start new requests or poll again
  }
}

const std::vector<std::string>& Http::requestLog() const { return impl_->log; }

// Splits a URL into scheme, host and port, or gives nullopt if it does not parse or is not http or
// https. CURLU_DEFAULT_PORT fills in a port the URL omits, such as 443 for https.
std::optional<HttpEndpoint> httpEndpoint(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  HttpEndpoint e;
  bool ok = false;
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    e.scheme = scheme;
    e.host = host;
    e.port = std::atoi(port);
    // curl gives an IPv6 host in square brackets; they are stripped to leave the bare address.
    if (e.host.size() > 2 && e.host.front() == '[' && e.host.back() == ']')
      e.host = e.host.substr(1, e.host.size() - 2);
    ok = (e.scheme == "http" || e.scheme == "https") && !e.host.empty() && e.port > 0 && e.port <= 65535;
  }
  // The pointers start as null and curl_free accepts null, so this also serves when the chain
  // above stopped halfway.
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  if (!ok) return std::nullopt;
  return e;
}

}  // namespace stage
