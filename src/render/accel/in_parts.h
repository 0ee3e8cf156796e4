#pragma once
// A range of work cut into runs done side by side, for the builder.

#include <cstddef>
#include <thread>
#include <vector>

namespace accel_detail {

// Calls part(k, from, to) for the k-th of `parts` runs of [begin, end), side
// by side on threads of their own; part must not throw.
template <class Part>
void in_parts(unsigned parts, size_t begin, size_t end, Part&& part) {
    const size_t count = end - begin;
    auto bounds = [&](unsigned k) { return begin + count * k / parts; };
    std::vector<std::thread> workers;
    for (unsigned k = 1; k < parts; ++k) {
        try {
            workers.emplace_back([&, k] { part(k, bounds(k), bounds(k + 1)); });
        } catch (...) {  // no thread to be had: this one does the run
            part(k, bounds(k), bounds(k + 1));
        }
    }
    part(0u, bounds(0), bounds(1));
    for (std::thread& w : workers) w.join();
}

}  // namespace accel_detail
