#include "prompts/remote_template.h"

#include <optional>

#include "prompts/builtin_prompt_cache.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/text.h"
#include "util/utf8.h"
#include "url/url.h"
#include "util/zip_archive.h"

namespace hl {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view last_name_component(std::string_view name) {
    auto slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string text_from_zip(std::string_view bytes, std::string_view file_name) {
    ZipArchive archive(bytes);
    std::optional<std::uint64_t> match;
    for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
        auto entry = archive.entry(index);
        if (!entry || entry->is_directory) continue;
        std::string_view base = last_name_component(entry->name);
        if (!is_valid_utf8(base) || base != file_name || !archive.can_open(index)) continue;
        if (match) throw AppError::message("remote prompt ZIP contains duplicate target files");
        match = index;
    }
    if (!match) throw AppError::message("remote prompt ZIP does not contain the target file");
    if (archive.entry(*match)->size > kTemplateTextLimit) throw AppError::message("remote prompt file is too large");
    // The recorded size is the archive's word only; the inflated bytes are counted as well.
    ZipArchive::Read read = archive.read(*match, kTemplateTextLimit);
    if (read.over_limit) throw AppError::message("remote prompt file is too large");
    return std::move(read.bytes);
}

// An HTML document begins, after white space, with its doctype or its root element; Markdown may hold
// HTML further in, but doesn't start as a whole page.
bool begins_as_html_page(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n\f");
    if (start == std::string_view::npos) return false;
    const std::string head = ascii_lower(text.substr(start, 16));
    if (head.starts_with("<!doctype html")) return true;
    if (!head.starts_with("<html")) return false;
    return head.size() == 5 || head[5] == '>' || head[5] == ' ' || head[5] == '\t' || head[5] == '\r' || head[5] == '\n';
}

}  // namespace

bool is_html_content_type(std::string_view content_type) {
    const std::string type = ascii_lower(trim_unicode(content_type.substr(0, content_type.find(';'))));
    return type == "text/html" || type == "application/xhtml+xml";
}

bool is_allowed_template_url(std::string_view url, std::string_view template_host) {
    UrlParse parsed = parse_url(url);
    if (!parsed.url) return false;
    const Url& u = *parsed.url;
    return u.scheme == "https" && u.host == template_host && u.username.empty() && u.password.empty() && !u.query &&
           !u.fragment;
}

std::string validate_remote_template(std::string_view bytes, std::string_view file_name) {
    if (bytes.empty()) throw AppError::message("remote prompt is empty");
    if (bytes.size() > kTemplateDownloadLimit) throw AppError::message("remote prompt download is too large");
    std::string text = bytes.size() >= 2 && bytes.starts_with("PK") ? text_from_zip(bytes, file_name) : std::string(bytes);
    if (text.size() > kTemplateTextLimit) throw AppError::message("remote prompt content is too large");
    if (!is_valid_utf8(text)) throw AppError::message("remote prompt is not valid UTF-8");
    std::size_t start = 0;
    while (std::string_view(text).substr(start).starts_with(kByteOrderMark)) start += kByteOrderMark.size();
    text.erase(0, start);
    if (is_blank(text)) throw AppError::message("remote prompt content is empty");
    if (begins_as_html_page(text)) throw AppError::message(kHtmlTemplateError);
    return text;
}

}  // namespace hl
