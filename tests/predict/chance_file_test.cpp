// The chance file format and the tie of the chance figures to their result.
#include "predict/chance_file.h"

#include <gtest/gtest.h>

#include <string>

namespace torivane {
namespace {

// A chance file with every field set, whose hash has a leading zero digit so that the written form
// must keep it.
ChanceFile Sample() {
  ChanceFile c;
  c.code = "1301";
  c.newestDay = "2026/12/11";
  c.resultHash = 0x0123456789abcdefULL;
  c.level = {{62, 55, 58}, {61, 54, 57}, 200};
  return c;
}

TEST(ChanceFileTest, LinesRoundTripAndMalformedFilesAreRejected) {
  const ChanceFile c = Sample();
  const Lines lines = ChanceFileLines(c);
  // Line order: code, newest day, hash as sixteen lowercase hex digits, rotations, then each
  // level's three figures joined by ";;".
  EXPECT_EQ(lines,
            (Lines{"1301", "2026/12/11", "0123456789abcdef", "200", "62;;55;;58", "61;;54;;57"}));
  EXPECT_EQ(ReadChanceLines(lines), c);

  struct Case {
    const char* what;
    int line;
    std::string text;
  };
  // Each case spoils one line of otherwise valid lines, so a rejection can come only from that
  // line.
  const Case cases[] = {
      {"short hash", 2, "0123"},       {"hash not hex", 2, "0123456789abcdeg"},
      {"no rotations", 3, "0"},        {"rotations not a number", 3, "x"},
      {"missing figure", 4, "62;;55"}, {"negative figure", 5, "61;;-1;;57"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Lines bad = lines;
    bad[k.line] = k.text;
    EXPECT_FALSE(ReadChanceLines(bad));
  }
  // A file one line short is rejected as well.
  EXPECT_FALSE(ReadChanceLines(Lines(lines.begin(), lines.end() - 1)));
}

TEST(ChanceFileTest, SeedAndHashAreFixedValues) {
  // FNV-1a is defined bit for bit; these values hold on every platform.
  EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  // The seed hashes the code and day joined by a newline, so either one changing changes it.
  EXPECT_EQ(ChanceSeed("1301", "2026/12/11"), Fnv1a64("1301\n2026/12/11"));
  EXPECT_NE(ChanceSeed("1301", "2026/12/11"), ChanceSeed("1302", "2026/12/11"));
  EXPECT_NE(ChanceSeed("1301", "2026/12/11"), ChanceSeed("1301", "2026/12/10"));
  // Line boundaries count in the result hash, not just the joined text.
  EXPECT_NE(ResultLinesHash({"a", "b"}), ResultLinesHash({"ab"}));
}

}  // namespace
}  // namespace torivane
