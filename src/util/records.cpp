#include "util/records.h"

namespace hl {

namespace {

bool has_id(const Json& value, std::string_view id) {
    if (!value.is_object()) return false;
    auto member = value.find("id");
    return member != value.end() && member->is_string() && member->get_ref<const std::string&>() == id;
}

template <typename Matches>
std::optional<Json> find_first(std::vector<Json>& values, Matches matches) {
    for (Json& value : values) {
        if (matches(value)) return std::move(value);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Json> find_by_id(std::vector<Json> values, std::string_view id) {
    return find_first(values, [&](const Json& value) { return has_id(value, id); });
}

std::optional<Json> find_by_id_and_enabled(std::vector<Json> values, std::string_view id, bool flag) {
    return find_first(values, [&](const Json& value) {
        if (!has_id(value, id)) return false;
        auto enabled = value.find("enabled");
        return enabled == value.end() || !enabled->is_boolean() || enabled->get<bool>() != flag;
    });
}

std::optional<Json> find_by_id_with_source(std::vector<Json> values, std::string_view id) {
    return find_first(values, [&](const Json& value) {
        if (!has_id(value, id)) return false;
        auto source = value.find("source");
        return source != value.end() && source->is_object();
    });
}

std::unordered_map<std::string, Json> index_by_id(std::vector<Json> values) {
    std::unordered_map<std::string, Json> index;
    for (Json& value : values) {
        std::string key;
        if (value.is_object()) {
            auto id = value.find("id");
            if (id != value.end() && id->is_string()) key = id->get<std::string>();
        }
        index.insert_or_assign(std::move(key), std::move(value));
    }
    return index;
}

}  // namespace hl
