// compress of a signature file of one million keys, in-process: wall-clock
// seconds per run and the peak resident memory of the process, beside the
// floor it is measured against: copying the same file and forcing the copy
// to the disk (copy_force_seconds; ratio_to_copy = seconds_per_run over it,
// the aim is at most 2).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "SignatureFileBench.h"
#include "compress/Compress.h"
#include "foundation/FileIo.h"
#include "keyedfile/KeyedFile.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"

namespace {

double FileMegabytes(FileSystem& files, const std::string& name) {
  FileHandle handle = kNoFile;
  std::int64_t size = 0;
  if (files.OpenFile(name, OpenMode::Read, handle).ok()) {
    files.FileSize(handle, size);
    files.CloseFile(handle);
  }
  return static_cast<double>(size) / (1024.0 * 1024.0);
}

void CopyFile(FileSystem& files, const std::string& from, const std::string& to) {
  FileHandle source = kNoFile;
  FileHandle destination = kNoFile;
  files.OpenFile(from, OpenMode::Read, source);
  files.CreateFile(to, destination);
  CopyFileContents(files, source, destination);
  files.CloseFile(source);
  files.CloseFile(destination);
}

// The floor: a copy of the file forced to the disk, in seconds.
double CopyAndForce(FileSystem& files, const std::string& from, const std::string& to) {
  auto begin = std::chrono::steady_clock::now();
  CopyFile(files, from, to);
  files.ForceWrittenFiles();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  files.DeleteFile(to);
  return seconds;
}

// The scratch directory with the input file, built once for all repetitions.
struct BenchDirectory {
  PosixFileSystem files;
  std::string directory;
  bool ready = false;

  BenchDirectory() {
    directory = "/tmp/varno-compress-bench-" + std::to_string(std::random_device{}()) + "/";
    if (!files.MakeDirectory(directory.substr(0, directory.size() - 1)).ok()) return;
    BuildBenchSignatureFile(files, directory + "pristine.sig");
    ready = true;
  }
  ~BenchDirectory() {
    for (const char* name : {kSignatureFileName, kNewSignatureFileName,
                             kBackupSignatureFileName, "pristine.sig", "copy.sig"}) {
      files.DeleteFile(directory + name);
    }
    // The directory itself is left to the temp cleaner; FileSystem has no rmdir.
  }
};

void BM_CompressMillionKeys(benchmark::State& state) {
  static BenchDirectory bench;
  if (!bench.ready) {
    state.SkipWithError("cannot make the scratch directory");
    return;
  }
  FileSystem& files = bench.files;
  std::string start;
  files.CurrentDirectory(start);
  files.ChangeDirectory(bench.directory);  // compress works in the current directory
  SystemClock clock;
  DiscardingConsole console;
  ManualUserBreak userBreak;
  const std::vector<std::string> arguments{"B"};
  state.counters["rss_before_MiB"] = PeakResidentMegabytes();
  double seconds = 0;
  double copySeconds = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    copySeconds += CopyAndForce(files, "pristine.sig", "copy.sig");
    CopyFile(files, "pristine.sig", kSignatureFileName);
    files.ForceWrittenFiles();  // the compress run forces its own writes only
    state.ResumeTiming();
    auto begin = std::chrono::steady_clock::now();
    int code = RunCompress(Platform{files, clock, console, userBreak}, arguments);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ++runs;
    if (code != 0) state.SkipWithError(("compress ended with " + std::to_string(code)).c_str());
  }
  state.counters["seconds_per_run"] = seconds / (runs > 0 ? runs : 1);
  state.counters["copy_force_seconds"] = copySeconds / (runs > 0 ? runs : 1);
  state.counters["ratio_to_copy"] = copySeconds > 0 ? seconds / copySeconds : 0;
  state.counters["peak_rss_MiB"] = PeakResidentMegabytes();
  state.counters["keys"] = kBenchSignatureCount;
  state.counters["old_MiB"] = FileMegabytes(files, "pristine.sig");
  state.counters["new_MiB"] = FileMegabytes(files, kSignatureFileName);
  files.ChangeDirectory(start);
}

BENCHMARK(BM_CompressMillionKeys)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace
