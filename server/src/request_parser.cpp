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

size_t RequestParser::feed(std::string_view bytes) {
    if (done_ || refusal_) return 0;
    size_t used = 0;
    while (used < bytes.size()) {
        error_code ec;
        size_t n = beast_->put(boost::asio::const_buffer(bytes.data() + used, bytes.size() - used), ec);
        used += n;
        if (ec == http::error::need_more) break;
        if (ec) {
            if (ec == http::error::header_limit) {
                // The head is read whole before its lines are parsed: a request line that alone
                // passes the limit is a target too long, otherwise the fields are too large.
                std::string_view head = bytes.substr(0, limits_.maxHeadBytes);
                refusal_ = head.find('\n') == std::string_view::npos ? 414 : 431;
            } else if (ec.category() == limitCategory) {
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
        case 413: return "body too large\n";
        case 414: return "query too long\n";
        case 431: return "header fields too large\n";
        default: return "bad request\n";
    }
}

}  // namespace scoreserver
