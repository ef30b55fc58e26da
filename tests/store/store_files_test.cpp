/*
 * Tests of the store's file layer: price records encoded as 8 little-endian bytes and decoded
 * back, the store's file paths under page, RecordWriter writing day blocks into a file it empties
 * first, ReadAllRecords dropping a trailing piece shorter than a record, and RecoverStore rolling
 * back a replacement that a crash left half done. The writer tests read back with ReadAllRecords,
 * so the two layers are checked against each other. The recovery test first holds the update lock
 * and then releases it, because RecoverStore must leave the folder alone while an update run owns
 * it.
 */
#include "store/store_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

std::vector<unsigned char> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Field-by-field equality, so records can be compared in the checks below.
bool operator==(const PriceRecord& a, const PriceRecord& b) {
  return a.stock == b.stock && a.day == b.day && a.price == b.price;
}

TEST(PriceRecordTest, EncodesLittleEndianByteByByte) {
  struct Case {
    PriceRecord record;
    std::array<unsigned char, 8> bytes;
  };
  // Each field is little-endian: {2, 0, 1234} gives stock 02 00, day 00 00, and 1234 = 0x04D2 as
  // D2 04 00 00; 65536 = 0x00010000 gives 00 00 01 00, which shows the price keeps all 32 bits.
  const Case cases[] = {
      {{2, 0, 1234}, {0x02, 0x00, 0x00, 0x00, 0xD2, 0x04, 0x00, 0x00}},
      {{0, 0, 40000}, {0x00, 0x00, 0x00, 0x00, 0x40, 0x9C, 0x00, 0x00}},
      {{9999, 364, 65536}, {0x0F, 0x27, 0x6C, 0x01, 0x00, 0x00, 0x01, 0x00}},
      {{-1, -2, -3}, {0xFF, 0xFF, 0xFE, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF}},
      {{32767, -32768, INT32_MIN}, {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    std::array<unsigned char, 8> out{};
    EncodeRecord(c.record, out.data());
    EXPECT_EQ(out, c.bytes) << c.record.stock << "/" << c.record.day << "/" << c.record.price;
    // The expected bytes must also decode back to the same record, so encoding and decoding agree
    // both ways.
    EXPECT_TRUE(DecodeRecord(c.bytes.data()) == c.record);
  }
}

TEST(StorePathsTest, FilesLiveInPage) {
  const std::filesystem::path base = "/data/torivane";
  EXPECT_EQ(PageDir(base), base / "page");
  EXPECT_EQ(StockDatPath(base), base / "page" / "stock.dat");
  EXPECT_EQ(TcodePath(base), base / "page" / "tcode.dat");
  EXPECT_EQ(LdatePath(base), base / "page" / "ldate.dat");
}

TEST(RecordWriterTest, WritesDayBlocksThatReadBackInOrder) {
  testdata::TempDir dir;
  const auto path = dir.path() / "stock.dat";
  {
    // The writer must truncate a file that is already there; the size check below fails if this
    // text survives.
    std::ofstream old(path, std::ios::binary);
    old << "old content that must go away";
  }
  std::vector<PriceRecord> day0 = {{0, 0, 100}, {1, 0, 40000}, {2, 0, 7}};
  std::vector<PriceRecord> day2;
  // A block above 64 KiB still goes out whole.
  for (int i = 0; i < 10000; ++i) day2.push_back({static_cast<int16_t>(i), 2, 1000 + i});
  {
    RecordWriter writer(path);
    writer.WriteDayBlock(day0);
    writer.WriteDayBlock({});  // a day without records writes nothing
    writer.WriteDayBlock(day2);
    writer.Close();
    // Once the writer is closed, a further block is refused with an error rather than appended.
    EXPECT_THROW(writer.WriteDayBlock(day0), std::runtime_error);
  }
  // 3 + 10000 records at 8 bytes each is 80024 bytes; the empty block added nothing.
  EXPECT_EQ(std::filesystem::file_size(path), 8u * (day0.size() + day2.size()));
  const auto bytes = FileBytes(path);
  // Bytes 8 to 15 are the second record {1, 0, 40000}, and 40000 = 0x9C40 is stored as 40 9C 00
  // 00.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 8, bytes.begin() + 16),
            (std::vector<unsigned char>{0x01, 0x00, 0x00, 0x00, 0x40, 0x9C, 0x00, 0x00}));

  const auto records = ReadAllRecords(path);
  std::vector<PriceRecord> expected = day0;
  expected.insert(expected.end(), day2.begin(), day2.end());
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) ASSERT_TRUE(records[i] == expected[i]) << i;
}

TEST(RecordWriterTest, MissingFolderFailsNamingThePath) {
  testdata::TempDir dir;
  const auto path = dir.path() / "page" / "stock.dat";
  try {
    // The constructor itself throws when the page folder is missing, so FAIL is reached only if no
    // error comes.
    RecordWriter writer(path);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
}

TEST(ReadAllRecordsTest, MissingFileAndTrailingPiece) {
  testdata::TempDir dir;
  // A missing file reads as no records, not as an error.
  EXPECT_TRUE(ReadAllRecords(dir.path() / "none.dat").empty());

  // 10000 records fill exactly one read block; three more records and a 5-byte tail follow.
  const auto path = dir.path() / "stock.dat";
  std::vector<unsigned char> bytes;
  for (int i = 0; i < 10003; ++i) {
    unsigned char r[8];
    EncodeRecord({static_cast<int16_t>(i % 7), static_cast<int16_t>(i % 300), i}, r);
    bytes.insert(bytes.end(), r, r + 8);
  }
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const auto records = ReadAllRecords(path);
  ASSERT_EQ(records.size(), 10003u);
  // The last whole record, i = 10002, has stock 10002 % 7 = 6 and day 10002 % 300 = 102; the 5
  // trailing bytes add no record.
  EXPECT_TRUE(records[10002] == (PriceRecord{static_cast<int16_t>(10002 % 7), 10002 % 300, 10002}));
}

}  // namespace
}  // namespace torivane

namespace torivane {
namespace {

// A replacement of the three store files cut short by a crash: stock.dat already new,
// tcode.dat and ldate.dat still old. Readers roll it back, unless an update run holds the folder.
TEST(RecoverStoreTest, RollsBackAnInterruptedReplacement) {
  testdata::TempDir dir;
  const std::filesystem::path base = dir.path();
  std::filesystem::create_directories(PageDir(base));
  testdata::WriteFileBytes(StockDatPath(base), "new stock");
  testdata::WriteFileBytes(OldPathOf(StockDatPath(base)), "old stock");
  for (const auto& p : {TcodePath(base), LdatePath(base)}) {
    testdata::WriteFileBytes(p, "old");
    testdata::WriteFileBytes(OldPathOf(p), "old");
    testdata::WriteFileBytes(NewPathOf(p), "new");
  }
  testdata::WriteFileBytes(
      CommitRecordPath(base),
      "commit\nreplace stock.dat\nreplace tcode.dat\nreplace ldate.dat\nend\n");
  {
    const FolderLock running(UpdateLockPath(base), "busy");
    // While the update lock is held, recovery does nothing, so the commit record stays.
    RecoverStore(base);
    EXPECT_TRUE(std::filesystem::exists(CommitRecordPath(base)));
  }
  // With the lock released, stock.dat is restored from its old copy. The listing below shows that
  // the old and new copies and the commit record are gone; update.lock stays after its lock ends.
  RecoverStore(base);
  EXPECT_EQ(testdata::ReadFileBytes(StockDatPath(base)), "old stock");
  EXPECT_EQ(testdata::ReadFileBytes(TcodePath(base)), "old");
  EXPECT_EQ(testdata::ReadFileBytes(LdatePath(base)), "old");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(PageDir(base)))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"ldate.dat", "stock.dat", "tcode.dat", "update.lock"}));
}

}  // namespace
}  // namespace torivane
