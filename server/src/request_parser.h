// Reads one HTTP/1.x request from the bytes of a connection, within limits: the whole head (request
// line and header fields) at most maxHeadBytes, at most maxHeaders fields, a body of at most
// maxBodyBytes. Anything beyond gets its refusal status (414, 431, 413) instead of more memory.
// The syntax itself is Boost.Beast's parser; this class keeps only what a route needs.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "http_message.h"

namespace scoreserver {

struct RequestLimits {
  size_t maxHeadBytes = 8192;
  size_t maxHeaders = 64;
  size_t maxBodyBytes = 4096;
};

class RequestParser {
 public:
  explicit RequestParser(const RequestLimits& limits);
  ~RequestParser();
  RequestParser(const RequestParser&) = delete;
  RequestParser& operator=(const RequestParser&) = delete;

  // Offers the bytes received and not yet consumed; gives how many were used. Bytes not used must
  // be offered again with more appended (a head is read only once it is whole). After done() or
  // failed() nothing more is taken: what follows belongs to the next request.
  size_t feed(std::string_view bytes);

  bool done() const { return done_; }
  bool failed() const { return refusal_ != 0; }
  // The status that refuses a failed request: 400 malformed, 411 a chunked body (only a body with
  // a Content-Length is read), 413 body too large, 414 request line too long, 431 head too large
  // or too many fields.
  int refusalStatus() const { return refusal_; }
  // A short text for the refusal's body.
  const char* refusalText() const;
  // True when the connection may carry another request after this one.
  bool keepAlive() const;

  // The request read (valid once done()).
  HttpRequest& request() { return request_; }

 private:
  static bool fitsInHead(std::string_view bytes, size_t at);
  size_t parse(std::string_view bytes);
  void refuseLongHead(std::string_view head);

  struct Beast;
  std::unique_ptr<Beast> beast_;
  RequestLimits limits_;
  HttpRequest request_;
  bool headWhole_ = false;  // the head's end (or the limit) was found: Beast reads from here on
  size_t scanned_ = 0;      // bytes of the head checked so far
  bool done_ = false;
  int refusal_ = 0;
  friend struct Beast;
};

}  // namespace scoreserver
