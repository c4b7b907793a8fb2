/*
 * Finds templates by position or id and builds each one's download URL from the configured source,
 * the record's folder and its form-encoded file name.
 */
#include "prompts/builtin_templates.h"

#include "engine/engine_settings.h"
#include "util/ascii.h"

namespace hl {
namespace {

// The application/x-www-form-urlencoded byte serializer.
std::string form_urlencode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        // Only these bytes pass through; a space becomes '+' and every other byte, including each
        // byte of a multi-byte UTF-8 character, becomes '%' and two upper-case hex digits, so "a
        // b/c" becomes "a+b%2Fc".
        if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace

// Index 2 of the fixed record order.
const BuiltinTemplate& default_builtin_template() { return builtin_templates()[2]; }

const BuiltinTemplate* find_builtin_template(std::string_view id) {
    for (const BuiltinTemplate& record : builtin_templates())
        if (record.id == id) return &record;
    return nullptr;
}

std::string builtin_template_base_url(const RemoteHosts& hosts, const BuiltinTemplate& record) {
    return hosts.template_source + std::string(record.folder);
}

std::string builtin_template_download_url(const RemoteHosts& hosts, const BuiltinTemplate& record) {
    return builtin_template_base_url(hosts, record) + form_urlencode(record.file_name);
}

}  // namespace hl
