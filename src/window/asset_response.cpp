/*
 * Builds the answers of the page's own scheme from the embedded table. serve_asset maps "/" to the
 * start page, finds the asset by exact path, brotli-decodes it in full and attaches the content
 * type from the path's extension and the CSP header. A missing path gets asset_not_found, which
 * carries the same header. Assets are decoded again on each request; nothing is cached.
 */
#include "window/asset_response.h"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "window/asset_table.h"

namespace hl {
namespace {

std::string decompress(const EmbeddedAsset& asset) {
    // The unique_ptr destroys the decoder on every exit, the throws included.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    // A decoder that could not be created is treated as an allocation failure.
    if (!state) throw std::bad_alloc();
    std::string out;
    std::array<uint8_t, 65536> buffer;
    size_t available_in = asset.stored_size;
    const uint8_t* next_in = asset.stored;
    for (;;) {
        size_t available_out = buffer.size();
        uint8_t* next_out = buffer.data();
        auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out,
                                                    nullptr);
        // buffer.size() - available_out is what this round wrote; it is appended on every round,
        // the last one included.
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        // NEEDS_MORE_OUTPUT loops with the buffer emptied. Since all input is supplied at once,
        // NEEDS_MORE_INPUT means a truncated stream and, like ERROR, reaches the throw.
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
        // The table is built with the program, so a stream that does not decode is a build fault.
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            throw std::logic_error("embedded asset " + std::string(asset.path) + " is not a valid brotli stream");
    }
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // A case-sensitive suffix test, so "logo.PNG" is served as application/octet-stream.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view asset_content_type(std::string_view path) {
    if (ends_with(path, ".html")) return "text/html";
    if (ends_with(path, ".js")) return "text/javascript";
    if (ends_with(path, ".css")) return "text/css";
    if (ends_with(path, ".png")) return "image/png";
    if (ends_with(path, ".svg")) return "image/svg+xml";
    if (ends_with(path, ".json")) return "application/json";
    return "application/octet-stream";
}

AssetResponse asset_not_found() {
    AssetResponse response{404, "text/plain", {}, "not found"};
    response.headers.emplace_back("Content-Security-Policy", std::string(kContentSecurityPolicy));
    return response;
}

AssetResponse serve_asset(std::string_view path) {
    // Only the exact path "/" is rewritten; "/index" and the like are looked up as given.
    if (path == "/") path = "/index.html";
    const EmbeddedAsset* asset = find_embedded_asset(path);
    if (!asset) return asset_not_found();
    AssetResponse response{200, std::string(asset_content_type(path)), {}, decompress(*asset)};
    response.headers.emplace_back("Content-Security-Policy", std::string(kContentSecurityPolicy));
    return response;
}

}  // namespace hl
