// Day-log throughput: CSimpleLog against spdlog writing the same lines with a
// flush per line, and the cost of a suppressed DEBUG line.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>

#include "common/SimpleLog.h"

namespace {

// One directory per process: on the first call mkdtemp fills in the pattern's XXXXXX in place, and
// every later call returns the same path.
std::string TempFolder() {
  static std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tiklo_bench_XXXXXX").string();
    return std::string(::mkdtemp(pattern.data()));
  }();
  return folder;
}

void BM_SimpleLogInfoLine(benchmark::State& state) {
  tiklo::CSimpleLog log;
  log.Start(tiklo::LOG_INFO, TempFolder(), tiklo::kStemAgent, true, true);
  int n = 0;
  // The pre-incremented counter makes each line differ.
  for (auto _ : state) log.Print(tiklo::LOG_INFO, "[OnReceive] RecvData Len[%d] TRID[%s]", ++n, "POS-0001");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimpleLogInfoLine);

void BM_SimpleLogSuppressedDebug(benchmark::State& state) {
  tiklo::CSimpleLog log;
  log.Start(tiklo::LOG_INFO, TempFolder(), tiklo::kStemAgent, true, true);
  int n = 0;
  // DEBUG is below the INFO level given to Start, so this measures only the cost of rejecting the
  // line.
  for (auto _ : state) log.Print(tiklo::LOG_DEBUG, "[OnReceive] RecvData Len[%d] TRID[%s]", ++n, "POS-0001");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimpleLogSuppressedDebug);

void BM_SpdlogInfoLineFlushEach(benchmark::State& state) {
  // The name is registered in the spdlog registry; dropping it at the end matters, because
  // registering a name that already exists throws.
  auto logger = spdlog::basic_logger_mt("bench", TempFolder() + "/spdlog.log");
  logger->set_pattern("[%H:%M:%S.%e][%l] %v");
  // Flushes after every line at info level or higher.
  logger->flush_on(spdlog::level::info);
  int n = 0;
  for (auto _ : state) logger->info("[OnReceive] RecvData Len[{}] TRID[{}]", ++n, "POS-0001");
  state.SetItemsProcessed(state.iterations());
  spdlog::drop("bench");
}
BENCHMARK(BM_SpdlogInfoLineFlushEach);

void BM_SpdlogSuppressedDebug(benchmark::State& state) {
  auto logger = spdlog::basic_logger_mt("bench_dbg", TempFolder() + "/spdlog_dbg.log");
  // Debug lines fall below this level and are discarded before any formatting.
  logger->set_level(spdlog::level::info);
  int n = 0;
  for (auto _ : state) logger->debug("[OnReceive] RecvData Len[{}] TRID[{}]", ++n, "POS-0001");
  state.SetItemsProcessed(state.iterations());
  spdlog::drop("bench_dbg");
}
BENCHMARK(BM_SpdlogSuppressedDebug);

}  // namespace

BENCHMARK_MAIN();
