#pragma once
// Absolute URLs of the special network schemes (http, https, ws, wss, ftp), parsed the way the WHATWG
// URL Standard says, so that a base URL is normalised exactly as a browser would normalise it. Other
// schemes are recognised but not parsed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hl {

struct Url {
    std::string scheme;                   // lower case
    std::string username;                 // percent-encoded
    std::string password;                 // percent-encoded
    std::string host;                     // ASCII domain, dotted IPv4 or "[...]" IPv6
    std::optional<std::uint16_t> port;    // nothing for the scheme's default port
    std::string path;                     // serialised, starting with "/"
    std::optional<std::string> query;     // without the "?"
    std::optional<std::string> fragment;  // without the "#"

    std::string href() const;
};

enum class UrlFailure {
    EmptyHost,
    InvalidDomainName,  // refused by the international domain name processing
    InvalidPort,
    InvalidIpv4,
    InvalidIpv6,
    InvalidDomainCharacter,
    RelativeWithoutBase,
    TooLong,
    OtherScheme,  // a well-formed scheme this parser does not handle (file, mailto, ...)
};

// The reason as the user reads it, e.g. "invalid port number".
std::string_view url_failure_text(UrlFailure failure);

struct UrlParse {
    std::optional<Url> url;  // set when the text parsed
    UrlFailure failure{};    // otherwise why not
};

UrlParse parse_url(std::string_view input);

}  // namespace hl
