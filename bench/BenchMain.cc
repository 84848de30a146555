// The one main of varno_bench; the benchmark files define none of their own.
// `varno_bench --make-signature-file PATH` only writes the signature file that
// CompressBench measures, for bench/compress-vs-copy to time the programs on.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "SignatureFileBench.h"
#include "platform/PosixFileSystem.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-signature-file") == 0) {
    PosixFileSystem files;
    BuildBenchSignatureFile(files, argv[2]);
    std::printf("%s: %d signatures\n", argv[2], kBenchSignatureCount);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
