#include "request_parser.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

namespace scoreserver {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

namespace {

// Errors of our own limits, told apart from Beast's syntax errors.
enum class LimitError { tooManyFields = 1 };

struct LimitCategory : boost::system::error_category {
  const char* name() const noexcept override { return "scoreserver.limits"; }
  std::string message(int) const override { return "too many header fields"; }
};
const LimitCategory limitCategory;

std::string text(string_view s) { return std::string(s.data(), s.size()); }

}  // namespace

struct RequestParser::Beast : http::basic_parser<true> {
  explicit Beast(RequestParser& owner) : owner(owner) {}
  RequestParser& owner;
  size_t fields = 0;

  void on_request_impl(http::verb, string_view method, string_view target, int version, error_code&) override {
    HttpRequest& r = owner.request_;
    r.method = text(method);
    r.version = version;
    size_t q = target.find('?');
    r.path = text(target.substr(0, q));
    if (q != string_view::npos) r.rawQuery = text(target.substr(q + 1));
  }
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(http::field, string_view name, string_view value, error_code& ec) override {
    if (++fields > owner.limits_.maxHeaders) {
      ec = error_code(static_cast<int>(LimitError::tooManyFields), limitCategory);
      return;
    }
    owner.request_.headers.emplace_back(text(name), text(value));
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  size_t on_body_impl(string_view body, error_code&) override {
    owner.request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override {
    owner.request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(error_code&) override {}
};

RequestParser::RequestParser(const RequestLimits& limits) : beast_(std::make_unique<Beast>(*this)), limits_(limits) {
  beast_->header_limit(static_cast<std::uint32_t>(limits.maxHeadBytes));
  beast_->body_limit(static_cast<std::uint64_t>(limits.maxBodyBytes));
  beast_->eager(true);
}

RequestParser::~RequestParser() = default;

// Beast's parser reads a head line by line when it is offered whole but waits for the blank line
// that ends it when it came in pieces, so the same malformed bytes could be refused at once, later,
// or with another status depending on how the network cut them. The head is therefore checked and
// collected here first: a byte no head may hold is refused as soon as it arrives, and Beast sees
// either the whole head (then the body) or, when no end turns up within the limit, exactly the
// first limit's worth of bytes. Either way the answer depends on the bytes alone.
size_t RequestParser::feed(std::string_view bytes) {
  if (done_ || refusal_) return 0;
  if (!headWhole_) {
    size_t within = std::min(bytes.size(), limits_.maxHeadBytes);
    for (; scanned_ < within && !headWhole_; ++scanned_) {
      if (!fitsInHead(bytes, scanned_)) {
        refusal_ = 400;
        return 0;
      }
      headWhole_ = scanned_ >= 3 && bytes.substr(scanned_ - 3, 4) == "\r\n\r\n";
    }
    if (!headWhole_) {
      if (bytes.size() >= limits_.maxHeadBytes) refuseLongHead(bytes.substr(0, limits_.maxHeadBytes));
      return 0;  // refused, or waiting for the rest of the head
    }
    // Beast is given the head alone first: what follows it must not change how the head reads
    // (a short, malformed version would otherwise wait for bytes of the body). A whole head it
    // still wants more of is malformed.
    size_t used = parse(bytes.substr(0, scanned_));
    if (done_ || refusal_) return used;
    if (!beast_->is_header_done()) {
      refusal_ = 400;
      return used;
    }
    // Beast reads the size lines of a chunked body differently in pieces than whole, and no
    // route takes a body: a chunked one is refused (a body with a Content-Length is read).
    if (beast_->chunked()) {
      refusal_ = 411;
      return used;
    }
    return used + parse(bytes.substr(used));
  }
  return parse(bytes);
}

// No end of the head within the limit. A syntax error within it is still a bad request; otherwise
// a request line that alone passes the limit is a target too long, and longer fields too large.
void RequestParser::refuseLongHead(std::string_view head) {
  size_t used = 0;
  error_code ec;
  while (used < head.size() && !ec) {
    size_t n = beast_->put(boost::asio::const_buffer(head.data() + used, head.size() - used), ec);
    used += n;
    if (ec == http::error::need_more && n > 0) ec = {};
  }
  bool malformed =
      ec && ec != http::error::need_more && ec != http::error::header_limit && ec.category() != limitCategory;
  refusal_ = malformed ? 400 : head.find('\n') == std::string_view::npos ? 414 : 431;
}

// Every byte of a head is printable, a tab, or part of a CR LF pair; obs-text (128 and above) is
// left to Beast. A CR as the last byte so far is judged when the next one comes.
bool RequestParser::fitsInHead(std::string_view bytes, size_t at) {
  unsigned char c = static_cast<unsigned char>(bytes[at]);
  bool afterCr = at > 0 && bytes[at - 1] == '\r';
  if (afterCr != (c == '\n')) return false;
  return c >= 0x20 ? c != 0x7f : c == '\t' || c == '\r' || c == '\n';
}

size_t RequestParser::parse(std::string_view bytes) {
  size_t used = 0;
  while (used < bytes.size()) {
    error_code ec;
    size_t n = beast_->put(boost::asio::const_buffer(bytes.data() + used, bytes.size() - used), ec);
    used += n;
    if (ec == http::error::need_more) break;
    if (ec) {
      if (ec == http::error::header_limit || ec.category() == limitCategory) {
        refusal_ = 431;
      } else if (ec == http::error::body_limit) {
        refusal_ = 413;
      } else {
        refusal_ = 400;
      }
      return used;
    }
    if (beast_->is_done()) {
      done_ = true;
      return used;
    }
    if (n == 0) break;
  }
  return used;
}

bool RequestParser::keepAlive() const { return done_ && beast_->keep_alive(); }

const char* RequestParser::refusalText() const {
  switch (refusal_) {
    case 411: return "length required\n";
    case 413: return "body too large\n";
    case 414: return "query too long\n";
    case 431: return "header fields too large\n";
    default: return "bad request\n";
  }
}

}  // namespace scoreserver
