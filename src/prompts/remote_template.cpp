/*
 * Checks a downloaded built-in template before it may replace the built-in text, and checks the
 * URL and Content-Type it came from. validate_remote_template bounds the size and, for a body
 * beginning "PK", reads the text from the single ZIP entry whose base name matches. It then
 * requires UTF-8, strips leading byte-order marks and rejects blank text. Last it refuses text
 * that as a whole is an HTML page, a JSON value or an XML document. refuse_foreign_content_type
 * reaches the same refusal from the Content-Type alone, and every refusal is thrown as an AppError
 * message.
 */
#include "prompts/remote_template.h"

#include <fmt/core.h>

#include <cctype>
#include <optional>

#include "prompts/builtin_prompt_cache.h"
#include "util/app_error.h"
#include "util/json.h"
#include "platform/files.h"
#include "util/text.h"
#include "util/utf8.h"
#include "url/url.h"
#include "util/zip_archive.h"

namespace hl {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text after the last "/" or "\", so "dir\sub/a.md" gives "a.md"; a name with no separator
// comes back whole, and one ending in a separator gives an empty view.
std::string_view last_name_component(std::string_view name) {
    auto slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string text_from_zip(std::string_view bytes, std::string_view file_name) {
    ZipArchive archive(bytes);
    std::optional<std::uint64_t> match;
    // Every entry is visited, not just up to the first match, so a second entry with the same base
    // name is found and refused rather than silently ignored.
    for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
        auto entry = archive.entry(index);
        if (!entry || entry->is_directory) continue;
        std::string_view base = last_name_component(entry->name);
        // Entries whose base name is not UTF-8 or that the archive cannot open are skipped, so
        // they neither match nor count as duplicates.
        if (!is_valid_utf8(base) || base != file_name || !archive.can_open(index)) continue;
        if (match) throw AppError::message("remote prompt ZIP contains duplicate target files");
        match = index;
    }
    if (!match) throw AppError::message("remote prompt ZIP does not contain the target file");
    // The recorded size is checked before any inflating, so an entry that declares itself too big
    // is refused without reading it.
    if (archive.entry(*match)->size > kTemplateTextLimit) throw AppError::message("remote prompt file is too large");
    // The recorded size is the archive's word only; the inflated bytes are counted as well.
    ZipArchive::Read read = archive.read(*match, kTemplateTextLimit);
    if (read.over_limit) throw AppError::message("remote prompt file is too large");
    return std::move(read.bytes);
}

std::string foreign_document_error(std::string_view kind) {
    return fmt::format("remote prompt is {}, not a template's Markdown text", kind);
}

// Skips white space and the comments before a document's first element.
std::string_view after_leading_comments(std::string_view text) {
    // Each pass strips white space and then at most one whole comment; an unterminated comment, or
    // text of nothing but white space and comments, gives an empty view, which no kind matches.
    for (;;) {
        const std::size_t start = text.find_first_not_of(" \t\r\n\f");
        if (start == std::string_view::npos) return {};
        text.remove_prefix(start);
        if (!text.starts_with("<!--")) return text;
        // The search starts after "<!--", so in "<!-->x-->" the comment ends at the second "-->"
        // and not inside its own opener.
        const std::size_t end = text.find("-->", 4);
        if (end == std::string_view::npos) return {};
        text.remove_prefix(end + 3);
    }
}

// Expects text to begin with "<" and scans name characters from index 1: "<svg width" gives "svg",
// while "</x>" and "<!doctype" give an empty name because "/" and "!" are no name characters.
std::string_view element_name(std::string_view text) {
    std::size_t end = 1;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' ||
                                 text[end] == '_' || text[end] == ':' || text[end] == '.'))
        ++end;
    return text.substr(1, end - 1);
}

// What kind of document other than a template the text is ("an HTML page"), or nothing. A page or an
// error body is one document from its first character to its last; Markdown may hold HTML, even
// begin with a comment, but is no single element, declaration or JSON value as a whole.
std::optional<std::string_view> foreign_document_kind(std::string_view text) {
    const std::string_view body = after_leading_comments(text);
    // A leading "{" or "[" counts only if the whole rest parses as JSON, so Markdown beginning
    // with "[link](...)" passes.
    if (body.starts_with("{") || body.starts_with("[")) {
        if (Json::accept(body)) return "a JSON document";
        return std::nullopt;
    }
    if (!body.starts_with("<")) return std::nullopt;
    // Sixteen characters are enough for the fourteen of "<!doctype html", compared in any letter
    // case.
    const std::string head = ascii_lower(body.substr(0, 16));
    if (head.starts_with("<!doctype html")) return "an HTML page";
    if (head.starts_with("<?xml")) return "an XML document";
    const std::string_view name = element_name(body);
    // A "<" not followed by a name character, as in "<3 thanks", is no element.
    if (name.empty()) return std::nullopt;
    if (ascii_lower(name) == "html") return "an HTML page";
    std::string_view rest = body;
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
    // The closing tag must match the opening name exactly and end the text after trailing white
    // space, so "<div>...</div>" is refused while "<div>...</div> more text" passes.
    if (rest.ends_with("</" + std::string(name) + ">")) return "an XML document";
    return std::nullopt;
}

}  // namespace

void refuse_foreign_content_type(std::string_view content_type) {
    // Parameters after ";" are dropped before trimming and lowercasing, so "Text/HTML;
    // charset=utf-8" becomes "text/html"; with no ";" the whole value is kept.
    const std::string type = ascii_lower(trim_unicode(content_type.substr(0, content_type.find(';'))));
    // Any other type, "text/plain" or an empty one among them, returns without throwing.
    if (type == "text/html" || type == "application/xhtml+xml")
        throw AppError::message(foreign_document_error("an HTML page"));
    if (type == "application/json" || type == "text/json" || type.ends_with("+json"))
        throw AppError::message(foreign_document_error("a JSON document"));
    if (type == "application/xml" || type == "text/xml" || type.ends_with("+xml"))
        throw AppError::message(foreign_document_error("an XML document"));
}

bool is_allowed_template_url(std::string_view url, std::string_view template_host) {
    UrlParse parsed = parse_url(url);
    if (!parsed.url) return false;
    const Url& u = *parsed.url;
    // The host is compared to template_host with plain string equality.
    return u.scheme == "https" && u.host == template_host && u.username.empty() && u.password.empty() && !u.query &&
           !u.fragment;
}

std::string validate_remote_template(std::string_view bytes, std::string_view file_name) {
    if (bytes.empty()) throw AppError::message("remote prompt is empty");
    // The download limit is checked on the raw bytes, before any ZIP is read.
    if (bytes.size() > kTemplateDownloadLimit) throw AppError::message("remote prompt download is too large");
    // Any body beginning "PK" goes to the ZIP reader, whose result is already bounded by the text
    // limit.
    std::string text = bytes.size() >= 2 && bytes.starts_with("PK") ? text_from_zip(bytes, file_name) : std::string(bytes);
    // For a plain body this is the first text-size check.
    if (text.size() > kTemplateTextLimit) throw AppError::message("remote prompt content is too large");
    if (!is_valid_utf8(text)) throw AppError::message("remote prompt is not valid UTF-8");
    std::size_t start = 0;
    while (std::string_view(text).substr(start).starts_with(kByteOrderMark)) start += kByteOrderMark.size();
    text.erase(0, start);
    // Blankness is judged after stripping, so a body of nothing but marks counts as empty content.
    if (is_blank(text)) throw AppError::message("remote prompt content is empty");
    if (const std::optional<std::string_view> kind = foreign_document_kind(text))
        throw AppError::message(foreign_document_error(*kind));
    return text;
}

}  // namespace hl
