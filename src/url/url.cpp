/*
 * Parses absolute URLs of the schemes that have a default port into a Url whose fields are already
 * serialised, and turns a Url back into text with href. parse_url cleans the input, then cuts it
 * from the front in one pass: scheme, authority (credentials, host, port), path, query and
 * fragment. Host text goes to parse_url_host, the path to parse_path, and the other parts to
 * percent_encode with their own encode set. Any step that fails returns at once with a UrlFailure
 * and no Url.
 */
#include "url/url.h"

#include <limits>
#include <vector>

#include <fmt/core.h>

#include "util/ascii.h"
#include "util/text.h"
#include "url/url_host.h"

namespace hl {
namespace {

// Only the schemes listed here are parsed; any other well-formed scheme gives OtherScheme. A port
// equal to the value returned here is dropped from the Url.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// The percent-encode sets of the standard. Every set holds the controls and all non-ASCII bytes, so
// encoding byte by byte is the same as encoding the UTF-8 of each code point.
enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query:
        case EncodeSet::SpecialQuery:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
                   (set == EncodeSet::SpecialQuery && c == '\'');
        case EncodeSet::Path:
        case EncodeSet::Userinfo:
            if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '`' ||
                c == '{' || c == '}') {
                return true;
            }
            return set == EncodeSet::Userinfo &&
                   (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') || c == '|');
    }
    return false;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Each byte becomes two upper-case hex digits, so a space becomes "%20" and the byte 0xC3
        // becomes "%C3".
        if (needs_encoding(c, set)) out += fmt::format("%{:02X}", c);
        else out += ch;
    }
    return out;
}

// `lower` is in lower case already.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && ascii_lower(text) == lower;
}

bool is_single_dot(std::string_view segment) { return segment == "." || equals_ignoring_case(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
           equals_ignoring_case(segment, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string clean_input(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    return cleaned;
}

UrlParse failed(UrlFailure failure) { return {std::nullopt, failure}; }

// The path after the authority, up to "?", "#" or the end; "/" and "\" both separate segments.
std::string parse_path(std::string_view text) {
    std::vector<std::string> segments;
    // Only one leading separator is dropped and every further one starts a segment, so "//a" keeps
    // an empty first segment and serialises as "//a".
    if (!text.empty() && (text.front() == '/' || text.front() == '\\')) text.remove_prefix(1);
    for (std::size_t start = 0;;) {
        const auto end = text.find_first_of("/\\", start);
        const auto segment = text.substr(start, end == std::string_view::npos ? end : end - start);
        const bool last = end == std::string_view::npos;
        // ".." removes the previous segment, if any, and "." is skipped. When either is the last
        // segment an empty one is pushed so the path keeps its trailing slash: "/a/b/.." and
        // "/a/." both give "/a/".
        if (is_double_dot(segment)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            // Empty segments are kept as well, so an empty input still yields one empty segment
            // and the path "/".
            segments.push_back(percent_encode(segment, EncodeSet::Path));
        }
        if (last) break;
        start = end + 1;
    }
    std::string path;
    for (const auto& segment : segments) path += "/" + segment;
    return path;
}

}  // namespace

std::string_view url_failure_text(UrlFailure failure) {
    switch (failure) {
        case UrlFailure::EmptyHost: return "empty host";
        case UrlFailure::InvalidDomainName: return "invalid international domain name";
        case UrlFailure::InvalidPort: return "invalid port number";
        case UrlFailure::InvalidIpv4: return "invalid IPv4 address";
        case UrlFailure::InvalidIpv6: return "invalid IPv6 address";
        case UrlFailure::InvalidDomainCharacter: return "invalid domain character";
        case UrlFailure::RelativeWithoutBase: return "relative URL without a base";
        case UrlFailure::TooLong: return "URLs more than 4 GB are not supported";
        case UrlFailure::OtherScheme: return "unsupported URL scheme";
    }
    return "invalid URL";
}

std::string Url::href() const {
    std::string out = scheme + "://";
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ":" + password;
        out += "@";
    }
    out += host;
    if (port) out += fmt::format(":{}", *port);
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

UrlParse parse_url(std::string_view raw) {
    if (raw.size() > std::numeric_limits<std::uint32_t>::max()) return failed(UrlFailure::TooLong);
    const std::string input = clean_input(raw);
    std::string_view rest = input;

    // Scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
    if (rest.empty() || !is_ascii_alpha(rest.front())) return failed(UrlFailure::RelativeWithoutBase);
    // colon is the first byte that cannot belong to a scheme, and the scheme counts only when that
    // byte is ":"; "http//x" and "a b:" both give RelativeWithoutBase.
    const auto colon = rest.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    if (colon == std::string_view::npos || rest[colon] != ':') return failed(UrlFailure::RelativeWithoutBase);
    Url url;
    url.scheme = ascii_lower(rest.substr(0, colon));
    const auto scheme_port = default_port(url.scheme);
    // The scheme's shape is checked before its name, so an unknown but well-formed scheme gives
    // OtherScheme rather than RelativeWithoutBase.
    if (!scheme_port) return failed(UrlFailure::OtherScheme);
    rest.remove_prefix(colon + 1);

    // A special URL's authority follows any number of slashes, even none.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    const auto authority_end = std::min(rest.find_first_of("/\\?#"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);

    // Credentials end at the last "@"; an earlier "@" belongs to them and is encoded.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        // userinfo splits at its first ":", so "a:b:c@h" gives user "a" and password "b%3Ac", and
        // "a@b@h" gives user "a%40b".
        const auto userinfo = authority.substr(0, at);
        const auto split = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, split), EncodeSet::Userinfo);
        if (split != std::string_view::npos) {
            url.password = percent_encode(userinfo.substr(split + 1), EncodeSet::Userinfo);
        }
        authority.remove_prefix(at + 1);
        if (authority.empty()) return failed(UrlFailure::EmptyHost);
    }

    // The port starts at the first ":" outside brackets.
    std::size_t host_end = authority.size();
    // Brackets are tracked so the colons of an IPv6 literal are not taken for the port: in
    // "[::1]:8080" the host text is "[::1]".
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') in_brackets = true;
        else if (authority[i] == ']') in_brackets = false;
        else if (authority[i] == ':' && !in_brackets) {
            host_end = i;
            break;
        }
    }
    const auto host_text = authority.substr(0, host_end);
    if (host_text.empty()) return failed(UrlFailure::EmptyHost);
    if (auto failure = parse_url_host(host_text, url.host)) return failed(*failure);

    if (host_end < authority.size()) {
        const auto port_text = authority.substr(host_end + 1);
        // The check after each digit keeps the largest value ever reached at 655359, well inside
        // 32 bits; "65536" fails on its last digit.
        std::uint32_t port = 0;
        for (char c : port_text) {
            if (!is_ascii_digit(c)) return failed(UrlFailure::InvalidPort);
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            if (port > 65535) return failed(UrlFailure::InvalidPort);
        }
        if (!port_text.empty() && port != *scheme_port) url.port = static_cast<std::uint16_t>(port);
    }

    const auto path_end = std::min(rest.find_first_of("?#"), rest.size());
    url.path = parse_path(rest.substr(0, path_end));
    rest.remove_prefix(path_end);

    if (rest.starts_with('?')) {
        const auto query_end = std::min(rest.find('#'), rest.size());
        url.query = percent_encode(rest.substr(1, query_end - 1), EncodeSet::SpecialQuery);
        rest.remove_prefix(query_end);
    }
    if (rest.starts_with('#')) url.fragment = percent_encode(rest.substr(1), EncodeSet::Fragment);
    return {std::move(url), {}};
}

}  // namespace hl
