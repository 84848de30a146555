// The one main of varno_bench; the benchmark files define none of their own.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
