#pragma once
// One thread's own tracing context, for a render shared among threads or
// ranks: its own counters, queue pool, random generator and primary ray, and
// a message stream whose output goes into the string `sink` points at, so
// that the deciding thread can print it in pixel order.

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "geometry/trace_context.h"
#include "render/line_rays.h"
#include "render/render_loop.h"

struct Thread_Context {
    Render_State state;
    Line_Rays rays;  // the directions of the line being traced
    Statistics stats;
    Random random;
    Prioq_Pool pool;
    std::string* sink = nullptr;
    FILE* messages = nullptr;
    Trace_Context ctx;

    // The noise tables are the run's; the random generator starts as the run's.
    Thread_Context(const Scene& scene, const Render_Settings& settings, const Trace_Parts& parts);
    ~Thread_Context();
    Thread_Context(const Thread_Context&) = delete;
    Thread_Context& operator=(const Thread_Context&) = delete;

  private:
    static FILE* open_messages(Thread_Context* self);
    static ssize_t write_sink(void* cookie, const char* data, size_t size);
};
