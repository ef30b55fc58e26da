// The data update over a year of 4000 stocks (365 calendar days, about 250 archives):
//   RebuildFromArchives  cache holds the archives only; "inflate_s" is the time to merely
//                        inflate the same archives into memory, measured in the same run
//   RebuildFromFullCache cache holds archives and extracted quote files (as after a run)
//   ColdRunOverLoopback  empty cache, every day fetched from an HTTP server on 127.0.0.1
//   ColdRunOverSlowLink/N  the same through a server that holds every answer back 50 ms (a
//                        round trip over a real link), with N requests in flight at once;
//                        "floor_s" is 365 round trips, the least one request at a time can take
#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "store/store_files.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "tools/market/market_model.h"
#include "tools/market/quote_gen.h"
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
    testdata::MarketParams params;
    params.stocks = 4000;
    archives = testdata::WriteMarketYear(root / "k_data", kRunDate, params).archives;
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
  for (auto _ : state) {
    state.PauseTiming();
    RemoveQuoteFiles(data.path());
    inflate += InflateSeconds(year.archives);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    Update(data.path(), year.fileUrl);
    rebuild += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["inflate_s"] = inflate / n;
  state.counters["rebuild_s"] = rebuild / n;
  state.counters["ratio"] = rebuild / inflate;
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

BENCHMARK(RebuildFromArchives)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(RebuildFromFullCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ColdRunOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ColdRunOverSlowLink)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ColdRunOverSlowLink)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
