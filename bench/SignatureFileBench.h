#ifndef VARNO_BENCH_SIGNATUREFILEBENCH_H_
#define VARNO_BENCH_SIGNATUREFILEBENCH_H_

#include <string>

#include "platform/FileSystem.h"

inline constexpr int kBenchSignatureCount = 1'000'000;

// A signature file of kBenchSignatureCount keys as a long toss leaves it:
// random keys, and one in eleven removed again by the retention cleaning, so
// that it holds free records. The same file every time.
void BuildBenchSignatureFile(FileSystem& files, const std::string& name);

#endif  // VARNO_BENCH_SIGNATUREFILEBENCH_H_
