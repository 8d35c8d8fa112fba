#pragma once
// Counts the heap allocations of the thread that reads it: malloc, calloc and realloc of the
// whole program (C++ new, the C libraries and all) go through the counters below on their way to
// the C library's allocator. Include it in exactly one source file of a benchmark program; its
// frames read AllocCount() before and after the work they measure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}

namespace bench_alloc {
// Per thread: the game's frame runs on the main thread, and workers (downloads, the software
// renderer's threads) are not its allocations.
inline thread_local uint64_t t_count = 0;
inline thread_local uint64_t t_bytes = 0;
}  // namespace bench_alloc

extern "C" {
void* malloc(size_t size) noexcept {
    ++bench_alloc::t_count;
    bench_alloc::t_bytes += size;
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    ++bench_alloc::t_count;
    bench_alloc::t_bytes += count * size;
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept {
    ++bench_alloc::t_count;
    bench_alloc::t_bytes += size;
    return __libc_realloc(p, size);
}
void free(void* p) noexcept {
    __libc_free(p);
}
}

// Allocations and bytes asked for by this thread so far.
inline uint64_t AllocCount() {
    return bench_alloc::t_count;
}
inline uint64_t AllocBytes() {
    return bench_alloc::t_bytes;
}
