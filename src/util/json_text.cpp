#include "util/json_text.h"

#include <array>
#include <ostream>
#include <streambuf>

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

// Hands what a stream writes to `take` in pieces of its buffer's size.
template <class Take>
class PieceBuffer : public std::streambuf {
public:
    explicit PieceBuffer(Take& take) : take_(take) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

    void hand_over() {
        take_(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    int_type overflow(int_type c) override {
        hand_over();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

private:
    Take& take_;
    std::array<char, 16384> buffer_{};
};

// The text dump(value, indent) gives, handed to `take` in pieces instead of held whole. A stream's
// width selects the pretty form and its indent; the escapes and the UTF-8 check are dump()'s.
template <class Take>
void write_pieces(const Json& value, int indent, Take take) {
    PieceBuffer<Take> buffer(take);
    std::ostream out(&buffer);
    out.exceptions(std::ios::badbit);  // a failing `take` must not leave part of the text unseen
    if (indent > 0) out.width(indent);
    try {
        out << value;
    } catch (const Json::exception&) {
        throw AppError::json("string is not valid UTF-8");
    }
    buffer.hand_over();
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
