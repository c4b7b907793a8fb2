// base64, SHA-256 and random UUIDs.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/app_error.h"
#include "util/base64.h"
#include "platform/files.h"
#include "util/hashing.h"
#include "platform/uuid.h"

namespace hl {
namespace {

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\xFB\xFF\x00", 3), "+/8A"}};
    // Each pair is checked both ways, so one table pins the encoder's padding and the decoder's
    // inverse; the last pair uses bytes whose text holds '+' and '/'.
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), bytes) << text;
    }
}

TEST(Base64, DecodingIsStrict) {
    // Every text here must be refused rather than decoded loosely: missing or extra padding,
    // padding in the middle, nonzero leftover bits, whitespace, and the letters '-' and '_'.
    for (const char* text : {"Zg", "Zg=", "Zm9", "Zg==Zg==", "Z===", "====", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n",
                             "Zm-v", "Zm_v", "Z=9v", "Zm9v="}) {
        EXPECT_EQ(base64_decode(text), std::nullopt) << text;
    }
}

TEST(Sha256, HexOfBytesAndFiles) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    test::TempDir dir;
    // The file digest must match the digest of the same bytes in memory, and a missing file must
    // raise AppError rather than hash nothing.
    write_file_atomic(dir / "f", "abc");
    EXPECT_EQ(sha256_file_hex(dir / "f"), sha256_hex("abc"));
    EXPECT_THROW(sha256_file_hex(dir / "missing"), AppError);
}

TEST(Uuid, VersionFourLowercaseAndFresh) {
    // The pattern fixes the digit 4 at the start of the third group and one of 8, 9, a or b at the
    // start of the fourth, in lowercase only.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = random_uuid_v4();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // A hundred distinct values from a hundred calls shows that each call yields a fresh value.
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace hl
