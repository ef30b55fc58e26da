// Record text helpers: taking record lines apart and probing files.
// All text is UTF-8; the separators are ASCII, so byte matching equals character matching.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace torivane {

// Field `index` (from 0) of a record whose fields are joined by ";;".
// A negative index acts as 0; an index past the last field gives empty text.
std::string GetField(std::string_view record, int index);

// The text from field `index` to the end of the record, separators included: the fields
// that a record carries after its own, as one piece. Empty when it has fewer fields.
std::string FieldsFrom(std::string_view record, int index);

// The same for quote lines, whose fields are joined by ",". No quoting, no trimming.
std::string GetCsvField(std::string_view record, int index);

// A number as a record holds it ("1,234.5"): every "," removed, blanks trimmed,
// converted with "." as decimal separator and rounded to single precision.
// Blank or unreadable text gives 0. Accepted: [sign] digits [. digits] or [sign] . digits,
// then an optional exponent (e or E, [sign] digits); no "inf", "nan" or hexadecimal.
// The text goes straight to the nearest float; a value beyond the float range gives 0.
float ParseNumber(std::string_view text);

// Whether the whole text is a plain decimal number: optional sign, digits with an optional
// fraction ("1.", ".5"), optional exponent ("e-3"). No blanks, no separators.
bool IsDecimalText(std::string_view text);

// Whole-text conversion to a signed 32-bit integer: optional leading blanks, optional
// sign, decimal digits, or hexadecimal digits behind "$" or "0x". Anything else
// (empty text, a trailing blank, a decimal point, a value outside 32 bits) gives `fallback`.
// Leading blanks are spaces only. The sign goes before the prefix ("-$10" is -16,
// "-0x10" too); a prefix without digits ("$", "0x") or a second sign gives `fallback`.
// Hexadecimal values must fit the signed range as well ("$FFFFFFFF" gives `fallback`).
int32_t StrToIntDef(std::string_view text, int32_t fallback);

// A count as our own files write it: one to nine decimal digits, nothing else (no sign, no
// blanks); nullopt for any other text.
std::optional<int> ReadCount(std::string_view text);

}  // namespace torivane
