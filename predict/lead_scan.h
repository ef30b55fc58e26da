// Lead test of the market scan: is a stock led by another, once the whole market has been
// searched? One test per scanned stock, the false discovery rate held at kLeadFdr over all of
// them (a mark covers both windows of the scan).
//
// Daily changes: log price changes of the gap-filled series, change d from day d + 1 to day
// d (d = 0..248). The market's change of a day is the mean change of the stocks with prices
// on both days; each stock's changes are regressed on it and the residuals divided by the
// day's spread of residuals (median absolute residual over the stocks), which takes out the
// market's moves and its calm and stormy spells. Each stock's values are then clipped at 4
// deviations and standardised.
//
// Co-moving groups: a stock whose price is often that of a trade before the close shows
// part of the day's move a day late: the market's, and its co-moving group's, so that every
// stock of its group would look like its leader. The adjusted series are first taken less
// the market's change of the day before (in the day's units), so that such late stocks make
// no factor of their own; the leading factors of what is left (principal components over
// the days, as many as stand clearly above what independent noise would give, at most 40)
// stand for the groups. A stock's group is its 30 nearest stocks in the space of its
// loadings on the factors of the same day plus 0.3 times those on the factors of the day
// before (a late stock shows its group's move mostly the day after, and its loadings of
// the day alone would place it at random); the group's direction (the mean of their unit
// directions, far less noisy than one stock's) times the factors is the group's common
// move. A follower's series is taken less its fit on the day before's market change, its
// group's common move, the largest factor and any strong one (carrying at least 3 % of the
// adjusted moves, at most eight in all: the few strong groups of a small market, where a late
// price carries more of its group's move over than the group's common move takes out), fitted over
// its days with prices, and, on its clean days, also less its own common move of the same day: what
// its group explains of its change, no leader can. A leader's series keeps its groups' moves (only
// what is left of the market in the day's units is taken out): a leader of another group leads with
// its group's move too, while a leader in the follower's own group loses that part, as it cannot be
// told from a late price. Both are standardised again. The leader keeps kPairs - 1 of its
// dimensions, which widens the real statistic, not the rotated one, by sqrt(kPairs / (kPairs - 1));
// the real statistic is scaled back by that. A lead through the whole market (a stock that takes
// the market's move a day late) is gone with the market's move and cannot be seen.
//
// Statistic: a stock f and a candidate leader L give z = sum over days d of x_f(d) y_L(d + 1)
// / sqrt(n_f): f's change on a day against L's change the day before. y_L is L's
// standardised series. x_f uses only f's clean days: f's price changed on d and also on
// d + 1, so that its change on d holds news of day d alone (a stale price followed by a
// catch-up would carry the day before into it and make any stock that moved on that day
// look like a leader). n_f is the number of clean days; a stock with fewer than
// kLeadMinDays is not tested. A stock's lead statistic is the largest |z| over all other
// stocks, and its leader the stock that gives it; the sign of that z is the lead's
// direction (below 0: the stock moves against its leader's change of the day before).
//
// Null: each candidate series is rotated by its own random shift (as the chance level
// rotates, RotationStream), which keeps its own pattern but breaks any lead, and the
// largest |z| of every tested stock under every rotation goes into one pooled sample. The
// maxima are fitted with the law of the largest of K normal values of deviation s, with s
// and K set so that the law meets the sample's median and 99th percentile; a p-value is the
// chance of that law to reach the stock's statistic. This reaches far finer p-values than
// any count of rotations could, and the pooled sample follows the market's own tails.
//
// Marks: Benjamini-Hochberg over the tested stocks at kLeadFdr; q is the adjusted p-value.
// A stock whose share of days without a price change is at least kThinZeroShare is
// "thinly traded"; when such a stock is not marked (or has too few clean days to be tested)
// but its statistic over all its days (stale ones included; its series less the day before's
// market and factors, each leader's less its factors of the same day) would have passed the
// marks' threshold, it is flagged as looking led through its stale prices alone, with the
// leader that statistic found.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/run_control.h"

namespace torivane {

inline constexpr double kLeadFdr = 0.05;
inline constexpr double kThinZeroShare = 0.2;
inline constexpr int kLeadMinDays = 60;
inline constexpr int kLeadNullTarget = 12000;  // pooled null maxima the rotations aim at

struct LeadRow {
  bool tested = false;
  int leader = -1;       // stock index of the strongest lead found (tested or flagged)
  double z = 0;          // its statistic, signed (below 0: the stock moves against its leader)
  double p = 1;          // market-wide p-value of the stock's lead statistic
  double q = 1;          // Benjamini-Hochberg adjusted p-value
  bool marked = false;   // q <= kLeadFdr
  bool thin = false;     // not marked, but looks led through stale prices
  double zeroShare = 0;  // share of its days without a price change
};

struct LeadScan {
  std::vector<LeadRow> rows;  // one per stock of the store
  int tested = 0;
  int marked = 0;
  // Marks expected by chance alone: the tested stocks times the largest p-value marked (or
  // times kLeadFdr / tested when none is marked, the first mark's threshold).
  double expectedByChance = 0;
  int rotations = 0;
  int nullSamples = 0;
  int factors = 0;  // the market's leading factors the test controlled for
};

// Rotations that give about kLeadNullTarget pooled maxima for `tested` stocks (3 to 40).
int LeadRotations(int tested);

// Tests every stock i with full[i] (prices[i]: 250 gap-filled prices, day 0 newest) against
// all other stocks as leaders. rotations <= 0 means LeadRotations. Runs on all cores; polls
// control.Cancelled() and gives nullopt when cancelled.
std::optional<LeadScan> ScanLeads(const std::vector<const int32_t*>& prices,
                                  const std::vector<bool>& full, uint64_t seed,
                                  const RunControl& control, int rotations = 0);

// Benjamini-Hochberg adjusted p-values, in the order given.
std::vector<double> BenjaminiHochberg(const std::vector<double>& p);

// The law of the largest |value| of K independent normal values of deviation s, fitted to a
// sample of maxima by its median and 99th percentile.
struct MaxNormalLaw {
  double s = 1;
  double k = 1;
  // Chance that such a largest value reaches m.
  double Upper(double m) const;
  static MaxNormalLaw Fit(std::vector<double> maxima);
};

}  // namespace torivane
