#pragma once
// The built-in instruction templates: fixed records compiled into the program, and where each one's
// newer text is downloaded from.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hl {

struct RemoteHosts;

struct BuiltinTemplate {
    std::string_view id;
    std::string_view file_name;  // the file's name at the source, ending in ".md"
    std::string_view title;
    std::string_view description;
    std::string_view folder;           // below the template source, ending in "/"
    std::string_view expected_sha256;  // of `text`
    std::string_view text;
};

// The five records in their fixed order; the third is the default template.
std::span<const BuiltinTemplate> builtin_templates();
const BuiltinTemplate& default_builtin_template();
const BuiltinTemplate* find_builtin_template(std::string_view id);

// The template's base URL (the template source followed by its folder).
std::string builtin_template_base_url(const RemoteHosts& hosts, const BuiltinTemplate& record);
// The base URL followed by the file name in application/x-www-form-urlencoded byte form.
std::string builtin_template_download_url(const RemoteHosts& hosts, const BuiltinTemplate& record);

}  // namespace hl
