/*
 * Table tests for the record helpers. GetField splits at double semicolons and GetCsvField at each
 * comma, with no quoting. ParseNumber turns text into a float and returns 0 for anything it
 * rejects. StrToIntDef reads decimal or hexadecimal int32 text and returns the given default when
 * it fails. Each failing case prints its input.
 */
#include "base/record.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;

// One case for both field tests: the record, the field index asked for, and the field expected.
struct FieldCase {
  const char* record;
  int index;
  const char* expected;
};

TEST(GetField, CutsFieldsAtDoubleSemicolons) {
  // A negative index, even INT_MIN, gives field 0, and an index past the last field gives an empty
  // string. Separators are matched from the left, so in "a;;;b" the first two semicolons end field
  // 0 and the third belongs to field 1.
  const FieldCase cases[] = {
      {"1301;;極洋", 0, "1301"},
      {"1301;;極洋", 1, "極洋"},
      {"1301;;極洋", 2, ""},
      {"1301;;極洋", -1, "1301"},
      {"1301;;極洋", INT_MIN, "1301"},
      {"whole", 0, "whole"},
      {"whole", 1, ""},
      {"", 0, ""},
      {"", 3, ""},
      {"a;;b;;", 2, ""},  // a closing separator makes one more, empty, field
      {"a;;b;;", 3, ""},
      {"a;;;;c", 1, ""},
      {"a;;;;c", 2, "c"},
      {";;b", 0, ""},
      {";;b", 1, "b"},
      {"a;;;b", 1, ";b"},  // the third semicolon starts the next field
      {"a;;;b;;c", 2, "c"},
      {"a;b;;c", 0, "a;b"},
      {" a ;; b ", 0, " a "},  // blanks stay
      {" a ;; b ", 1, " b "},
      {"\"x;;y\";;z", 1, "y\""},  // no quoting
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetField(c.record, c.index), c.expected) << '"' << c.record << "\" " << c.index;
  }
}

TEST(GetCsvField, CutsFieldsAtCommas) {
  // A comma inside quotes still splits, so "\"a,b\",c" gives three fields; -5 falls back to field
  // 0, as in GetField.
  const FieldCase cases[] = {
      {"x,1301,11,極洋,a,b,c,250", 1, "1301"},
      {"x,1301,11,極洋,a,b,c,250", 3, "極洋"},
      {"x,1301,11,極洋,a,b,c,250", 7, "250"},
      {"x,1301,11,極洋,a,b,c,250", 8, ""},
      {"a,,c", 1, ""},
      {"a,,c", 2, "c"},
      {",b", 0, ""},
      {"a,", 1, ""},
      {"\"a,b\",c", 0, "\"a"},  // a comma inside quotes still separates
      {"\"a,b\",c", 1, "b\""},
      {" a , b", 1, " b"},
      {"a;;b", 0, "a;;b"},
      {"a,b", -5, "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetCsvField(c.record, c.index), c.expected) << '"' << c.record << "\" " << c.index;
  }
}

TEST(ParseNumber, ReadsWholeNumbersOnly) {
  // ParseNumber trims only ASCII blanks and drops every comma, then takes the whole rest as one
  // decimal number. Trailing text, hex, inf, nan or a value beyond the float range all give 0.
  const struct {
    const char* text;
    float expected;
  } cases[] = {
      {"", 0.0f},
      {"   ", 0.0f},
      {"\t\r\n", 0.0f},
      {"65", 65.0f},
      {"  65\t", 65.0f},
      {"12.345", 12.345f},
      {"69.3877563476563", 69.3877563476563f},
      {"1,234.5", 1234.5f},
      {"1,234,567", 1234567.0f},
      {"1.2,5", 1.25f},  // every comma goes, also one between decimals
      {",5", 5.0f},
      {"-3.5", -3.5f},
      {"+7", 7.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1e2", 100.0f},
      {"2.5E-1", 0.25f},
      {"1e+2", 100.0f},
      {"abc", 0.0f},
      {"12abc", 0.0f},
      {"-", 0.0f},
      {"+", 0.0f},
      {".", 0.0f},
      {"1e", 0.0f},
      {"1 2", 0.0f},
      {"--1", 0.0f},
      {"0x10", 0.0f},
      {"inf", 0.0f},
      {"nan", 0.0f},
      {"1e39", 0.0f},  // beyond the float range
      {"\xE3\x80\x80"
       "5",
       0.0f},        // an ideographic space is not trimmed
      {"５", 0.0f},  // full-width digits are no number
  };
  for (const auto& c : cases) {
    // Exact comparison works because the compiler also rounds each literal to its nearest float.
    EXPECT_EQ(ParseNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseNumber, RoundsTheTextStraightToTheNearestFloat) {
  EXPECT_EQ(ParseNumber("0.1"), 0.1f);
  // Widened to double, 0.1f differs from 0.1, so the result is a float and not a double.
  EXPECT_NE(static_cast<double>(ParseNumber("0.1")), 0.1);
  // Just above the midpoint between 1 and the next float. Through a double this
  // would land on the midpoint itself and then tie to even (1.0).
  EXPECT_EQ(ParseNumber("1.000000059604644775390625000001"), std::nextafter(1.0f, 2.0f));
  // EXPECT_EQ cannot tell -0 from 0, so the sign bit is checked on its own.
  EXPECT_TRUE(std::signbit(ParseNumber("-0")));
}

TEST(StrToIntDef, TakesWholeDecimalOrHexadecimalText) {
  // Accepted text is leading spaces (not tabs), one optional sign, then decimal digits or hex
  // after "$" or "0x". Trailing text, or a value outside int32, gives the default: "$80000000" is
  // above INT32_MAX, while "-$80000000" is exactly INT32_MIN.
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"1301", 1301},
      {"  1301", 1301},
      {"-25", -25},
      {"+25", 25},
      {"007", 7},
      {"000000000", 0},
      {"999999999", 999999999},
      {"1000000000", 1000000000},
      {"$1F", 31},
      {"$ff", 255},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},
      {"-0x10", -16},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"-$80000000", INT32_MIN},
      // everything below gives the default
      {"2147483648", -1},
      {"-2147483649", -1},
      {"$80000000", -1},
      {"$FFFFFFFF", -1},
      {"99999999999999999999999", -1},
      {"", -1},
      {" ", -1},
      {"1301 ", -1},
      {"250.5", -1},
      {"1,000", -1},
      {"-", -1},
      {"+", -1},
      {"$", -1},
      {"0x", -1},
      {"-0x", -1},
      {"$-5", -1},
      {"--5", -1},
      {"+-5", -1},
      {"0x0x5", -1},
      {"$$5", -1},
      {"\t5", -1},
      {"5x", -1},
      {"１２", -1},
      {"x10", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToIntDef(c.text, -1), c.expected) << '"' << c.text << '"';
  }
  // A default other than -1 shows that it is passed through, and that a parsed 0 is not taken for
  // a failure.
  EXPECT_EQ(StrToIntDef("0", 42), 0);
  EXPECT_EQ(StrToIntDef("x", 42), 42);
}

}  // namespace
}  // namespace torivane
