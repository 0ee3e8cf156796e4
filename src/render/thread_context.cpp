/*
 * Builds a tracing context whose message stream is a stdio cookie: each write is appended to the
 * string sink points at, or dropped when sink is null.
 */
#include "render/thread_context.h"

#include <cerrno>
#include <system_error>

#include "scene/scene.h"

Thread_Context::Thread_Context(const Scene& scene, const Render_Settings& settings,
                               const Trace_Parts& parts)
    : random(parts.random),
      messages(open_messages(this)),
      ctx{scene, stats, parts.noise, random, pool, messages, settings.quality, &state.primary_ray,
          0} {
    state.primary_ray.origin = scene.view_point.location;
    prioq_init_pool(pool);
}

Thread_Context::~Thread_Context() {
    if (messages != nullptr) std::fclose(messages);
}

FILE* Thread_Context::open_messages(Thread_Context* self) {
    cookie_io_functions_t io{nullptr, &Thread_Context::write_sink, nullptr, nullptr};
    FILE* stream = fopencookie(self, "w", io);
    if (stream == nullptr) throw std::system_error(errno, std::generic_category());
    // Unbuffered, so text goes to the sink set at the time of printing and none is held back until
    // sink points elsewhere.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

ssize_t Thread_Context::write_sink(void* cookie, const char* data, size_t size) {
    auto* c = static_cast<Thread_Context*>(cookie);
    try {
        if (c->sink != nullptr) c->sink->append(data, size);
    } catch (...) {
        // No exception may pass through the C library; 0 tells stdio that the write failed.
        return 0;
    }
    return static_cast<ssize_t>(size);
}
