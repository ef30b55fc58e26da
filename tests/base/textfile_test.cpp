#include "base/textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/expect_error.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

using testdata::ExpectErrorNaming;
using testdata::FolderNames;

namespace fs = std::filesystem;

// Names as stock lists hold them, with their code page 932 bytes.
const struct {
  const char* utf8;
  const char* cp932;
} kNames[] = {
    {"①", "\x87\x40"},
    {"㈱極洋", "\x87\x8A\x8B\xC9\x97\x6D"},
    {"ファンドⅢ", "\x83\x74\x83\x40\x83\x93\x83\x68\x87\x56"},
    {"髙島屋", "\xFB\xFC\x93\x87\x89\xAE"},
    {"～", "\x81\x60"},
    {"ｱｲｳ", "\xB1\xB2\xB3"},
    {"C:\\page~1", "C:\\page~1"},                                // 0x5C and 0x7E stay ASCII
    {"ソニー表示", "\x83\x5C\x83\x6A\x81\x5B\x95\x5C\x8E\xA6"},  // second bytes 0x5C and 0x5B
    {"", ""},                                                    // user-defined area
};

TEST(TextFile, NamesRoundTripByteForByte) {
  for (const auto& n : kNames) {
    EXPECT_EQ(Utf8ToCp932(n.utf8), n.cp932) << n.utf8;
    EXPECT_EQ(Cp932ToUtf8(n.cp932), n.utf8) << n.utf8;
  }
  testdata::TempDir dir;
  const fs::path file = dir.path() / "tcode.dat";
  Lines lines;
  std::string bytes;
  for (const auto& n : kNames) {
    lines.push_back(std::string("1301;;") + n.utf8);
    bytes += std::string("1301;;") + n.cp932 + "\r\n";
  }
  SaveLines(file, lines);
  EXPECT_EQ(testdata::ReadFileBytes(file), bytes);
  EXPECT_EQ(LoadLines(file), lines);
}

TEST(TextFile, DuplicateCharactersComeBackInTheirUsualForm) {
  // NEC-selected IBM row and IBM row hold the same characters; the IBM pair is kept.
  EXPECT_EQ(Cp932ToUtf8("\xED\x40"), Cp932ToUtf8("\xFA\x5C"));
  EXPECT_EQ(Utf8ToCp932(Cp932ToUtf8("\xED\x40")), "\xFA\x5C");
  // Ⅲ is in the NEC row and the IBM row; the NEC pair is kept.
  EXPECT_EQ(Utf8ToCp932(Cp932ToUtf8("\xFA\x4C")), "\x87\x56");
}

TEST(TextFile, InvalidBytesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(Cp932ToUtf8("a\x80"
                        "b"),
            "a" + fffd + "b");
  EXPECT_EQ(Cp932ToUtf8("\xA0\xFD\xFE\xFF"), fffd + fffd + fffd + fffd);
  // A lead byte with a bad second byte: only the lead byte is lost.
  EXPECT_EQ(Cp932ToUtf8("\x82\xA0\x81\x7F\x82\xA0"), "あ" + fffd + "\x7F" + "あ");
  EXPECT_EQ(Cp932ToUtf8("\x81\r\nx"), fffd + "\r\nx");
  EXPECT_EQ(Cp932ToUtf8("x\x81"), "x" + fffd);  // cut off at the end
  // After a bad pair the second byte is read afresh, here as the lead of a character.
  EXPECT_EQ(Cp932ToUtf8("\x41\x81\xE9\x42"), "A" + fffd + "顳");
  EXPECT_EQ(Cp932ToUtf8("\x81\xE9\x42,\x81,"), fffd + "顳," + fffd + ",");

  testdata::TempDir dir;
  testdata::WriteFileBytes(dir.path() / "bad.csv", "x,1301,11,\x82\xA0\x81\r\n");
  EXPECT_EQ(LoadLines(dir.path() / "bad.csv"), Lines{"x,1301,11,あ" + fffd});
}

TEST(TextFile, UnencodableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp932("a😀b"), "a?b");
  EXPECT_EQ(Utf8ToCp932("한국"), "??");
  EXPECT_EQ(Utf8ToCp932("é€"), "??");
  EXPECT_EQ(Utf8ToCp932("極\xFF\xC3"), "\x8B\xC9??");  // malformed UTF-8
  EXPECT_EQ(Utf8ToCp932("\xE6\xA5"), "??");            // cut-off sequence
}

TEST(TextFile, LinesEndAtCrLfCrOrLf) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"a\r", {"a"}},
      {"a\r\r\n", {"a", ""}},
      {"\x82\xA0\r\n\x82\xA2", {"あ", "い"}},
  };
  testdata::TempDir dir;
  const fs::path file = dir.path() / "ldate.dat";
  for (const auto& c : cases) {
    testdata::WriteFileBytes(file, c.bytes);
    EXPECT_EQ(LoadLines(file), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(TextFile, ByteOrderMarkSelectsTheEncoding) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "極洋\r\nx",
       {"極洋", "x"}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF"
       "a\xFF"
       "b",
       {"a\xEF\xBF\xBD"
        "b"}},
      {std::string("\xFF\xFE\x75\x69\x0B\x6D\r\0\n\0x\0", 12), {"極洋", "x"}},
      {std::string("\xFE\xFF\x69\x75\x6D\x0B\0\r\0\n\0x", 12), {"極洋", "x"}},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), {"😀"}},  // surrogate pair
      {std::string("\xFF\xFE\x00\xD8\x41\x00", 6),
       {"\xEF\xBF\xBD"
        "A"}},                                                      // lone surrogate
      {std::string("\xFF\xFE\x41\x00\x42", 5), {"A\xEF\xBF\xBD"}},  // odd last byte
  };
  testdata::TempDir dir;
  const fs::path file = dir.path() / "T200501.csv";
  for (const auto& c : cases) {
    testdata::WriteFileBytes(file, c.bytes);
    EXPECT_EQ(LoadLines(file), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(TextFile, LineReaderGivesTheLinesOfTheLoader) {
  const std::string block(65535, 'a');  // the reader reads 64 KiB at a time
  const std::string cases[] = {
      "",
      "a\rb\nc\r\nd",
      "a\n\rb\r\r\n\r\n",
      "\n\n",
      "a\r",
      block + "\r\nb",        // CR LF across two reads
      block + "\rb",          // a lone CR at the end of a read
      block + block + block,  // a line longer than a read
      "x,1301,11,\x82\xA0\x81\r\n\x41\x81\xE9\x42",
      "\xEF\xBB\xBF"
      "a\xFF"
      "b\r\n",
      std::string("\xFF\xFE\x75\x69\x0B\x6D\r\0\n\0x\0", 12),
      std::string("\xFE\xFF\x69\x75\x6D\x0B\0\r\0\n\0x", 12),
      std::string("\xFF\xFE\x41\x00\r\x00\x42", 7),  // odd last byte
  };
  testdata::TempDir dir;
  const fs::path file = dir.path() / "T200501.csv";
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 40)));
    testdata::WriteFileBytes(file, bytes);
    LineReader reader(file);
    Lines lines;
    std::string_view line;
    while (reader.Next(line)) lines.push_back(reader.Text(line));
    EXPECT_EQ(lines, LoadLines(file));
  }
  // Code page 932 lines come unconverted, so their ASCII fields read as they are.
  testdata::WriteFileBytes(file, Utf8ToCp932("d,1301,11,極洋\r\n"));
  LineReader reader(file);
  std::string_view line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, Utf8ToCp932("d,1301,11,極洋"));
  EXPECT_FALSE(reader.Next(line));

  // A folder or a pipe is no file to read (a pipe would wait for a writer).
  EXPECT_THROW(LineReader{dir.path()}, std::runtime_error);
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(LineReader{fifo}, std::runtime_error);
}

TEST(TextFile, SavesCrLfAfterEveryLineAndReplacesTheFile) {
  testdata::TempDir dir;
  const fs::path file = dir.path() / "ldate.dat";
  testdata::WriteFileBytes(file, "an older and much longer content\r\n");
  SaveLines(file, {"2020/05/01", "", "2020/04/30"});
  EXPECT_EQ(testdata::ReadFileBytes(file), "2020/05/01\r\n\r\n2020/04/30\r\n");
  SaveLines(file, {});
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(testdata::ReadFileBytes(file), "");
  SaveLinesAtomic(file, {"x"});
  EXPECT_EQ(testdata::ReadFileBytes(file), "x\r\n");
  SaveLinesAtomic(file, {});
  EXPECT_EQ(testdata::ReadFileBytes(file), "");
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"ldate.dat"});
}

TEST(TextFile, FailuresNameThePath) {
  testdata::TempDir dir;
  const fs::path missing = dir.path() / "page" / "tcode.dat";
  ExpectErrorNaming([&] { LoadLines(missing); }, missing);
  ExpectErrorNaming([&] { LoadLines(dir.path()); }, dir.path());
  // A list file that is there but cannot be read is not a missing one.
  const fs::path folder = dir.path() / "tcode.dat";
  fs::create_directories(folder / "x");
  ExpectErrorNaming([&] { LoadLinesIfExists(folder); }, folder);
  fs::remove_all(folder);
  EXPECT_TRUE(LoadLinesIfExists(missing).empty());
  ExpectErrorNaming([&] { SaveLines(missing, {"a"}); }, missing);
  ExpectErrorNaming([&] { SaveLinesAtomic(missing, {"a"}); }, missing);
  EXPECT_FALSE(fs::exists(dir.path() / "page"));

  // A folder in the way of the rename: it stays, and no temporary file is left.
  const fs::path blocked = dir.path() / "cresult.dat";
  fs::create_directories(blocked / "inside");
  ExpectErrorNaming([&] { SaveLinesAtomic(blocked, {"a"}); }, blocked);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"cresult.dat"});
}

TEST(TextFile, FailedAtomicSaveKeepsTheOldFile) {
  testdata::TempDir dir;
  const fs::path file = dir.path() / "tcode.dat";
  SaveLines(file, {"1301;;極洋"});
  const std::string before = testdata::ReadFileBytes(file);
  {
    testdata::FileSizeLimit limit(64);
    ExpectErrorNaming([&] { SaveLinesAtomic(file, Lines(20, "1332;;日本水産")); }, file);
  }
  EXPECT_EQ(testdata::ReadFileBytes(file), before);
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"tcode.dat"});
}

TEST(TextFile, ConversionsRunInParallel) {
  const std::string utf8 = "㈱極洋 ① Ⅲ 髙 ～ ｱｲｳ";
  const std::string cp932 = Utf8ToCp932(utf8);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (Cp932ToUtf8(cp932) != utf8 || Utf8ToCp932(utf8) != cp932) ++mismatches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace torivane
