/*
 * Recognises PostgreSQL addresses and rewrites database addresses for display with their secrets
 * masked. redactUrl has libpq split the string into options, then builds a new text from them in
 * the form the operator used, URL or key=value. Working from parsed options means a password is
 * found however it was quoted or escaped. Where there is nothing parsed to work from, only a fixed
 * text or the scheme comes back, except for sqlite: addresses, which return unchanged.
 */
#include "conninfo.h"

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace scoreserver {
namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Keys as libpq spells them. Both output forms ask here, so another secret option needs adding
// only once, unless it has a place in the URL's authority.
bool isSecret(const std::string& key) { return key == "password" || key == "sslpassword"; }

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string percentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // unsigned char matters: a byte above 127 must not turn into a negative index into hex. The byte
  // 0xC3 becomes "%C3".
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A value as libpq's key=value syntax reads it back: quoted when empty or holding spaces, quotes or
// backslashes.
std::string quoteValue(const std::string& v) {
  bool plain = !v.empty() && v.find_first_of(" \t\n\r\f\v'\\") == std::string::npos;
  if (plain) return v;
  std::string out = "'";
  for (char c : v) {
    // A quote or backslash gets a backslash before it: it's becomes 'it\'s'.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Lets unique_ptr free libpq's array on each way out of parse.
struct OptionsDeleter {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

// The options set in a connection string, in libpq's keyword order; false when libpq cannot parse it.
bool parse(const std::string& conninfo, std::vector<std::pair<std::string, std::string>>& out) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, OptionsDeleter> options(PQconninfoParse(conninfo.c_str(), &error));
  // The error text may quote a piece of the string (a password, maybe): it is never shown.
  PQfreemem(error);
  if (!options) return false;
  // libpq ends the array with a null keyword. Options the string did not set have a null val and
  // are skipped.
  for (PQconninfoOption* o = options.get(); o->keyword; ++o)
    if (o->val) out.emplace_back(o->keyword, o->val);
  return true;
}

std::string asUrl(const std::string& scheme, std::vector<std::pair<std::string, std::string>> options) {
  auto take = [&](const std::string& key) {
    for (auto it = options.begin(); it != options.end(); ++it) {
      if (it->first == key) {
        std::string v = it->second;
        options.erase(it);
        return v;
      }
    }
    return std::string();
  };
  std::string user = take("user");
  bool hasPassword = false;
  // Presence is looked up apart from the value, because take returns an empty string both for a
  // missing key and for an empty value.
  for (const auto& [k, v] : options) hasPassword = hasPassword || k == "password";
  if (hasPassword) take("password");
  std::string out = scheme;
  if (!user.empty() || hasPassword) out += percentEncode(user) + (hasPassword ? ":***" : "") + "@";
  // A single network host goes in the authority; socket directories and host lists stay options.
  std::string host, port;
  for (const auto& [k, v] : options) {
    if (k == "host") host = v;
    if (k == "port") port = v;
  }
  if (!host.empty() && host[0] != '/' && host[0] != '@' && host.find(',') == std::string::npos &&
      port.find(',') == std::string::npos) {
    take("host");
    take("port");
    // An IPv6 host needs brackets, or its colons would read as the start of a port.
    out += host.find(':') != std::string::npos ? "[" + host + "]" : percentEncode(host);
    if (!port.empty()) out += ":" + percentEncode(port);
  }
  std::string dbname = take("dbname");
  if (!dbname.empty()) out += "/" + percentEncode(dbname);
  char sep = '?';
  for (const auto& [k, v] : options) {
    out += sep + k + "=" + (isSecret(k) ? "***" : percentEncode(v));
    sep = '&';
  }
  return out;
}

std::string asKeyValues(const std::vector<std::pair<std::string, std::string>>& options) {
  std::string out;
  for (const auto& [k, v] : options) {
    if (!out.empty()) out += ' ';
    out += k + "=" + (isSecret(k) ? "***" : quoteValue(v));
  }
  return out;
}

}  // namespace

std::string postgresConninfo(const std::string& url) {
  if (startsWith(url, "postgresql://") || startsWith(url, "postgres://")) return url;
  if (startsWith(url, "postgresql:")) return url.substr(11);
  return {};
}

std::string redactUrl(const std::string& url) {
  if (startsWith(url, "sqlite:")) return url;
  std::string conninfo = postgresConninfo(url);
  // Also reached by a bare "postgresql:", whose connection string is empty.
  if (conninfo.empty()) {
    size_t colon = url.find(':');
    return colon == std::string::npos ? "(unknown database address, not shown)"
                                      : url.substr(0, colon) + ":(rest not shown)";
  }
  std::vector<std::pair<std::string, std::string>> options;
  bool isUrl = startsWith(url, "postgresql://") || startsWith(url, "postgres://");
  std::string scheme = startsWith(url, "postgres://") ? "postgres://" : "postgresql://";
  if (!parse(conninfo, options)) return "postgresql:(connection string not shown: libpq cannot read it)";
  return isUrl ? asUrl(scheme, options) : "postgresql:" + asKeyValues(options);
}

}  // namespace scoreserver
