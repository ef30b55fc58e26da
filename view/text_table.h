// Plain-text tables for the terminal, aligned by the columns each text takes on screen.
#pragma once

#include <string>
#include <vector>

namespace torivane {

// One line per row: the cells separated by two blanks, every column as wide as its widest
// cell in terminal columns (a kanji or kana takes two). Columns whose entry in
// `rightAligned` is true are padded on the left; the last column gets no trailing blanks.
std::vector<std::string> AlignedColumns(const std::vector<std::vector<std::string>>& rows,
                                        const std::vector<bool>& rightAligned = {});

}  // namespace torivane
