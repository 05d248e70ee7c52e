/*
 * Checks the UTF-8 helpers on letters of one to four bytes and on malformed bytes. The helpers
 * treat bad input differently: splitting, counting and dropping take a malformed byte as a letter
 * of its own, clean() removes it, and decode() refuses the whole string. One test holds
 * splitLetters to libBmf::glyphKeys, because the two must agree on where the letters of typed text
 * begin and end.
 */
#include "libBmf.h"
#include "libUtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Letters = std::vector<std::string>;

struct SplitCase {
    std::string in;
    Letters out;
};

TEST(libUtf8, splitLetters) {
    // Some literals are broken in two because a hex escape takes in every hex digit after it:
    // "\xAC" followed directly by b would be read as one escape.
    const SplitCase cases[] = {
        {"", {}},
        {"a\xE2\x82\xAC"
         "b",
         {"a", "\xE2\x82\xAC", "b"}},                                       // a€b
        {"\xC2\xA3\xC2\xA5\xC2\xBF", {"\xC2\xA3", "\xC2\xA5", "\xC2\xBF"}}, // £¥¿
        {"\xE2\x86\x91\xE2\x86\x90", {"\xE2\x86\x91", "\xE2\x86\x90"}},     // ↑←
        {"\xC3\xA9t\xC3\xA9", {"\xC3\xA9", "t", "\xC3\xA9"}},               // été
        {"\xF0\x9F\x98\x80!", {"\xF0\x9F\x98\x80", "!"}},                   // an emoji
        // Bytes that start no well-formed sequence stand alone, whatever follows them.
        {"\xE2"
         "A",
         {"\xE2", "A"}},
        {"\xE2\x82", {"\xE2", "\x82"}},
        {"\x80\xBF", {"\x80", "\xBF"}},
        {"\xC0\x80", {"\xC0", "\x80"}},                         // overlong
        {"\xE0\x80\x80", {"\xE0", "\x80", "\x80"}},             // overlong
        {"\xED\xA0\x80", {"\xED", "\xA0", "\x80"}},             // surrogate
        {"\xF4\x90\x80\x80", {"\xF4", "\x90", "\x80", "\x80"}}, // beyond U+10FFFF
        {"\xFF"
         "a",
         {"\xFF", "a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(libUtf8::splitLetters(c.in), c.out) << c.in;
        // Counting must agree with splitting on broken input as well.
        EXPECT_EQ(libUtf8::countLetters(c.in), c.out.size()) << c.in;
    }
}

TEST(libUtf8, splitsWhatTheKeysTypeLikeTheBitmapFont) {
    const std::string typed = "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM 0123456789"
                              "@#$%&*()-\\!;:'\"?/.,^[]{}<>`+=_~|"
                              "\xE2\x82\xAC\xC2\xA3\xC2\xA5\xC2\xBF\xE2\x86\x91\xE2\x86\x92\xE2\x86\x90";
    auto letters = libUtf8::splitLetters(typed);
    auto keys = libBmf::glyphKeys(typed);
    // The loop below indexes both lists with one counter, so unequal sizes have to stop the test.
    ASSERT_EQ(letters.size(), keys.size());
    // Each letter on its own must give the same key as it gave inside the whole text.
    for (size_t i = 0; i < letters.size(); ++i)
        EXPECT_EQ(libBmf::glyphKeys(letters[i]), std::vector<std::string>{keys[i]}) << i;
}

struct DropCase {
    std::string in, out;
};

TEST(libUtf8, dropLastLetter) {
    // A broken tail goes one byte at a time: "ab\xE2\x82" loses only \x82, and a second call would
    // take \xE2.
    const DropCase cases[] = {
        {"", ""},           {"\xE2\x82\xAC", ""},     {"a\xE2\x82\xAC", "a"}, {"Ann", "An"},
        {"x\xC3\xA9", "x"}, {"\xF0\x9F\x98\x80", ""}, {"ab\xE2", "ab"},       {"ab\xE2\x82", "ab\xE2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libUtf8::dropLastLetter(c.in), c.out) << c.in;
}

struct CleanCase {
    std::string in, out;
};

TEST(libUtf8, clean) {
    // Control characters are removed, not turned into spaces, so "a\nb\r\tc" closes up to "abc".
    // Only the malformed byte itself goes: the A after a lone \xE2 stays.
    const CleanCase cases[] = {
        {"Ann Lee", "Ann Lee"},
        {"a\nb\r\tc", "abc"},
        {"\xE2"
         "A",
         "A"},
        {"x\x7F\x01y", "xy"},
        {"\xC2\x85", ""}, // a C1 control
        {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
        {"\xED\xA0\x80z\xFF", "z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(libUtf8::clean(c.in), c.out) << c.in;
        EXPECT_TRUE(libUtf8::isValid(libUtf8::clean(c.in)));
    }
    // The three-byte sequence lacks its last byte here; the next line completes it.
    EXPECT_FALSE(libUtf8::isValid("ab\xE2\x82"));
    EXPECT_TRUE(libUtf8::isValid("ab\xE2\x82\xAC"));
}

TEST(libUtf8, caseChangesOnlyAsciiLetters) {
    EXPECT_EQ(libUtf8::upper("az\xC3\xA9\xE2\x82\xAC"
                             "09_"),
              "AZ\xC3\xA9\xE2\x82\xAC"
              "09_");
    // "@" and "[" are the ASCII neighbours of A and Z, so they catch a letter range that is one
    // too wide.
    EXPECT_EQ(libUtf8::lower("AZ\xC3\x80"
                             "[@"),
              "az\xC3\x80"
              "[@");
}

struct DotCase {
    std::string in;
    int n;
    std::string out;
};

TEST(libUtf8, splitAddDot) {
    // A text of at most n letters is unchanged. A longer one keeps n - 3 letters and gets three
    // dots, so "Ann Lee" at 6 becomes "Ann...", six letters again. Below 3 only dots are left: two
    // for 2, and one for 0 or a negative n.
    const DotCase cases[] = {
        {"Oslo", 15, "Oslo"},
        {"", 0, ""},
        {"Ann Lee", 7, "Ann Lee"},
        {"Ann Lee", 6, "Ann..."},
        {"Ann Lee", 5, "An..."},
        {"abcdefghijklmnopqrst", 15, "abcdefghijkl..."},
        {"abcdefghijklmnop", 15, "abcdefghijkl..."},
        {"abcdefghijklmno", 15, "abcdefghijklmno"},
        // Letters, not bytes, are counted and kept.
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 3, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC..."},
        {"abcd", 3, "..."},
        {"abc", 2, ".."},
        {"abc", 0, "."},
        {"abc", -4, "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libUtf8::splitAddDot(c.in, c.n), c.out) << c.in << " " << c.n;
}

} // namespace

TEST(libUtf8, CodePointsAtTheEdgesOfEachLength) {
    struct Case {
        char32_t codePoint;
        std::string bytes;
    };
    // After the plain A, the rows are the first and last code points of each length: 0x7F is the
    // last to fit one byte, 0x80 the first to need two, and 0x10FFFF the last there is.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        // The cast makes the trace show the code point as a number.
        SCOPED_TRACE(static_cast<unsigned>(c.codePoint));
        EXPECT_EQ(libUtf8::encode(c.codePoint), c.bytes);
        std::u32string decoded;
        // The leading "a" puts the sequence at offset 1, so decoding has to carry on past another
        // letter and sequenceLength is asked about a position other than 0.
        EXPECT_TRUE(libUtf8::decode("a" + c.bytes, decoded));
        EXPECT_EQ(decoded, (std::u32string{U'a', c.codePoint}));
        EXPECT_EQ(libUtf8::sequenceLength("a" + c.bytes, 1), c.bytes.size());
    }
}

TEST(libUtf8, DecodingRefusesWhatIsNotUtf8) {
    // Sequences cut short, stray continuation bytes, overlong forms, a surrogate, values beyond
    // U+10FFFF and bytes that start nothing. "\xE0\x9F\xBF", for one, spells U+07FF in three bytes
    // where two suffice.
    const std::string broken[] = {
        "\xC3",
        "\xE2\x82",
        "\x80",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xFF",
    };
    for (const auto& bytes : broken) {
        SCOPED_TRACE(bytes);
        std::u32string decoded;
        // A valid beginning must not save the string: one bad sequence at the end refuses it all.
        EXPECT_FALSE(libUtf8::decode("ok" + bytes, decoded));
        EXPECT_FALSE(libUtf8::isValid("ok" + bytes));
        // Zero means that no well-formed sequence starts here, so a loop that advances by this
        // length has to treat it separately or it would stand still.
        EXPECT_EQ(libUtf8::sequenceLength(bytes, 0), 0u);
    }
}
