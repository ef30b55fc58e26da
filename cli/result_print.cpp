#include "cli/result_print.h"

#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "predict/chance_file.h"
#include "predict/result_file.h"
#include "view/chance_texts.h"

namespace torivane::cli {

namespace {

void PrintRows(std::ostream& out, const std::vector<RankingRowTexts>& rows) {
  for (const RankingRowTexts& row : rows)
    out << row.name << '\t' << row.window20 << '\t' << row.window100 << '\n';
}

}  // namespace

int PrintResults(const Context& ctx, const ResultTexts& texts) {
  std::ostream& out = *ctx.out;
  for (const auto* label : {&texts.pickedCaption, &texts.group20Caption, &texts.group100Caption})
    if (*label) out << **label << '\n';
  if (texts.rankingsSet) {
    out << '\n';
    PrintRows(out, texts.ranking20);
    out << '\n';
    PrintRows(out, texts.ranking100);
    // The chance figures, only when they belong to this result.
    if (!texts.error) {
      if (const std::optional<ChanceFile> chance = ReadMatchingChanceFile(ctx.baseDir)) {
        out << '\n';
        for (const std::string& line : ChanceCliLines(*chance)) out << line << '\n';
      }
    }
  }
  out.flush();
  if (texts.error) {
    *ctx.err << "torivane-cli: 結果ファイル " << ResultFilePath(ctx.baseDir).string()
             << " が不完全です: " << *texts.error << "\n";
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace torivane::cli
