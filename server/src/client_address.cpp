/*
 * Decides which address a request is attributed to. trust() parses the configured proxies into
 * 16-byte networks, trusted() tests an address against them, and of() uses that test first on the
 * socket's peer and then on the forwarded hops. IPv4 is mapped into IPv6, so one bitwise
 * comparison serves both families. Until trust() has added a network, of() always gives the peer.
 */
#include "client_address.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstring>

namespace scoreserver {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An address as 16 bytes (IPv4 mapped into IPv6); false when it is none.
bool toBytes(std::string_view text, std::array<uint8_t, 16>& out, bool& v4) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string s(text);
  in_addr a4{};
  in6_addr a6{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    out.fill(0);
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &a4, 4);
    v4 = true;
    return true;
  }
  if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
    std::memcpy(out.data(), &a6, 16);
    v4 = false;
    return true;
  }
  return false;
}

}  // namespace

// Adds to the networks already held. A bad item ends the parse with its error text, and the items
// before it remain added; empty items are skipped.
std::string ClientAddress::trust(std::string_view list) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string_view item = trim(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start));
    start = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
    if (item.empty()) continue;
    Network n;
    std::string_view address = item;
    int prefix = -1;
    size_t slash = item.find('/');
    if (slash != std::string_view::npos) {
      address = item.substr(0, slash);
      std::string digits(item.substr(slash + 1));
      // Allowing only one to three digits rules out signs and keeps stoi within range.
      if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
        return "bad trusted proxy " + std::string(item);
      prefix = std::stoi(digits);
    }
    bool v4 = false;
    if (!toBytes(address, n.bytes, v4)) return "bad trusted proxy " + std::string(item);
    if (prefix < 0) prefix = v4 ? 32 : 128;
    if (prefix > (v4 ? 32 : 128)) return "bad trusted proxy " + std::string(item);
    // The mapped form puts 96 fixed bits before an IPv4 address, so a /16 is stored as 112.
    n.prefix = v4 ? prefix + 96 : prefix;
    proxies_.push_back(n);
  }
  return {};
}

bool ClientAddress::trusted(std::string_view address) const {
  std::array<uint8_t, 16> b{};
  bool v4 = false;
  if (proxies_.empty() || !toBytes(trim(address), b, v4)) return false;
  for (const Network& n : proxies_) {
    int bits = n.prefix;
    bool match = true;
    for (int i = 0; i < 16 && bits > 0 && match; ++i, bits -= 8) {
      // Whole bytes compare in full, the last one by its leading bits: an IPv4 /20 is stored as
      // 116, leaving 4 bits after 14 bytes and a mask of 0xf0.
      uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
      match = (b[i] & mask) == (n.bytes[i] & mask);
    }
    if (match) return true;
  }
  return false;
}

std::string ClientAddress::of(const HttpRequest& req) const {
  if (!trusted(req.peer)) return req.peer;
  // Proxies append the address they received from: walk from the right past our own proxies.
  std::string chain;
  // Repeated headers are joined in the order received, so the rightmost entry is still the latest
  // one added.
  for (const auto& [name, value] : req.headers) {
    if (name.size() != 15 || strncasecmp(name.c_str(), "X-Forwarded-For", 15) != 0) continue;
    if (!chain.empty()) chain += ',';
    chain += value;
  }
  std::string_view rest = chain;
  while (!rest.empty()) {
    size_t comma = rest.rfind(',');
    std::string_view hop = trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    std::array<uint8_t, 16> b{};
    bool v4 = false;
    if (!toBytes(hop, b, v4)) break;  // garbage: trust nothing further left
    // The first hop that is not our proxy is the client. With "A, B, P" and only P trusted, B is
    // returned and A is never looked at.
    if (!trusted(hop)) return std::string(hop);
  }
  // Reached when each hop was a trusted proxy, a hop did not parse, or there was no header.
  return req.peer;
}

}  // namespace scoreserver
