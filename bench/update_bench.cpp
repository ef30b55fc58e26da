// The data update over a year of 4000 stocks (365 calendar days, about 250 archives):
//   RebuildFromArchives  cache holds the archives only; "inflate_s" is the time to merely
//                        inflate the same archives into memory on one thread, measured in
//                        the same run. The update unpacks the next days on threads of its own
//                        while it reads a day, so "cpu_ratio" (the CPU time of both) stands
//                        beside the wall-clock "ratio"
//   RebuildFromFullCache cache holds archives and extracted quote files (as after a run)
//   ColdRunOverLoopback  empty cache, every day fetched from an HTTP server on 127.0.0.1
//   UnlistedCodesDay     a store of 4000 stocks and one more day whose quote file is 32 MiB
//                        of lines whose codes are not listed: the cost of a day follows its
//                        size, not the length of the stock list
//   ColdRunOverSlowLink/N  the same through a server that holds every answer back 50 ms (a
//                        round trip over a real link), with N requests in flight at once;
//                        "floor_s" is 365 round trips, the least one request at a time can take
//   ReadQuoteLines       the fields of a day's 4000 quote lines read (ReadQuoteLine), the part
//                        of an update from the cache that is neither unpacking nor writing
#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "market/market_model.h"
#include "market/quote_gen.h"
#include "store/store_files.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "update/quote_archive.h"
#include "update/update_run.h"

namespace {

namespace fs = std::filesystem;
using namespace torivane;

constexpr std::chrono::year_month_day kRunDate{std::chrono::year(2024), std::chrono::month(6),
                                               std::chrono::day(3)};

struct Year {
  testdata::TempDir dir{"torivane-update-bench"};
  fs::path root = dir.path() / "www";
  std::string fileUrl = "file://" + (root / "k_data").string() + "/";
  std::vector<fs::path> archives;

  Year() {
    market::MarketParams params;
    params.stocks = 4000;
    archives = market::WriteMarketYear(root / "k_data", kRunDate, params).archives;
  }
};

Year& TheYear() {
  static Year year;
  return year;
}

UpdateOutcome Update(const fs::path& base, const std::string& url,
                     const FetchSettings& settings = FetchSettings{}) {
  QuoteClient client(settings);
  return RunUpdate(base, url, kRunDate, client, RunControl{});
}

// Inflates every entry of every archive into memory and drops it.
double InflateSeconds(const std::vector<fs::path>& archives) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<char> buffer(1 << 16);
  for (const fs::path& file : archives) {
    int error = 0;
    zip_t* za = zip_open(file.string().c_str(), ZIP_RDONLY, &error);
    if (!za) throw std::runtime_error("cannot open " + file.string());
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
      zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
      while (zip_fread(zf, buffer.data(), buffer.size()) > 0) {
      }
      zip_fclose(zf);
    }
    zip_discard(za);
    benchmark::DoNotOptimize(buffer.data());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The CPU time this process has used: beside the wall-clock figures, which other programs
// on a busy machine inflate, a figure of this run's own work.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void RemoveQuoteFiles(const fs::path& base) {
  std::vector<fs::path> csv;
  for (const auto& e : fs::directory_iterator(PageDir(base)))
    if (e.path().extension() == ".csv") csv.push_back(e.path());
  for (const fs::path& p : csv) fs::remove(p);
}

void RebuildFromArchives(benchmark::State& state) {
  Year& year = TheYear();
  testdata::TempDir data("torivane-update-bench-data");
  Update(data.path(), year.fileUrl);  // fills the cache
  double inflate = 0;
  double rebuild = 0;
  double inflateCpu = 0;
  double rebuildCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveQuoteFiles(data.path());
    const double cpuBefore = CpuSeconds();
    inflate += InflateSeconds(year.archives);
    inflateCpu += CpuSeconds() - cpuBefore;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    Update(data.path(), year.fileUrl);
    rebuildCpu += CpuSeconds() - cpuStart;
    rebuild += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["inflate_s"] = inflate / n;
  state.counters["rebuild_s"] = rebuild / n;
  state.counters["ratio"] = rebuild / inflate;
  state.counters["inflate_cpu_s"] = inflateCpu / n;
  state.counters["rebuild_cpu_s"] = rebuildCpu / n;
  state.counters["cpu_ratio"] = rebuildCpu / inflateCpu;
  state.counters["days"] = static_cast<double>(year.archives.size());
}

void RebuildFromFullCache(benchmark::State& state) {
  Year& year = TheYear();
  testdata::TempDir data("torivane-update-bench-data");
  Update(data.path(), year.fileUrl);
  for (auto _ : state) Update(data.path(), year.fileUrl);
  state.counters["stock.dat_MB"] =
      static_cast<double>(fs::file_size(StockDatPath(data.path()))) / 1e6;
}

void ColdRunOverLoopback(benchmark::State& state) {
  Year& year = TheYear();
  testdata::HttpServer server(year.root);
  for (auto _ : state) {
    state.PauseTiming();
    auto data = std::make_unique<testdata::TempDir>("torivane-update-bench-data");
    server.ClearRequests();
    state.ResumeTiming();
    Update(data->path(), server.Url() + "k_data/");
    state.PauseTiming();
    state.counters["requests"] = static_cast<double>(server.Requests().size());
    data.reset();
    state.ResumeTiming();
  }
}

void UnlistedCodesDay(benchmark::State& state) {
  testdata::TempDir dir("torivane-update-bench-unlisted");
  const fs::path root = dir.path() / "k_data";
  std::string listed;
  for (int i = 0; i < 4000; ++i)
    listed += "d," + std::to_string(10000 + i) + ",11,n,1,1,1,100,1\r\n";
  const std::chrono::year_month_day newest = kRunDate;
  const std::chrono::year_month_day older{std::chrono::sys_days(kRunDate) - std::chrono::days(1)};
  market::WriteZip(root / market::ArchiveRelativePath(newest),
                   {{market::QuoteStem(newest) + ".csv", listed}});
  std::string unlisted;
  const size_t cap = static_cast<size_t>(kMaxQuoteFileBytes) - 64;
  for (int code = 50000; unlisted.size() < cap - 64; ++code)
    unlisted += "d," + std::to_string(code) + ",11,n,1,1,1,100,1\r\n";
  market::WriteZip(root / market::ArchiveRelativePath(older),
                   {{market::QuoteStem(older) + ".csv", unlisted}});
  const std::string url = "file://" + root.string() + "/";
  const fs::path data = dir.path() / "data";
  Update(data, url);  // fills the cache
  for (auto _ : state) Update(data, url);
  state.counters["quote_MiB"] = static_cast<double>(unlisted.size()) / (1 << 20);
}

constexpr std::chrono::milliseconds kRoundTrip{50};

void ColdRunOverSlowLink(benchmark::State& state) {
  Year& year = TheYear();
  testdata::HttpServer server(year.root);
  server.SetDelay(kRoundTrip, kRoundTrip);
  FetchSettings settings;
  settings.connections = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto data = std::make_unique<testdata::TempDir>("torivane-update-bench-data");
    server.ClearRequests();
    state.ResumeTiming();
    const UpdateOutcome outcome = Update(data->path(), server.Url() + "k_data/", settings);
    state.PauseTiming();
    if (outcome.result != UpdateResult::kDone) state.SkipWithError(outcome.message.c_str());
    state.counters["requests"] = static_cast<double>(server.Requests().size());
    state.counters["in_flight"] = static_cast<double>(server.MaxInFlight());
    data.reset();
    state.ResumeTiming();
  }
  state.counters["floor_s"] =
      kUpdateCalendarDays * std::chrono::duration<double>(kRoundTrip).count();
}

void ReadQuoteLines(benchmark::State& state) {
  std::vector<std::string> lines;
  for (int i = 0; i < 4000; ++i) {
    lines.push_back("2024/06/03," + std::to_string(1300 + i) + ",11,銘柄" + std::to_string(i) +
                    ",382,384,374," + std::to_string(375 + i) + ",896300");
  }
  int64_t sum = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      const QuoteLine quote = ReadQuoteLine(line);
      sum += quote.code + quote.price;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}

BENCHMARK(RebuildFromArchives)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(RebuildFromFullCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ColdRunOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(UnlistedCodesDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ColdRunOverSlowLink)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ColdRunOverSlowLink)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ReadQuoteLines)->Unit(benchmark::kMicrosecond);

}  // namespace
