#ifndef VARNO_BENCH_ALLOCATIONCOUNT_H_
#define VARNO_BENCH_ALLOCATIONCOUNT_H_

#include <cstdint>

// Heap allocations of the benchmark process so far, counted by the one
// replaced operator new of varno_bench (in PacketReadBench.cc).
std::uint64_t AllocationCount();

#endif  // VARNO_BENCH_ALLOCATIONCOUNT_H_
