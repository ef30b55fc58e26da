#include "predict/lead_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "base/splitmix64.h"
#include "predict/chance_level.h"
#include "store/store_files.h"

namespace torivane {

namespace {

constexpr int kChanges = kSeriesDays - 1;  // change d: from day d + 1 to day d
constexpr int kPairs = kChanges - 1;       // follower's change d against leader's d + 1
constexpr int kLanes = 8;                  // leaders per vector
constexpr int kLeaderBlock = 2 * kLanes;   // leaders per kernel step
constexpr int kFollowerGroup = 4;          // followers per kernel step
constexpr int kGroupsPerTask = 4;
constexpr double kClip = 4.0;
constexpr int kMaxFactors = 40;
constexpr double kFactorMargin = 1.3;
constexpr int kMinFactorStocks = 100;
constexpr int kFactorBlock = kMaxFactors + 16;  // subspace searched for the factors
constexpr int kFactorIterations = 40;
constexpr int kGroupPeers = 30;      // nearest stocks whose loadings make a stock's group
constexpr double kLateWeight = 0.3;  // weight of the day before's loadings in placing a stock
// A follower is taken less the day before's moves of the largest kAlwaysLagged factors and
// of any further strong one, a factor carrying at least kStrongFactorShare of the adjusted
// moves (at most kLaggedFactors in all).
constexpr int kAlwaysLagged = 1;
constexpr double kStrongFactorShare = 0.03;
constexpr int kLaggedFactors = 8;

typedef float V8 __attribute__((vector_size(32)));

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + mid, v.end());
  return v[mid];
}

// Clips `u` on the days `use` at kClip robust deviations from its median (a few jumps do not
// decide a correlation) and standardises it there (mean 0, deviation 1); other days become 0.
// Returns the number of days used (0 when flat).
int Standardize(const std::vector<double>& u, const std::vector<char>& use, float* out, int count) {
  std::vector<double> vals;
  for (int d = 0; d < count; ++d)
    if (use[d]) vals.push_back(u[d]);
  std::fill(out, out + count, 0.0f);
  if (vals.size() < 3) return 0;
  const double mid = Median(vals);
  std::vector<double> dev;
  dev.reserve(vals.size());
  for (const double v : vals) dev.push_back(std::fabs(v - mid));
  // The median deviation, unless the days are mostly still (a thinly traded stock's stale
  // days shrink it), then half the root mean square.
  double rms = 0;
  for (const double v : dev) rms += v * v;
  rms = std::sqrt(rms / static_cast<double>(dev.size()));
  const double scale = std::max(1.4826 * Median(dev), 0.5 * rms);
  if (!(scale > 0)) return 0;
  const double lo = mid - kClip * scale, hi = mid + kClip * scale;
  double sum = 0, sum2 = 0;
  for (double& v : vals) {
    v = std::clamp(v, lo, hi);
    sum += v;
  }
  const double mean = sum / static_cast<double>(vals.size());
  for (const double v : vals) sum2 += (v - mean) * (v - mean);
  const double sd = std::sqrt(sum2 / static_cast<double>(vals.size()));
  if (!(sd > 0)) return 0;
  for (int d = 0; d < count; ++d)
    if (use[d]) out[d] = static_cast<float>((std::clamp(u[d], lo, hi) - mean) / sd);
  return static_cast<int>(vals.size());
}

// Standardises u on the days `use` (mean 0, deviation 1; other days 0) without clipping:
// for values Standardize has already clipped, whose fit on the factors was taken out.
// Returns the number of days used (0 when flat).
int Rescale(const std::vector<double>& u, const std::vector<char>& use, float* out, int count) {
  double sum = 0, sum2 = 0;
  int days = 0;
  for (int d = 0; d < count; ++d)
    if (use[d]) sum += u[d], ++days;
  std::fill(out, out + count, 0.0f);
  if (days < 3) return 0;
  const double mean = sum / days;
  for (int d = 0; d < count; ++d)
    if (use[d]) sum2 += (u[d] - mean) * (u[d] - mean);
  const double sd = std::sqrt(sum2 / days);
  if (!(sd > 0)) return 0;
  for (int d = 0; d < count; ++d)
    if (use[d]) out[d] = static_cast<float>((u[d] - mean) / sd);
  return days;
}

// Leaders laid out for the kernel: block b of kLeaderBlock leaders holds, for each pair day
// d, the 16 leaders' values side by side.
struct LeaderLanes {
  int leaders = 0;
  int blocks = 0;
  std::vector<float> data;
  const float* Block(int b) const {
    return data.data() + static_cast<size_t>(b) * kPairs * kLeaderBlock;
  }
};

LeaderLanes LayOut(const std::vector<float>& y, int count, const std::vector<uint16_t>* shifts) {
  LeaderLanes lanes;
  lanes.leaders = count;
  lanes.blocks = (count + kLeaderBlock - 1) / kLeaderBlock;
  lanes.data.assign(static_cast<size_t>(lanes.blocks) * kPairs * kLeaderBlock, 0.0f);
  for (int i = 0; i < count; ++i) {
    const float* src = &y[static_cast<size_t>(i) * kPairs];
    float* dst = lanes.data.data() + static_cast<size_t>(i / kLeaderBlock) * kPairs * kLeaderBlock +
                 i % kLeaderBlock;
    const int shift = shifts ? (*shifts)[i] : 0;
    for (int d = 0; d < kPairs; ++d) {
      int s = d + shift;
      if (s >= kPairs) s -= kPairs;
      dst[static_cast<size_t>(d) * kLeaderBlock] = src[s];
    }
  }
  return lanes;
}

// For kFollowerGroup follower rows x (kPairs values each), the largest |sum x y| over all
// leaders but the follower itself, and the leader and sign that give it.
struct GroupBest {
  float best[kFollowerGroup];
  int leader[kFollowerGroup];
  float value[kFollowerGroup];
};

[[gnu::always_inline]] inline void GroupKernel(const LeaderLanes& lanes, const float* x,
                                               const int* self, GroupBest& out) {
  for (int k = 0; k < kFollowerGroup; ++k) out.best[k] = -1, out.leader[k] = -1, out.value[k] = 0;
  for (int b = 0; b < lanes.blocks; ++b) {
    const float* blk = lanes.Block(b);
    V8 acc[kFollowerGroup][2] = {};
    for (int d = 0; d < kPairs; ++d) {
      V8 y0, y1;
      __builtin_memcpy(&y0, blk + d * kLeaderBlock, sizeof y0);
      __builtin_memcpy(&y1, blk + d * kLeaderBlock + kLanes, sizeof y1);
      for (int k = 0; k < kFollowerGroup; ++k) {
        const float xv = x[k * kPairs + d];
        acc[k][0] += xv * y0;
        acc[k][1] += xv * y1;
      }
    }
    for (int k = 0; k < kFollowerGroup; ++k) {
      for (int l = 0; l < kLeaderBlock; ++l) {
        const int leader = b * kLeaderBlock + l;
        if (leader >= lanes.leaders || leader == self[k]) continue;
        const float v = acc[k][l / kLanes][l % kLanes];
        if (std::fabs(v) > out.best[k])
          out.best[k] = std::fabs(v), out.leader[k] = leader, out.value[k] = v;
      }
    }
  }
}

__attribute__((target("avx2"))) void GroupKernelAvx2(const LeaderLanes& lanes, const float* x,
                                                     const int* self, GroupBest& out) {
  GroupKernel(lanes, x, self, out);
}

void GroupKernelPlain(const LeaderLanes& lanes, const float* x, const int* self, GroupBest& out) {
  GroupKernel(lanes, x, self, out);
}

// Both versions do the same single-precision adds and multiplies in the same order (no fused
// multiply-add), so they give the same sums.
void RunGroup(const LeaderLanes& lanes, const float* x, const int* self, GroupBest& out) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    GroupKernelAvx2(lanes, x, self, out);
  } else {
    GroupKernelPlain(lanes, x, self, out);
  }
}

// The eigenvalues (falling) and unit eigenvectors (rows of `vectors`) of the symmetric
// matrix a (size x size, row-major), by cyclic Jacobi rotations.
void SymmetricEigen(std::vector<double> a, int size, std::vector<double>& values,
                    std::vector<double>& vectors) {
  const auto at = [size](int r, int c) { return static_cast<size_t>(r) * size + c; };
  std::vector<double> v(static_cast<size_t>(size) * size, 0.0);
  for (int i = 0; i < size; ++i) v[at(i, i)] = 1;
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0, diag = 0;
    for (int p = 0; p < size; ++p) {
      diag += a[at(p, p)] * a[at(p, p)];
      for (int q = p + 1; q < size; ++q) off += a[at(p, q)] * a[at(p, q)];
    }
    if (off <= 1e-22 * diag) break;
    for (int p = 0; p < size; ++p) {
      for (int q = p + 1; q < size; ++q) {
        const double apq = a[at(p, q)];
        if (std::fabs(apq) <= 1e-300) continue;
        const double theta = (a[at(q, q)] - a[at(p, p)]) / (2 * apq);
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), sn = t * c;
        for (int k = 0; k < size; ++k) {  // columns p and q
          const double akp = a[at(k, p)], akq = a[at(k, q)];
          a[at(k, p)] = c * akp - sn * akq;
          a[at(k, q)] = sn * akp + c * akq;
        }
        for (int k = 0; k < size; ++k) {  // rows p and q
          const double apk = a[at(p, k)], aqk = a[at(q, k)];
          a[at(p, k)] = c * apk - sn * aqk;
          a[at(q, k)] = sn * apk + c * aqk;
        }
        for (int k = 0; k < size; ++k) {  // eigenvectors as rows
          const double vpk = v[at(p, k)], vqk = v[at(q, k)];
          v[at(p, k)] = c * vpk - sn * vqk;
          v[at(q, k)] = sn * vpk + c * vqk;
        }
      }
    }
  }
  std::vector<int> order(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int x, int y) {
    return a[at(x, x)] > a[at(y, y)] || (a[at(x, x)] == a[at(y, y)] && x < y);
  });
  values.resize(static_cast<size_t>(size));
  vectors.resize(static_cast<size_t>(size) * size);
  for (int i = 0; i < size; ++i) {
    values[i] = a[at(order[i], order[i])];
    std::copy_n(&v[at(order[i], 0)], size, &vectors[at(i, 0)]);
  }
}

// The `m` largest eigenvalues (falling) and their unit eigenvectors (rows of `vectors`) of
// the symmetric matrix a (size x size), by subspace iteration from a fixed start and the
// eigenvectors of the matrix projected on the subspace found.
void TopEigen(const std::vector<double>& a, int size, int m, std::vector<double>& values,
              std::vector<double>& vectors) {
  m = std::min(m, size);
  std::vector<double> q(static_cast<size_t>(m) * size), next(q.size());
  SplitMix64 rng(0xFAC7025ULL);
  for (double& v : q) v = rng.Unit() - 0.5;
  // Rows of q made orthonormal (modified Gram-Schmidt).
  auto orthonormal = [&](std::vector<double>& rows) {
    for (int i = 0; i < m; ++i) {
      double* ri = &rows[static_cast<size_t>(i) * size];
      for (int j = 0; j < i; ++j) {
        const double* rj = &rows[static_cast<size_t>(j) * size];
        double dot = 0;
        for (int t = 0; t < size; ++t) dot += ri[t] * rj[t];
        for (int t = 0; t < size; ++t) ri[t] -= dot * rj[t];
      }
      double norm = 0;
      for (int t = 0; t < size; ++t) norm += ri[t] * ri[t];
      norm = std::sqrt(norm);
      for (int t = 0; t < size; ++t) ri[t] = norm > 0 ? ri[t] / norm : 0.0;
    }
  };
  auto multiply = [&](const std::vector<double>& rows, std::vector<double>& out) {
    for (int i = 0; i < m; ++i) {
      const double* ri = &rows[static_cast<size_t>(i) * size];
      double* oi = &out[static_cast<size_t>(i) * size];
      for (int t = 0; t < size; ++t) {
        const double* at = &a[static_cast<size_t>(t) * size];
        double sum = 0;
        for (int u = 0; u < size; ++u) sum += at[u] * ri[u];
        oi[t] = sum;
      }
    }
  };
  orthonormal(q);
  for (int it = 0; it < kFactorIterations; ++it) {
    multiply(q, next);
    orthonormal(next);
    q.swap(next);
  }
  multiply(q, next);
  std::vector<double> h(static_cast<size_t>(m) * m);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      double sum = 0;
      for (int t = 0; t < size; ++t)
        sum += q[static_cast<size_t>(i) * size + t] * next[static_cast<size_t>(j) * size + t];
      h[static_cast<size_t>(i) * m + j] = sum;
    }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < i; ++j)
      h[static_cast<size_t>(i) * m + j] = h[static_cast<size_t>(j) * m + i] =
          0.5 * (h[static_cast<size_t>(i) * m + j] + h[static_cast<size_t>(j) * m + i]);
  std::vector<double> w;
  SymmetricEigen(std::move(h), m, values, w);
  vectors.assign(static_cast<size_t>(m) * size, 0.0);
  for (int k = 0; k < m; ++k)
    for (int i = 0; i < m; ++i) {
      const double c = w[static_cast<size_t>(k) * m + i];
      for (int t = 0; t < size; ++t)
        vectors[static_cast<size_t>(k) * size + t] += c * q[static_cast<size_t>(i) * size + t];
    }
}

// The market's leading factors: the principal components, over the days, of the stocks'
// standardised adjusted changes z (n rows of kChanges), as many as stand clearly above the
// spread that independent noise would give (the largest eigenvalue of noise of variance
// s2 is about s2 (1 + sqrt(days / stocks))^2; s2 is the mean of the eigenvalues left),
// at most kMaxFactors. Each factor is a unit series over the kChanges days.
std::vector<std::vector<double>> LeadingFactors(const std::vector<float>& z, int n,
                                                const RunControl& control) {
  std::vector<std::vector<double>> factors;
  if (n < kMinFactorStocks) return factors;  // too few stocks to tell a factor from noise
  // The days' cross products over the stocks, a row of days at a time.
  std::vector<double> gram(static_cast<size_t>(kChanges) * kChanges, 0.0);
  const bool ok = ParallelFor(
      kChanges, control,
      [&](int t) {
        double* g = &gram[static_cast<size_t>(t) * kChanges];
        for (int i = 0; i < n; ++i) {
          const float* zi = &z[static_cast<size_t>(i) * kChanges];
          const double zt = zi[t];
          if (zt == 0) continue;
          for (int u = t; u < kChanges; ++u) g[u] += zt * zi[u];
        }
      },
      [](int) {});
  if (!ok) return factors;
  double trace = 0;
  for (int t = 0; t < kChanges; ++t) {
    for (int u = t; u < kChanges; ++u) {
      gram[static_cast<size_t>(t) * kChanges + u] /= n;
      gram[static_cast<size_t>(u) * kChanges + t] = gram[static_cast<size_t>(t) * kChanges + u];
    }
    trace += gram[static_cast<size_t>(t) * kChanges + t];
  }
  std::vector<double> values, vectors;
  TopEigen(gram, kChanges, kFactorBlock, values, vectors);
  const double edge = std::pow(1 + std::sqrt(static_cast<double>(kChanges) / n), 2) * kFactorMargin;
  int k = 0;
  for (int it = 0; it < 10; ++it) {
    double top = 0;
    for (int t = 0; t < k; ++t) top += values[t];
    const double s2 = std::max(trace - top, 0.0) / (kChanges - k);
    int next = 0;
    while (next < kMaxFactors && values[next] > s2 * edge) ++next;
    if (next == k) break;
    k = next;
  }
  for (int f = 0; f < k; ++f)
    factors.emplace_back(vectors.begin() + static_cast<ptrdiff_t>(f) * kChanges,
                         vectors.begin() + static_cast<ptrdiff_t>(f + 1) * kChanges);
  return factors;
}

// Cholesky factor (lower half of a, in place) of a + a slight ridge, so that a regressor
// without variance on the days used is left out rather than blowing up. False when a is 0.
bool Cholesky(std::vector<double>& a, int p) {
  const auto A = [&](int i, int j) -> double& { return a[static_cast<size_t>(i) * p + j]; };
  double trace = 0;
  for (int i = 0; i < p; ++i) trace += A(i, i);
  if (!(trace > 0)) return false;
  for (int i = 0; i < p; ++i) A(i, i) += 1e-9 * trace / p;
  for (int j = 0; j < p; ++j) {
    double diag = A(j, j);
    for (int k = 0; k < j; ++k) diag -= A(j, k) * A(j, k);
    if (!(diag > 0)) return false;
    A(j, j) = std::sqrt(diag);
    for (int i = j + 1; i < p; ++i) {
      double v = A(i, j);
      for (int k = 0; k < j; ++k) v -= A(i, k) * A(j, k);
      A(i, j) = v / A(j, j);
    }
  }
  return true;
}

// Solves l l' c = b in place of b, l from Cholesky.
void CholeskySolve(const std::vector<double>& l, int p, std::vector<double>& b) {
  const auto L = [&](int i, int j) { return l[static_cast<size_t>(i) * p + j]; };
  for (int i = 0; i < p; ++i) {
    for (int k = 0; k < i; ++k) b[i] -= L(i, k) * b[k];
    b[i] /= L(i, i);
  }
  for (int i = p; i-- > 0;) {
    for (int k = i + 1; k < p; ++k) b[i] -= L(k, i) * b[k];
    b[i] /= L(i, i);
  }
}

// Regressors over `count` days (p rows), their cross products over all those days and
// the Cholesky factor of those.
struct Regressors {
  int p = 0, count = 0;
  std::vector<double> x;     // p rows of count values
  std::vector<double> gram;  // p x p, lower half
  std::vector<double> chol;  // empty when gram is singular
  Regressors(const std::vector<const double*>& rows, int days)
      : p(static_cast<int>(rows.size())), count(days) {
    x.resize(static_cast<size_t>(p) * days);
    for (int k = 0; k < p; ++k) std::copy_n(rows[k], days, &x[static_cast<size_t>(k) * days]);
    gram.assign(static_cast<size_t>(p) * p, 0.0);
    for (int a = 0; a < p; ++a)
      for (int b = 0; b <= a; ++b) {
        double sum = 0;
        for (int d = 0; d < days; ++d) sum += X(a, d) * X(b, d);
        gram[static_cast<size_t>(a) * p + b] = sum;
      }
    chol = gram;
    if (!Cholesky(chol, p)) chol.clear();
  }
  double X(int k, int d) const { return x[static_cast<size_t>(k) * count + d]; }
};

// out = what is left of u on the days `use` after its least-squares fit on the regressors
// over those days (other days 0).
void Residualise(const float* u, const std::vector<char>& use, const Regressors& reg,
                 std::vector<double>& out) {
  const int p = reg.p, count = reg.count;
  out.assign(static_cast<size_t>(count), 0.0);
  int unused = 0;
  for (int d = 0; d < count; ++d) {
    unused += !use[d];
    if (use[d]) out[d] = u[d];
  }
  if (p == 0) return;
  // Cross products (lower half) over the days used: all days' less the unused ones', or
  // summed afresh when most are unused.
  std::vector<double> a(static_cast<size_t>(p) * p, 0.0), b(static_cast<size_t>(p), 0.0);
  const auto A = [&](int i, int j) -> double& { return a[static_cast<size_t>(i) * p + j]; };
  const bool fromAll = 2 * unused <= count;
  if (fromAll && unused > 0) a = reg.gram;
  for (int d = 0; d < count && unused > 0; ++d) {
    if (static_cast<bool>(use[d]) == fromAll) continue;
    const double sign = fromAll ? -1.0 : 1.0;
    for (int i = 0; i < p; ++i) {
      const double xi = sign * reg.X(i, d);
      for (int j = 0; j <= i; ++j) A(i, j) += xi * reg.X(j, d);
    }
  }
  for (int i = 0; i < p; ++i) {
    const double* xi = &reg.x[static_cast<size_t>(i) * count];
    double sum = 0;
    for (int d = 0; d < count; ++d) sum += xi[d] * out[d];
    b[i] = sum;
  }
  if (unused == 0 && !reg.chol.empty()) {
    CholeskySolve(reg.chol, p, b);
  } else {
    if (!Cholesky(a, p)) return;
    CholeskySolve(a, p, b);
  }
  for (int i = 0; i < p; ++i) {
    const double* xi = &reg.x[static_cast<size_t>(i) * count];
    for (int d = 0; d < count; ++d)
      if (use[d]) out[d] -= b[i] * xi[d];
  }
}

struct Prepared {
  std::vector<float> leaderY;  // per stock kPairs values: standardised change d + 1
  std::vector<float> cleanX;   // per stock kPairs values on clean days, else 0
  std::vector<float> fullX;    // per stock kPairs values on all days with prices
  std::vector<float> flagY;    // thinly traded stocks' leaders: leaderY less the factors
  std::vector<int> cleanDays, fullDays;
  std::vector<double> zeroShare;
  int factors = 0;
};

std::optional<Prepared> Prepare(const std::vector<const int32_t*>& prices,
                                const RunControl& control) {
  const int n = static_cast<int>(prices.size());
  std::vector<std::vector<double>> r(static_cast<size_t>(n), std::vector<double>(kChanges, 0.0));
  std::vector<std::vector<char>> valid(static_cast<size_t>(n), std::vector<char>(kChanges, 0));
  std::vector<std::vector<char>> still(static_cast<size_t>(n), std::vector<char>(kChanges, 0));
  Prepared prep;
  prep.zeroShare.assign(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    int count = 0, zeros = 0;
    for (int d = 0; d < kChanges; ++d) {
      const int32_t a = prices[i][d], b = prices[i][d + 1];
      if (a <= 0 || b <= 0) continue;
      valid[i][d] = 1;
      still[i][d] = a == b;
      r[i][d] = std::log(static_cast<double>(a) / static_cast<double>(b));
      ++count;
      zeros += a == b;
    }
    prep.zeroShare[i] = count ? static_cast<double>(zeros) / count : 0.0;
  }
  // The market's change of each day, then each stock's residual from it.
  std::vector<double> market(kChanges, 0.0);
  for (int d = 0; d < kChanges; ++d) {
    double sum = 0;
    int count = 0;
    for (int i = 0; i < n; ++i)
      if (valid[i][d]) sum += std::clamp(r[i][d], -0.3, 0.3), ++count;
    market[d] = count ? sum / count : 0.0;
  }
  for (int i = 0; i < n; ++i) {
    double sm = 0, sr = 0, smm = 0, smr = 0;
    int count = 0;
    for (int d = 0; d < kChanges; ++d) {
      if (!valid[i][d]) continue;
      sm += market[d], sr += r[i][d], smm += market[d] * market[d], smr += market[d] * r[i][d];
      ++count;
    }
    double beta = 0, alpha = 0;
    if (count > 2) {
      const double var = smm - sm * sm / count;
      beta = var > 0 ? (smr - sm * sr / count) / var : 0.0;
      alpha = (sr - beta * sm) / count;
    }
    for (int d = 0; d < kChanges; ++d)
      if (valid[i][d]) r[i][d] -= alpha + beta * market[d];
  }
  // Each day's residuals divided by their spread that day.
  std::vector<double> spreads(kChanges, 1.0);
  for (int d = 0; d < kChanges; ++d) {
    std::vector<double> abs;
    for (int i = 0; i < n; ++i)
      if (valid[i][d]) abs.push_back(std::fabs(r[i][d]));
    const double spread = Median(std::move(abs));
    if (spread > 0) spreads[d] = spread;
    if (spread > 0)
      for (int i = 0; i < n; ++i)
        if (valid[i][d]) r[i][d] /= spread;
  }

  // The lead is judged on what the day before's moves of the market and of the follower's
  // own co-moving group leave: a stock whose price often lags the close shows the market's
  // and its group's move of the day before, and every stock of that group would look like
  // its leader. Changes are first taken less the market's move of the day before (in the
  // day's units), so that such late stocks do not make a factor of their own; the market's
  // leading factors of what is left stand for the groups.
  std::vector<float> z(static_cast<size_t>(n) * kChanges, 0.0f);
  for (int i = 0; i < n; ++i)
    Standardize(r[i], valid[i], &z[static_cast<size_t>(i) * kChanges], kChanges);
  // The market's change of the day in the day's units, and of the day before in the
  // following day's units (0 for the oldest day).
  std::vector<double> marketUnits(kChanges), marketBefore(kChanges, 0.0);
  for (int d = 0; d < kChanges; ++d) marketUnits[d] = market[d] / spreads[d];
  for (int d = 0; d + 1 < kChanges; ++d) marketBefore[d] = market[d + 1] / spreads[d];
  {
    const Regressors lagReg(std::vector<const double*>{marketBefore.data()}, kChanges);
    const bool okLag = ParallelFor(
        n, control,
        [&](int i) {
          std::vector<double> left;
          float* zi = &z[static_cast<size_t>(i) * kChanges];
          Residualise(zi, valid[i], lagReg, left);
          for (int d = 0; d < kChanges; ++d) zi[d] = static_cast<float>(left[d]);
        },
        [](int) {});
    if (!okLag) return std::nullopt;
  }
  const std::vector<std::vector<double>> factors = LeadingFactors(z, n, control);
  const int K = static_cast<int>(factors.size());
  prep.factors = K;
  // Each stock's loadings on the unit factors of the same day, and the unit direction of
  // those plus kLateWeight times its loadings on the factors of the day before: the
  // direction that places it among its group. A late price shows little of its group's move
  // on the day and much of it the day after, so that its loadings of the day alone are
  // mostly noise and would put it among the wrong stocks; with the day before's, a late
  // stock and a prompt one of a group both point the group's way. The day before's weigh
  // less because a follower's are its leader's group's: at full weight a strong follower
  // would be placed in its leader's group and lose the part of the lead that group shares.
  std::vector<double> loading(static_cast<size_t>(n) * K, 0.0), unit(loading.size(), 0.0);
  for (int i = 0; i < n; ++i) {
    const float* zi = &z[static_cast<size_t>(i) * kChanges];
    double* ui = unit.data() + static_cast<size_t>(i) * K;  // no element to name when K is 0
    double norm = 0;
    for (int k = 0; k < K; ++k) {
      double same = 0, before = 0;
      for (int d = 0; d < kChanges; ++d) same += zi[d] * factors[k][d];
      for (int d = 0; d < kPairs; ++d) before += zi[d] * factors[k][d + 1];
      loading[static_cast<size_t>(i) * K + k] = same;
      ui[k] = same + kLateWeight * before;
      norm += ui[k] * ui[k];
    }
    norm = std::sqrt(norm);
    for (int k = 0; k < K; ++k) ui[k] = norm > 0 ? ui[k] / norm : 0.0;
  }
  // A stock's group direction: the sum of the unit directions of the stock and of its
  // kGroupPeers nearest stocks in loading space. One stock's loadings on some 30 factors
  // over 248 days are noisy; its group's mean is far less so.
  std::vector<double> group(static_cast<size_t>(n) * K, 0.0);
  const int peers = std::min(kGroupPeers, n - 1);
  if (K > 0) {
    const bool okPeers = ParallelFor(
        n, control,
        [&](int i) {
          std::vector<std::pair<double, int>> near;
          near.reserve(static_cast<size_t>(n));
          const double* ui = &unit[static_cast<size_t>(i) * K];
          for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const double* uj = &unit[static_cast<size_t>(j) * K];
            double c = 0;
            for (int k = 0; k < K; ++k) c += ui[k] * uj[k];
            near.emplace_back(-c, j);
          }
          std::partial_sort(near.begin(), near.begin() + peers, near.end());
          double* g = &group[static_cast<size_t>(i) * K];
          for (int k = 0; k < K; ++k) g[k] = ui[k];
          for (int m = 0; m < peers; ++m) {
            const double* uj = &unit[static_cast<size_t>(near[m].second) * K];
            for (int k = 0; k < K; ++k) g[k] += uj[k];
          }
        },
        [](int) {});
    if (!okPeers) return std::nullopt;
  }
  // The largest factor and the strong ones, largest first. What a group's common move of
  // the day before leaves of a late price's lag grows with the group's share of each
  // stock's moves; where a factor carries much of the market's moves (a few strong groups,
  // as in a small market) a follower is taken less that factor's move of the day before as
  // well. Where the groups are many and each carries little, taking out every large factor
  // would cost more power than it saves; the largest alone still takes out what the groups'
  // late moves share (without it, markets of many groups and drifting volatility gave three
  // times the marks without a leader that the test's 5 % gives).
  std::vector<int> strong;
  if (K > 0) {
    double total = 0;
    std::vector<double> share(static_cast<size_t>(K), 0.0);
    for (int i = 0; i < n; ++i) {
      const float* zi = &z[static_cast<size_t>(i) * kChanges];
      for (int d = 0; d < kChanges; ++d) total += static_cast<double>(zi[d]) * zi[d];
      for (int k = 0; k < K; ++k) {
        const double l = loading[static_cast<size_t>(i) * K + k];
        share[k] += l * l;
      }
    }
    for (int k = 0; k < K && static_cast<int>(strong.size()) < kLaggedFactors; ++k)
      if (k < kAlwaysLagged || (total > 0 && share[k] >= kStrongFactorShare * total))
        strong.push_back(k);
  }
  // A leader's series keeps its groups' moves (a leader of another group leads with them);
  // only what is left of the market in the day's units is taken out.
  const Regressors leaderReg(std::vector<const double*>{marketUnits.data()}, kChanges);
  // The thin-trading flag looks at a stock's moves net of every factor: its series over all
  // days with prices less the day before's market and factors, a leader's less its factors
  // of the same day. A stock that only shows another's moves late then still shows that
  // stock's own moves, while a late price's group move is gone from both.
  std::vector<const double*> sameRows, flagRows{market.data() + 1};
  for (const auto& f : factors) sameRows.push_back(f.data()), flagRows.push_back(f.data() + 1);
  const Regressors sameDay(sameRows, kChanges), flagBefore(flagRows, kPairs);
  bool anyThin = false;
  for (int i = 0; i < n; ++i) anyThin = anyThin || prep.zeroShare[i] >= kThinZeroShare;
  if (anyThin) prep.flagY.assign(static_cast<size_t>(n) * kPairs, 0.0f);

  prep.leaderY.assign(static_cast<size_t>(n) * kPairs, 0.0f);
  prep.cleanX.assign(static_cast<size_t>(n) * kPairs, 0.0f);
  prep.fullX.assign(static_cast<size_t>(n) * kPairs, 0.0f);
  prep.cleanDays.assign(static_cast<size_t>(n), 0);
  prep.fullDays.assign(static_cast<size_t>(n), 0);
  const bool ok = ParallelFor(
      n, control,
      [&](int i) {
        std::vector<float> y(kChanges), x(kPairs);
        std::vector<char> use(kChanges);
        std::vector<double> left;
        Residualise(&z[static_cast<size_t>(i) * kChanges], valid[i], leaderReg, left);
        Rescale(left, valid[i], y.data(), kChanges);
        std::copy(y.begin() + 1, y.end(),
                  prep.leaderY.begin() + static_cast<ptrdiff_t>(i) * kPairs);
        if (anyThin) {
          Residualise(&z[static_cast<size_t>(i) * kChanges], valid[i], sameDay, left);
          Rescale(left, valid[i], y.data(), kChanges);
          std::copy(y.begin() + 1, y.end(),
                    prep.flagY.begin() + static_cast<ptrdiff_t>(i) * kPairs);
        }
        // A follower's: less its fit on the day before's market, its group's common move and
        // the strong factors, in the units of its day (a late price carries the day before's move
        // at the day before's spread).
        std::vector<double> groupBefore(kPairs, 0.0);
        for (int k = 0; k < K; ++k) {
          const double g = group[static_cast<size_t>(i) * K + k];
          for (int d = 0; d < kPairs; ++d)
            groupBefore[d] += g * factors[k][d + 1] * spreads[d + 1] / spreads[d];
        }
        std::vector<const double*> rows{marketBefore.data()};
        if (K > 0) rows.push_back(groupBefore.data());
        for (const int k : strong) rows.push_back(factors[k].data() + 1);
        const Regressors dayBefore(rows, kPairs);
        for (int d = 0; d < kPairs; ++d) use[d] = valid[i][d];
        Standardize(r[i], use, x.data(), kPairs);
        if (prep.zeroShare[i] >= kThinZeroShare) {
          Residualise(x.data(), use, flagBefore, left);
          prep.fullDays[i] =
              Rescale(left, use, &prep.fullX[static_cast<size_t>(i) * kPairs], kPairs);
        }
        Residualise(x.data(), use, dayBefore, left);
        // A follower's clean days' series is then taken less its own common move of the same
        // day (its loadings times the factors), itself less its fit on the day before's
        // regressors: what its group explains of its change, no leader can.
        if (K > 0) {
          std::vector<float> common(kPairs, 0.0f);
          for (int k = 0; k < K; ++k) {
            const double l = loading[static_cast<size_t>(i) * K + k];
            for (int d = 0; d < kPairs; ++d) common[d] += static_cast<float>(l * factors[k][d]);
          }
          std::vector<double> commonLeft;
          Residualise(common.data(), use, dayBefore, commonLeft);
          double cx = 0, cc = 0;
          for (int d = 0; d < kPairs; ++d)
            if (use[d]) cx += commonLeft[d] * left[d], cc += commonLeft[d] * commonLeft[d];
          if (cc > 0)
            for (int d = 0; d < kPairs; ++d)
              if (use[d]) left[d] -= cx / cc * commonLeft[d];
        }
        for (int d = 0; d < kPairs; ++d)
          use[d] = valid[i][d] && valid[i][d + 1] && !still[i][d] && !still[i][d + 1];
        prep.cleanDays[i] =
            Rescale(left, use, &prep.cleanX[static_cast<size_t>(i) * kPairs], kPairs);
      },
      [](int) {});
  if (!ok) return std::nullopt;
  return prep;
}

// The best lead of each follower in `rows` (stock indices) from the rows of `x`, as |z|.
// Gives false when cancelled.
bool BestLeads(const LeaderLanes& lanes, const std::vector<float>& x, const std::vector<int>& days,
               const std::vector<int>& rows, const RunControl& control, std::vector<float>& best,
               std::vector<int>* leader, std::vector<float>* value) {
  const int count = static_cast<int>(rows.size());
  const int groups = (count + kFollowerGroup - 1) / kFollowerGroup;
  const int tasks = (groups + kGroupsPerTask - 1) / kGroupsPerTask;
  best.assign(rows.size(), 0.0f);
  if (leader) leader->assign(rows.size(), -1);
  if (value) value->assign(rows.size(), 0.0f);
  return ParallelFor(
      tasks, control,
      [&](int task) {
        std::vector<float> block(static_cast<size_t>(kFollowerGroup) * kPairs);
        for (int g = task * kGroupsPerTask; g < std::min(groups, (task + 1) * kGroupsPerTask);
             ++g) {
          int self[kFollowerGroup];
          std::fill(block.begin(), block.end(), 0.0f);
          for (int k = 0; k < kFollowerGroup; ++k) {
            const int j = g * kFollowerGroup + k;
            self[k] = j < count ? rows[j] : -1;
            if (j < count)
              std::copy_n(&x[static_cast<size_t>(rows[j]) * kPairs], kPairs,
                          block.begin() + static_cast<ptrdiff_t>(k) * kPairs);
          }
          GroupBest out;
          RunGroup(lanes, block.data(), self, out);
          for (int k = 0; k < kFollowerGroup; ++k) {
            const int j = g * kFollowerGroup + k;
            if (j >= count) break;
            const float scale = 1.0f / std::sqrt(static_cast<float>(std::max(days[rows[j]], 1)));
            best[j] = std::max(out.best[k], 0.0f) * scale;
            if (leader) (*leader)[j] = out.leader[k];
            if (value) (*value)[j] = out.value[k] * scale;
          }
        }
      },
      [](int) {});
}

double NormalUpper2(double x) { return std::erfc(x / std::sqrt(2.0)); }  // P(|N(0,1)| > x)

}  // namespace

double MaxNormalLaw::Upper(double m) const {
  if (!(m > 0)) return 1.0;
  const double t = NormalUpper2(m / s);
  if (t >= 1) return 1.0;
  return std::clamp(-std::expm1(k * std::log1p(-t)), 0.0, 1.0);
}

MaxNormalLaw MaxNormalLaw::Fit(std::vector<double> maxima) {
  MaxNormalLaw law;
  if (maxima.empty()) return law;
  std::sort(maxima.begin(), maxima.end());
  auto at = [&](double share) {
    const size_t i = std::min(maxima.size() - 1,
                              static_cast<size_t>(share * static_cast<double>(maxima.size())));
    return maxima[i];
  };
  const double m50 = at(0.5), m99 = at(0.99);
  if (!(m50 > 0)) return law;
  auto kFor = [&](double dev) {
    const double t = NormalUpper2(m50 / dev);
    return t > 0 && t < 1 ? std::log(0.5) / std::log1p(-t) : 1.0;
  };
  // The share of maxima below m99 that the law with deviation s (and K from the median)
  // gives; it falls as s grows, as a wider spread of each value widens the maxima's spread.
  auto below99 = [&](double dev) {
    const double t = NormalUpper2(m99 / dev);
    return std::exp(kFor(dev) * std::log1p(-std::min(t, 1 - 1e-16)));
  };
  double lo = m50 / 40, hi = m50 * 4;
  if (m99 > m50 && below99(lo) > 0.99 && below99(hi) < 0.99) {
    for (int it = 0; it < 100; ++it) {
      const double mid = std::sqrt(lo * hi);
      (below99(mid) > 0.99 ? lo : hi) = mid;
    }
    law.s = std::sqrt(lo * hi);
  }
  law.k = std::max(1.0, kFor(law.s));
  return law;
}

std::vector<double> BenjaminiHochberg(const std::vector<double>& p) {
  const size_t m = p.size();
  std::vector<size_t> order(m);
  for (size_t i = 0; i < m; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] < p[b]; });
  std::vector<double> q(m, 1.0);
  double running = 1.0;
  for (size_t k = m; k-- > 0;) {
    const double v = p[order[k]] * static_cast<double>(m) / static_cast<double>(k + 1);
    running = std::min(running, v);
    q[order[k]] = std::min(running, 1.0);
  }
  return q;
}

int LeadRotations(int tested) {
  if (tested <= 0) return 0;
  return std::clamp((kLeadNullTarget + tested - 1) / tested, 3, 40);
}

std::optional<LeadScan> ScanLeads(const std::vector<const int32_t*>& prices,
                                  const std::vector<bool>& full, uint64_t seed,
                                  const RunControl& control, int rotations) {
  const int n = static_cast<int>(prices.size());
  LeadScan scan;
  scan.rows.resize(static_cast<size_t>(n));
  const std::optional<Prepared> prepared = Prepare(prices, control);
  if (!prepared) return std::nullopt;
  const Prepared& prep = *prepared;
  scan.factors = prep.factors;
  std::vector<int> tested, thin;
  for (int i = 0; i < n; ++i) {
    scan.rows[i].zeroShare = prep.zeroShare[i];
    if (i >= static_cast<int>(full.size()) || !full[i]) continue;
    if (prep.cleanDays[i] >= kLeadMinDays) tested.push_back(i);
    if (prep.zeroShare[i] >= kThinZeroShare && prep.fullDays[i] >= kLeadMinDays) thin.push_back(i);
  }
  scan.tested = static_cast<int>(tested.size());
  if (tested.empty() || n < 2) return scan;
  if (rotations <= 0) rotations = LeadRotations(scan.tested);
  scan.rotations = rotations;

  const LeaderLanes lanes = LayOut(prep.leaderY, n, nullptr);
  std::vector<float> best, value, bestFull, valueFull;
  std::vector<int> leader, leaderFull;
  if (!BestLeads(lanes, prep.cleanX, prep.cleanDays, tested, control, best, &leader, &value))
    return std::nullopt;
  const LeaderLanes flagLanes = thin.empty() ? LeaderLanes{} : LayOut(prep.flagY, n, nullptr);
  if (!BestLeads(flagLanes, prep.fullX, prep.fullDays, thin, control, bestFull, &leaderFull,
                 &valueFull))
    return std::nullopt;
  // A leader's series, less the market's fit, keeps kPairs - 1 of its kPairs dimensions;
  // the real statistic then spreads wider by sqrt(kPairs / (kPairs - 1)) than the rotated
  // leaders' (rotation takes a leader's series out of that room), which this takes back.
  {
    const float c = std::sqrt(static_cast<float>(kPairs - 1) / kPairs);
    for (auto& v : best) v *= c;
    for (auto& v : value) v *= c;
    // The flag's leaders, less their factors, keep kPairs - factors dimensions.
    const float cFlag = std::sqrt(static_cast<float>(kPairs - prep.factors) / kPairs);
    for (auto& v : bestFull) v *= cFlag;
  }

  // The pooled null: every tested stock's best |z| against rotated leaders.
  std::vector<double> pooled;
  pooled.reserve(static_cast<size_t>(rotations) * tested.size());
  std::vector<uint16_t> shifts(static_cast<size_t>(n));
  constexpr uint64_t kChoices = kPairs - 2 * kMinShift + 1;
  for (int r = 0; r < rotations; ++r) {
    SplitMix64 rng = RotationStream(seed ^ 0x1EADULL, r);
    for (int i = 0; i < n; ++i)
      shifts[i] = static_cast<uint16_t>(kMinShift + rng.Next() % kChoices);
    const LeaderLanes rotated = LayOut(prep.leaderY, n, &shifts);
    std::vector<float> nullBest;
    if (!BestLeads(rotated, prep.cleanX, prep.cleanDays, tested, control, nullBest, nullptr,
                   nullptr))
      return std::nullopt;
    pooled.insert(pooled.end(), nullBest.begin(), nullBest.end());
  }
  scan.nullSamples = static_cast<int>(pooled.size());
  const MaxNormalLaw law = MaxNormalLaw::Fit(std::move(pooled));

  std::vector<double> p(tested.size());
  for (size_t j = 0; j < tested.size(); ++j) p[j] = law.Upper(best[j]);
  const std::vector<double> q = BenjaminiHochberg(p);
  double threshold = 0;
  for (size_t j = 0; j < tested.size(); ++j) {
    LeadRow& row = scan.rows[tested[j]];
    row.tested = true;
    row.leader = leader[j];
    row.z = value[j];
    row.p = p[j];
    row.q = q[j];
    row.marked = q[j] <= kLeadFdr;
    if (row.marked) {
      ++scan.marked;
      threshold = std::max(threshold, p[j]);
    }
  }
  if (scan.marked == 0) threshold = kLeadFdr / scan.tested;
  scan.expectedByChance = threshold * scan.tested;
  for (size_t j = 0; j < thin.size(); ++j) {
    LeadRow& row = scan.rows[thin[j]];
    row.thin = !row.marked && law.Upper(bestFull[j]) <= threshold;
    if (row.thin && !row.tested) {
      row.leader = leaderFull[j];
      row.z = valueFull[j];
    }
  }
  return scan;
}

}  // namespace torivane
