// Database addresses as an operator writes them, and their safe form for logs. A PostgreSQL
// connection string is read by libpq's own parser, so whatever libpq accepts (URLs with
// percent-escapes, key=value strings with quoted or spaced values) is shown without its password.
#pragma once

#include <string>

namespace scoreserver {

// The libpq connection string of a PostgreSQL address ("postgresql://..." and "postgres://..." as
// they are, "postgresql:KEY=VALUE ..." without its prefix); empty for any other address.
std::string postgresConninfo(const std::string& url);

// The address with every secret (password, sslpassword) shown as "***", for logs and messages. A
// PostgreSQL string libpq cannot parse is not shown at all; of an unknown scheme only the scheme is.
std::string redactUrl(const std::string& url);

}  // namespace scoreserver
