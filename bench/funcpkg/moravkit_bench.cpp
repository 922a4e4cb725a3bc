// SEED-CBC throughput of the exported text encryption (SEED-CBC, padding and
// Base64) against OpenSSL's SEED-CBC through EVP from the legacy provider,
// and CRC throughput. The "ratio" counter is export speed / OpenSSL speed
// measured in the same iteration.
#include "MORAVKIT.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kKeyBase64 = "MDEyMzQ1Njc4OWFiY2RlZg==";  // "0123456789abcdef"
// Raw 16-byte key handed straight to EVP as the 128-bit SEED key. kIv goes unchanged to both
// paths, and EVP reads one 16-byte block of it as the CBC IV.
constexpr const char* kKey = "0123456789abcdef";
constexpr const char* kIv = "ZKM27W9PLVRB514E";

// SEED-CBC from a private library context holding the legacy and default providers.
class OpenSslSeed {
 public:
  // Fetching inside the private context finds SEED-CBC only through the providers loaded here.
  // Without the legacy provider the fetch yields null and usable() reports false.
  OpenSslSeed() {
    ctx_ = OSSL_LIB_CTX_new();
    legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
    default_ = OSSL_PROVIDER_load(ctx_, "default");
    cipher_ = EVP_CIPHER_fetch(ctx_, "SEED-CBC", nullptr);
    // One cipher context serves every encrypt() call and is re-initialised each time.
    evp_ = EVP_CIPHER_CTX_new();
  }
  // Frees in reverse order of creation: the context and the cipher, then the providers, then the
  // library context they were loaded into.
  ~OpenSslSeed() {
    EVP_CIPHER_CTX_free(evp_);
    EVP_CIPHER_free(cipher_);
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    if (default_) OSSL_PROVIDER_unload(default_);
    OSSL_LIB_CTX_free(ctx_);
  }
  bool usable() const { return cipher_ != nullptr; }

  // Re-initialises with the fixed key and IV on each call, so every message starts a fresh CBC
  // chain. EVP pads by default, rounding up to the next whole block: 16 bytes give 32, 256 give
  // 272 and 1500 give 1504. `out` therefore needs plain.size() + 16 bytes.
  int encrypt(const std::string& plain, unsigned char* out) {
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex2(evp_, cipher_, reinterpret_cast<const unsigned char*>(kKey),
                        reinterpret_cast<const unsigned char*>(kIv), nullptr);
    EVP_EncryptUpdate(evp_, out, &n1, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(evp_, out + n1, &n2);
    return n1 + n2;
  }

 private:
  OSSL_LIB_CTX* ctx_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  EVP_CIPHER* cipher_ = nullptr;
  EVP_CIPHER_CTX* evp_ = nullptr;
};

// Throughput counts plaintext bytes, not the longer Base64 output, so the MB/s figure compares
// with the OpenSSL benchmark.
void BM_SeedEncryptBase64(benchmark::State& state) {
  const std::string plain(static_cast<std::size_t>(state.range(0)), 'p');
  char out[MORAVKIT_CIPHER_AREA];
  for (auto _ : state) {
    benchmark::DoNotOptimize(SeedEncryptBase64(plain.c_str(), out, kKeyBase64, kIv));
    // Makes the writes into `out` observable, so the compiler cannot drop the call.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_ZervEncrypt(benchmark::State& state) {
  const std::string plain(static_cast<std::size_t>(state.range(0)), 'p');
  char out[MORAVKIT_CIPHER_AREA];
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZervEncrypt(plain.c_str(), out));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslSeedCbc(benchmark::State& state) {
  // Built before the timed loop, so provider loading and the cipher fetch are not measured.
  OpenSslSeed seed;
  if (!seed.usable()) {
    state.SkipWithError("SEED-CBC not available from the legacy provider");
    return;
  }
  const std::string plain(static_cast<std::size_t>(state.range(0)), 'p');
  std::vector<unsigned char> out(plain.size() + 16);
  for (auto _ : state) {
    benchmark::DoNotOptimize(seed.encrypt(plain, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Both in one loop; the ratio is what the export achieves of OpenSSL's speed.
void BM_SeedExportVsOpenSslRatio(benchmark::State& state) {
  OpenSslSeed seed;
  if (!seed.usable()) {
    state.SkipWithError("SEED-CBC not available from the legacy provider");
    return;
  }
  using Clock = std::chrono::steady_clock;
  const std::string plain(static_cast<std::size_t>(state.range(0)), 'p');
  char out[MORAVKIT_CIPHER_AREA];
  std::vector<unsigned char> raw(plain.size() + 16);
  // 64 calls per side between clock reads keep the clock overhead small next to the work, and both
  // sides share the same iteration.
  constexpr int kRounds = 64;
  Clock::duration exportTime{}, opensslTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(SeedEncryptBase64(plain.c_str(), out, kKeyBase64, kIv));
    const auto t1 = Clock::now();
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(seed.encrypt(plain, raw.data()));
    const auto t2 = Clock::now();
    exportTime += t1 - t0;
    opensslTime += t2 - t1;
  }
  const double e = std::chrono::duration<double>(exportTime).count();
  const double o = std::chrono::duration<double>(opensslTime).count();
  // Plaintext bytes per side: 1000 iterations × 64 rounds × 256 bytes = 16,384,000.
  const double bytes = static_cast<double>(state.iterations()) * kRounds * static_cast<double>(plain.size());
  state.counters["export_MBps"] = e > 0 ? bytes / e / 1e6 : 0;
  state.counters["openssl_MBps"] = o > 0 ? bytes / o / 1e6 : 0;
  // Both sides process the same bytes, so OpenSSL time over export time equals export speed over
  // OpenSSL speed. For example, 0.5 s against 2.0 s gives 0.25, and a value above 1 means the
  // export is faster.
  state.counters["ratio"] = e > 0 ? o / e : 0;
}

void BM_CalcCRC(benchmark::State& state) {
  std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)));
  // Varied but repeatable bytes: i * 31 truncated to a byte, so i = 9 gives 279 - 256 = 23.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31);
  char out[5];
  for (auto _ : state) {
    benchmark::DoNotOptimize(CalcCRC_Smartro(data.data(), static_cast<int>(data.size()), out));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_SeedEncryptBase64)->Arg(16)->Arg(256)->Arg(1500);
BENCHMARK(BM_ZervEncrypt)->Arg(16)->Arg(256)->Arg(1500);
BENCHMARK(BM_OpenSslSeedCbc)->Arg(16)->Arg(256)->Arg(1500);
BENCHMARK(BM_SeedExportVsOpenSslRatio)->Arg(16)->Arg(256)->Arg(1500);
BENCHMARK(BM_CalcCRC)->Arg(64)->Arg(4096)->Arg(65536);

BENCHMARK_MAIN();
