#pragma once
// Traces chunks of consecutive lines ahead of the deciding loop, on a
// rank's own threads, with a tracing context for every thread.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "mpi/chunk_wire.h"
#include "render/render_loop.h"

// Lines of one chunk; the supersamples made ahead see the chunk's own lines only.
inline constexpr int CHUNK_LINES = 8;

class Chunk_Tracer {
  public:
    using Deliver = std::function<void(Traced_Chunk&&)>;

    // Starts `threads` threads that trace the chunks rank, rank + ranks,
    // rank + 2 ranks, ... of the picture and hand each to deliver (from
    // their own thread).
    Chunk_Tracer(const Scene& scene, const Render_Settings& settings, const Trace_Parts& parts,
                 int rank, int ranks, int threads, Deliver deliver);
    ~Chunk_Tracer();  // stops (between lines) and joins the threads
    Chunk_Tracer(const Chunk_Tracer&) = delete;
    Chunk_Tracer& operator=(const Chunk_Tracer&) = delete;

    void stop();

  private:
    struct Context;
    void work();
    Traced_Chunk trace_chunk(Context& c, int chunk);

    const Scene& scene_;
    const Render_Settings& settings_;
    const Trace_Parts& parts_;
    const int rank_;
    const int ranks_;
    const int first_line_;  // the loop's first line
    const int lines_;       // lines the loop traces
    Deliver deliver_;
    std::atomic<int> next_{0};  // next of this rank's chunks, counted 0, 1, 2...
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Chunks of a loop over `lines` lines.
inline int chunk_count(int lines) { return (lines + CHUNK_LINES - 1) / CHUNK_LINES; }
