/*
 * Lays out rows of cells as terminal lines: one pass finds each column's widest DisplayWidth, and
 * a second pads every cell to that width.
 */
#include "view/text_table.h"

#include <algorithm>

#include "base/unicode_text.h"

namespace torivane {

std::vector<std::string> AlignedColumns(const std::vector<std::vector<std::string>>& rows,
                                        const std::vector<bool>& rightAligned) {
  std::vector<int> widths;
  for (const auto& row : rows) {
    // Rows may be ragged; widths grows to the length of the longest row.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      const bool right = c < rightAligned.size() && rightAligned[c];
      // This is never negative, since widths holds the column's maximum; a cell 3 columns wide in
      // a 5-wide column gets 2 blanks.
      const int blanks = widths[c] - DisplayWidth(row[c]);
      if (right) line.append(static_cast<size_t>(blanks), ' ');
      line += row[c];
      if (!right && c + 1 < row.size()) line.append(static_cast<size_t>(blanks), ' ');
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace torivane
