#include "util/json_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "util/app_error.h"
#include "util/hashing.h"

namespace hl {

namespace {

// nlohmann writes the program's escapes when asked not to escape non-ASCII: \b \t \n \f \r, \u00xx in
// lowercase for the other control characters, and "/" and U+007F as they are.
std::string dump(const Json& value, int indent) {
    try {
        return value.dump(indent, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        throw AppError::json("string is not valid UTF-8");
    }
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Hands what the library's serializer writes to `take` in pieces of its buffer's size. The serializer
// is the one dump() runs; its stream adapter would pay an ostream call for every token instead.
template <class Take>
class PieceAdapter final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit PieceAdapter(Take& take) : take_(take) {}

    void write_character(char c) override {
        if (used_ == buffer_.size()) hand_over();
        buffer_[used_++] = c;
    }
    void write_characters(const char* text, std::size_t length) override {
        while (length > 0) {
            if (used_ == buffer_.size()) hand_over();
            const std::size_t part = std::min(length, buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, text, part);
            used_ += part;
            text += part;
            length -= part;
        }
    }
    void hand_over() {
        take_(std::string_view(buffer_.data(), used_));
        used_ = 0;
    }

private:
    Take& take_;
    std::array<char, 16384> buffer_{};
    std::size_t used_ = 0;
};

// The text dump(value, indent) gives, handed to `take` in pieces instead of held whole; the escapes
// and the UTF-8 check are dump()'s.
template <class Take>
void write_pieces(const Json& value, int indent, Take take) {
    auto adapter = std::make_shared<PieceAdapter<Take>>(take);
    nlohmann::detail::serializer<Json> serializer(adapter, ' ', Json::error_handler_t::strict);
    try {
        serializer.dump(value, indent > 0, false, indent > 0 ? static_cast<unsigned int>(indent) : 0u);
    } catch (const Json::exception&) {
        throw AppError::json("string is not valid UTF-8");
    }
    adapter->hand_over();
}

}  // namespace

// Measured first, so a large document's text is allocated once at its size instead of doubling its
// way there (holding the old and the new buffer at each step); room is left for a file's line feed.
std::string json_pretty(const Json& value) {
    std::size_t size = 0;
    write_pieces(value, 2, [&](std::string_view piece) { size += piece.size(); });
    std::string text;
    text.reserve(size + 1);
    write_pieces(value, 2, [&](std::string_view piece) { text.append(piece); });
    return text;
}

void write_json_pretty(const Json& value, const std::function<void(std::string_view)>& take) {
    // A first pass finds text that can't be written before any piece is handed over.
    write_pieces(value, 2, [](std::string_view) {});
    write_pieces(value, 2, take);
}

std::string json_compact(const Json& value) { return dump(value, -1); }

std::string json_compact_sha256(const Json& value) {
    Sha256 hash;
    write_pieces(value, -1, [&](std::string_view piece) { hash.update(piece); });
    return hash.finish_hex();
}


std::string_view skip_byte_order_marks(std::string_view text) {
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

// The value type already keeps object members in byte order of their keys, so a copy is canonical.
std::string auth_json_with_api_key(std::string_view api_key) {
    Json auth = Json::object();
    auth["OPENAI_API_KEY"] = std::string(api_key);
    // Keys reach here from UTF-8 text; a stray invalid byte is replaced rather than failing the switch.
    return auth.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace hl
