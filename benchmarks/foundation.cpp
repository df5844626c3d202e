// Log records and base64.

#include "talvo/foundation.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/sem.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "benchmarks/comparison.h"

namespace talvo::bench {
namespace {

// A registered target on a new log file.
class Log {
 public:
  Log() {
    std::filesystem::remove(path_);
    target_.setLogFile("bench.log", underRoot("/").c_str());
    require(wexa::LoggingCore::getInstance()->registerTarget(&target_), "opening the log");
  }
  ~Log() { wexa::LoggingCore::getInstance()->unregisterTarget(&target_); }

  void writeRecord() { logger_.info("Installed payload %s in %d ms", "Example Product", 1234); }
  std::uintmax_t size() const { return std::filesystem::file_size(path_); }
  const std::string& path() const { return path_; }

 private:
  const std::string path_ = underRoot("/bench.log");
  wexa::LogTargetDefault target_{"Benchmark"};
  wexa::Logger logger_{"Benchmark", "12345", "Domain", "Subdomain", "Component"};
};

void logRecord(benchmark::State& state) {
  Log log;
  log.writeRecord();
  const auto recordSize = log.size();
  while (state.KeepRunning()) log.writeRecord();
  require(log.size() == recordSize * (state.iterations() + 1), "writing every record");
}
BENCHMARK(logRecord);

void bareSemopsAndWrite(benchmark::State& state) {
  Log log;
  log.writeRecord();
  const std::string line(log.size(), 'x');
  const int file = ::open(log.path().c_str(), O_WRONLY | O_APPEND);
  const int set = ::semget(IPC_PRIVATE, 2, 0600);
  sembuf take{.sem_num = 1, .sem_op = -1, .sem_flg = SEM_UNDO};
  sembuf give{.sem_num = 1, .sem_op = 1, .sem_flg = SEM_UNDO};
  bool succeeded = ::semctl(set, 1, SETVAL, 1) == 0;
  while (state.KeepRunning()) {
    succeeded = succeeded && ::semop(set, &take, 1) == 0 &&
                ::write(file, line.data(), line.size()) > 0 && ::semop(set, &give, 1) == 0;
  }
  ::semctl(set, 0, IPC_RMID);
  ::close(file);
  require(succeeded, "a bare record");
}
BENCHMARK(bareSemopsAndWrite);

const CMemBlob& mebibyte() {
  static const CMemBlob bytes = [] {
    std::mt19937 random;
    CMemBlob made;
    made.reserve(1 << 20);
    while (made.length() < 1 << 20) made.append(static_cast<unsigned char>(random()));
    return made;
  }();
  return bytes;
}

void encodeBase64(benchmark::State& state) {
  const CMemBlob& bytes = mebibyte();
  while (state.KeepRunning()) benchmark::DoNotOptimize(base64Encode(bytes));
}
BENCHMARK(encodeBase64);

void decodeBase64(benchmark::State& state) {
  const CMemBlob text = base64Encode(mebibyte());
  require(base64Decode(text) == mebibyte(), "decoding");
  while (state.KeepRunning()) benchmark::DoNotOptimize(base64Decode(text));
}
BENCHMARK(decodeBase64);

// The floors write into a buffer that is there already, while the library allocates its result.
void runOpenssl(benchmark::State& state, decltype(EVP_EncodeBlock) function, const CMemBlob& input,
                std::uint32_t length) {
  std::vector<unsigned char> output(2 << 20);
  while (state.KeepRunning()) {
    require(function(output.data(), input.data(), static_cast<int>(length)) > 0, "OpenSSL");
  }
}

void opensslEncodeBlock(benchmark::State& state) {
  runOpenssl(state, EVP_EncodeBlock, mebibyte(), mebibyte().length());
}
BENCHMARK(opensslEncodeBlock);

void opensslDecodeBlock(benchmark::State& state) {
  const CMemBlob text = base64Encode(mebibyte());
  runOpenssl(state, EVP_DecodeBlock, text, text.length() - 1);
}
BENCHMARK(opensslDecodeBlock);

}  // namespace
}  // namespace talvo::bench
