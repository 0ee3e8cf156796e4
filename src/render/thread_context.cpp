#include "render/thread_context.h"

#include <cerrno>
#include <system_error>

#include "driver/run.h"

Thread_Context::Thread_Context(Run& run)
    : random(run.random),
      ctx{run.scene, run.options, stats, run.noise, random, pool, console, &state.primary_ray, 0} {
    state.primary_ray.origin = run.scene.view_point.location;
    prioq_init_pool(pool);
    cookie_io_functions_t io{nullptr, &Thread_Context::write_sink, nullptr, nullptr};
    messages = fopencookie(this, "w", io);
    if (messages == nullptr) throw std::system_error(errno, std::generic_category());
    std::setvbuf(messages, nullptr, _IONBF, 0);
    console.out = messages;
    console.err = run.console.err;
}

Thread_Context::~Thread_Context() {
    if (messages != nullptr) std::fclose(messages);
}

ssize_t Thread_Context::write_sink(void* cookie, const char* data, size_t size) {
    auto* c = static_cast<Thread_Context*>(cookie);
    try {
        if (c->sink != nullptr) c->sink->append(data, size);
    } catch (...) {
        return 0;
    }
    return static_cast<ssize_t>(size);
}
