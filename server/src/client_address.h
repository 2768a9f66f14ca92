// Who a request comes from: the address of the connected socket, or, when that peer is one of the
// configured trusted proxies, the address the proxies put in X-Forwarded-For (the last one that is
// not itself a trusted proxy). A client can write anything in that header, so it is believed only
// from a proxy we trust.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http_message.h"

namespace scoreserver {

class ClientAddress {
 public:
  // Parses a comma-separated list of addresses and networks ("10.0.0.1, 192.168.0.0/16, ::1").
  // Gives an error text, or empty.
  std::string trust(std::string_view list);

  // The client of a request, as text ("203.0.113.7").
  std::string of(const HttpRequest& req) const;

  bool trusted(std::string_view address) const;

 private:
  struct Network {
    std::array<uint8_t, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
    int prefix = 128;
  };
  std::vector<Network> proxies_;
};

}  // namespace scoreserver
