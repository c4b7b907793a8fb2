/*
 * Sends one blocking HTTP request per call through libcurl's easy interface. send checks the
 * method, URL and headers, sets up a fresh handle, and hands a stack-held Transfer to the
 * on_header and on_body callbacks. Transfer rebuilds the response from each status line, header
 * line and body chunk. It may stop curl early for a refused redirect, an oversized body or a
 * throwing hook. After curl_easy_perform returns, send turns the stored hook exception, the
 * refusal flag and the curl result into errors, or keeps a late failure in body_error;
 * read_body_limited then applies a size limit to the response.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <mutex>

#include "util/app_error.h"

namespace hl {
namespace {

// Passed as CURLOPT_MAXREDIRS; going past it ends in CURLE_TOO_MANY_REDIRECTS, which send reports
// as "error following redirect".
constexpr long kMaxRedirects = 10;
// Used for the first request and for every redirect target, so a Location with any other scheme is
// refused by curl.
constexpr const char* kAllowedProtocols = "http,https";
constexpr std::string_view kBodyError = "request or response body error";

// One deleter for the three curl resource kinds; overload resolution on the pointer type picks the
// matching cleanup call.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

// curl_global_init must run before any easy handle exists; call_once runs it once per process,
// from the first HttpClient built. If it throws, the flag stays unset and a later constructor
// tries again.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw AppError::http("builder error");
    });
}

// With kind "error sending request" and url U the text is "error sending request for url (U)".
AppError http_error(std::string_view kind, std::string_view url) {
    return AppError::http(std::string(kind) + " for url (" + std::string(url) + ")");
}

// ASCII-only lowering that does not depend on the locale.
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, lower_char, lower_char);
}

// The HTTP token character set; the method and header names must consist of these, so neither can
// hold spaces, colons or line breaks.
bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header that curl would pass on verbatim must not be able to smuggle in another line.
bool is_valid_header(const std::string& name, const std::string& value) {
    return !name.empty() && std::ranges::all_of(name, is_token_char) &&
           value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool has_header(const HttpRequest& request, std::string_view name) {
    return std::ranges::any_of(request.headers,
                               [&](const auto& header) { return equals_ignoring_case(header.first, name); });
}

// Spaces and tabs go at both ends, and CR and LF only at the end, because curl hands each header
// line over with its line ending; a blank "\r\n" line trims to empty.
std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The request URL as the error texts show it, after checking it is an http(s) URL curl can take.
std::string checked_request_url(const std::string& url) {
    CurlUrl parsed(curl_url());
    // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so a non-http URL reaches the scheme check
    // below and its error names the normalised URL.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        throw AppError::http("builder error");
    char* text = nullptr;
    char* scheme = nullptr;
    curl_url_get(parsed.get(), CURLUPART_URL, &text, 0);
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    // Falls back to the caller's text when curl can't render the URL.
    std::string normalised = text ? text : url;
    std::string scheme_text = scheme ? scheme : "";
    curl_free(text);
    curl_free(scheme);
    if (scheme_text != "http" && scheme_text != "https") throw http_error("builder error", normalised);
    return normalised;
}

// `reference` (a Location value) resolved against `base`, as curl will resolve it; nothing when it
// does not parse.
std::optional<std::string> resolve_reference(const std::string& base, const std::string& reference) {
    CurlUrl parsed(curl_url());
    // Setting a second URL on a handle that already holds one resolves it as relative: with a base
    // ending in /a/b, the reference "c" gives a URL ending in /a/c.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string resolved = text;
    curl_free(text);
    return resolved;
}

// What the callbacks learn while curl runs; headers of intermediate responses (1xx, followed
// redirects) are dropped when the next status line arrives.
struct Transfer {
    // The easy handle, read for CURLINFO_EFFECTIVE_URL while headers arrive.
    CURL* curl;
    std::size_t max_body_bytes;
    const HttpRequest* request;
    HttpResponse response;
    std::exception_ptr callback_failure;  // thrown by the caller's streaming hooks
    std::string last_redirecting_url;  // the URL whose answer sent curl elsewhere
    // Set when allow_redirect rejects the target or the Location does not resolve; send then
    // throws "error following redirect" naming last_redirecting_url.
    bool redirect_refused = false;
    bool chunked = false;
    // Set once a final (not 1xx, not followed) head has ended; send uses it to tell a body failure
    // from a sending failure.
    bool final_headers_seen = false;

    // With content_length 2048 and max_body_bytes 1024 this is true; with no declared length it is
    // false.
    bool declared_too_large() const {
        return response.content_length && *response.content_length > max_body_bytes;
    }

    // Called for every status line, those of 1xx and followed redirects included, so only the last
    // response's head survives.
    void start_response(std::string_view status_line) {
        response = HttpResponse{};
        chunked = false;
        final_headers_seen = false;
        // "HTTP/1.1 404 Not Found" or "HTTP/2 200"
        auto rest = status_line.substr(std::min(status_line.find(' '), status_line.size()));
        rest = trim_ows(rest);
        // Reads at most three digits: "404 Not Found" gives status 404 and reason "Not Found", a
        // bare "200" leaves the reason empty.
        std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(3, rest.size()), response.status);
        if (rest.size() > 3) response.reason = std::string(trim_ows(rest.substr(3)));
    }

    void add_header(std::string_view line) {
        auto colon = line.find(':');
        // A line without a colon adds no header.
        if (colon == std::string_view::npos) return;
        std::string name(trim_ows(line.substr(0, colon)));
        std::string value(trim_ows(line.substr(colon + 1)));
        if (equals_ignoring_case(name, "Content-Length")) {
            std::uint64_t length = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            // Only a value made wholly of digits counts: "12, 12" parses 12 but stops before the
            // end, so it is rejected and content_length stays unset.
            if (error == std::errc() && end == value.data() + value.size() && !value.empty())
                response.content_length = length;
        } else if (equals_ignoring_case(name, "Transfer-Encoding") && value.size() >= 7 &&
                   equals_ignoring_case(std::string_view(value).substr(value.size() - 7), "chunked")) {
            chunked = true;
        }
        response.headers.emplace_back(std::move(name), std::move(value));
    }

    // Returns false to stop the transfer before any body byte is read.
    bool end_headers() {
        if (chunked) response.content_length.reset();  // a chunked body's length is not declared
        // curl follows a 3xx that has a Location, because FOLLOWLOCATION is on, so that head is
        // not the final one; a 3xx without a Location is final.
        bool followed_redirect = response.status >= 300 && response.status < 400 && response.header("Location");
        if (followed_redirect) {
            char* current = nullptr;
            // At this point the effective URL is the one that gave this redirect answer.
            curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &current);
            last_redirecting_url = current ? current : "";
            if (request->allow_redirect) {
                std::optional<std::string> target = resolve_reference(last_redirecting_url, *response.header("Location"));
                // Returning false makes on_header take no bytes; curl then aborts before
                // contacting the target.
                if (!target || !request->allow_redirect(*target)) {
                    redirect_refused = true;
                    return false;
                }
            }
        }
        // 1xx heads and followed redirects skip the size check and on_head; the next status line
        // resets the response.
        if (response.status < 200 || followed_redirect) return true;
        final_headers_seen = true;
        // Refused on the declared length alone, before any body byte; send sees CURLE_WRITE_ERROR
        // with body_truncated set and returns the response instead of throwing.
        if (declared_too_large()) {
            response.body_truncated = true;
            return false;
        }
        if (request->on_head) {
            char* current = nullptr;
            curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &current);
            // Filled in here so on_head sees the final URL; send sets it again after
            // curl_easy_perform.
            response.url = current ? current : "";
            return run_hook([&] { request->on_head(response); });
        }
        return true;
    }

    template <typename Hook>
    bool run_hook(Hook&& hook) {
        try {
            hook();
            return true;
        } catch (...) {
            callback_failure = std::current_exception();
            return false;
        }
    }

    // Returns how many bytes curl should consider taken; fewer than offered stops the transfer.
    std::size_t add_body(const char* data, std::size_t size) {
        // With a streaming hook the body is neither kept nor counted against max_body_bytes here;
        // only the declared-length check at the end of the head applies.
        if (request->on_body) return run_hook([&] { request->on_body(std::string_view(data, size)); }) ? size : 0;
        if (declared_too_large()) {
            response.body_truncated = true;
            return 0;
        }
        // Can't underflow: the branch below fills the body exactly to the limit and stops. With a
        // limit of 10, 8 bytes kept and 5 offered, 2 are appended and 0 is returned.
        std::size_t room = max_body_bytes - response.body.size();
        if (size > room) {
            response.body.append(data, room);
            response.body_truncated = true;
            return 0;
        }
        response.body.append(data, size);
        return size;
    }
};

// curl calls this once per header line of every response, status lines included. Returning
// anything but the full size makes curl abort with a write error.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer.start_response(line);
    } else if (trim_ows(line).empty()) {
        if (!transfer.end_headers()) return 0;
    } else {
        transfer.add_header(line);
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Transfer*>(user)->add_body(data, size * count);
}

// Any invalid name or value rejects the whole request with "builder error" before a handle is
// made.
CurlList request_headers(const HttpRequest& request) {
    CurlList list;
    auto append = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) throw AppError::http("builder error");
        (void)list.release();
        list.reset(next);
    };
    for (const auto& [name, value] : request.headers) {
        if (!is_valid_header(name, value)) throw AppError::http("builder error");
        // "Name;" is curl's way of sending a header with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // curl would otherwise add these on its own to a request with a body.
    append("Expect:");
    // An empty Content-Type removes the form type curl would give a POST body; a Content-Type from
    // the caller is already in the list.
    if (!has_header(request, "Content-Type")) append("Content-Type:");
    return list;
}

void set_method_and_body(CURL* curl, const HttpRequest& request) {
    // A GET that carries a body falls through to the body branch and is sent as custom method
    // "GET".
    if (request.method == "GET" && request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        return;
    }
    // HEAD never sends a body, even a given one.
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        return;
    }
    // POST, PUT and PATCH always send a body, an empty one with length 0; other methods send one
    // only when it is given.
    bool sends_body = !request.body.empty() || request.method == "POST" || request.method == "PUT" ||
                      request.method == "PATCH";
    if (sends_body) {
        // The explicit size keeps curl from measuring the data as a C string, so zero bytes inside
        // the body are sent too.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
    // Left unset for POST so that a 301/302/303 turns it into a GET as browsers do.
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

}  // namespace

// The first match in arrival order wins; later values of a repeated header are not returned.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equals_ignoring_case(key, name)) return value;
    return std::nullopt;
}

HttpClient::HttpClient(std::string user_agent, std::chrono::milliseconds default_timeout, HttpTransport transport)
    : user_agent_(std::move(user_agent)), default_timeout_(default_timeout), transport_(std::move(transport)) {
    init_curl_once();
}

HttpResponse HttpClient::send(const HttpRequest& request) const {
    // Checked before the URL, so this error carries no URL.
    if (request.method.empty() || !std::ranges::all_of(request.method, is_token_char))
        throw AppError::http("builder error");
    const std::string request_url = checked_request_url(request.url);
    CurlList headers = request_headers(request);

    CurlHandle handle(curl_easy_init());
    if (!handle) throw http_error("builder error", request_url);
    CURL* curl = handle.get();

    // Transfer lives on this stack frame for the whole of curl_easy_perform; both callbacks get
    // its address.
    Transfer transfer{curl, request.max_body_bytes, &request, {}};
    CurlList connect_to;
    for (const std::string& entry : transport_.connect_to) {
        curl_slist* next = curl_slist_append(connect_to.get(), entry.c_str());
        if (!next) throw http_error("builder error", request_url);
        (void)connect_to.release();
        connect_to.reset(next);
    }
    // curl reads 0 as "no time-out"; a zero time-out means "fail at once".
    auto timeout = std::max<long long>(1, request.timeout.value_or(default_timeout_).count());

    curl_easy_setopt(curl, CURLOPT_URL, request_url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // Level 2 also checks that the certificate names the host.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (connect_to) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to.get());
    if (!transport_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, transport_.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout));
    // Signals cannot time out name lookups safely with several threads sending at once.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    set_method_and_body(curl, request);

    CURLcode result = curl_easy_perform(curl);

    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    // Falls back to the checked request URL when curl reports none or an empty one.
    std::string url = effective && *effective ? effective : request_url;

    // A hook's exception takes precedence over every curl result, including the write error caused
    // by its false return.
    if (transfer.callback_failure) std::rethrow_exception(transfer.callback_failure);
    if (transfer.redirect_refused) throw http_error("error following redirect", transfer.last_redirecting_url);
    // A size stop shows up as CURLE_WRITE_ERROR, which curl gives when a callback takes fewer
    // bytes than offered; with body_truncated set it is no error here.
    bool stopped_for_size = result == CURLE_WRITE_ERROR && transfer.response.body_truncated;
    // A failure before the final head (connecting, a redirect) is still thrown, even with
    // keep_body_errors.
    bool kept_body_error = result != CURLE_OK && !stopped_for_size && request.keep_body_errors &&
                           transfer.final_headers_seen;
    if (kept_body_error) {
        transfer.response.body_error = http_error(kBodyError, url).text();
    } else if (result != CURLE_OK && !stopped_for_size) {
        switch (result) {
            case CURLE_TOO_MANY_REDIRECTS:
            case CURLE_UNSUPPORTED_PROTOCOL:  // the first URL was checked, so a redirect led there
                throw http_error("error following redirect",
                                 transfer.last_redirecting_url.empty() ? url : transfer.last_redirecting_url);
            case CURLE_URL_MALFORMAT:
                throw http_error("builder error", url);
            case CURLE_OPERATION_TIMEDOUT:
                // The time-out keeps the same fixed texts and adds kHttpTimedOut as the cause.
                throw http_error(transfer.final_headers_seen ? kBodyError : "error sending request", url)
                    .with_cause(std::string(kHttpTimedOut));
            default:
                throw http_error(transfer.final_headers_seen ? kBodyError : "error sending request", url);
        }
    }

    HttpResponse response = std::move(transfer.response);
    response.url = std::move(url);
    // A 404 gives "HTTP status client error (404 Not Found) for url (U)" whatever phrase the
    // server sent; a code without a standard phrase, such as 499, uses the server's own, and codes
    // 600 and above pass.
    if (request.error_for_status && response.status >= 400 && response.status < 600) {
        std::string reason(canonical_reason(response.status));
        if (reason.empty()) reason = response.reason;
        std::string text = response.status < 500 ? "HTTP status client error (" : "HTTP status server error (";
        text += std::to_string(response.status);
        if (!reason.empty()) text += " " + reason;
        text += ")";
        throw http_error(text, response.url);
    }
    return response;
}

// The standard phrase, so that a server's own wording (or HTTP/2's lack of any) does not change the
// texts that show it.
std::string_view canonical_reason(long status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        // Codes outside the table, all of 1xx to 3xx included, give "", and send then uses the
        // server's phrase.
        default: return {};
    }
}

std::string read_body_limited(HttpResponse response, std::size_t limit, std::string_view label) {
    // The declared length is checked before a kept body error: with limit 100 and Content-Length
    // 500 the result is "too large" even when body_error is set.
    bool declared_over = response.content_length && *response.content_length > limit;
    if (!declared_over && response.body_error) throw AppError::io_text(std::move(*response.body_error));
    // body.size() catches a body read under a larger max_body_bytes than this limit.
    if (declared_over || response.body_truncated || response.body.size() > limit)
        throw AppError::message(std::string(label) + " is too large");
    return std::move(response.body);
}

}  // namespace hl
