// Ranks of an mpirun job. Every rank reads the scene; rank 0 runs the
// deciding loop of the one-process render with a source whose lines come
// from every rank (its own threads included), in chunks of consecutive
// lines dealt out round-robin. A supersample the loop asks for and no rank
// made ahead is traced on the spot. Only rank 0 prints, shows and writes.
#include "mpi/distributed.h"

#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "driver/render_sink.h"
#include "driver/run.h"
#include "geometry/trace_context.h"
#include "mpi/chunk_tracer.h"
#include "render/line_sink.h"
#include "render/parallel_render.h"
#include "render/render_loop.h"
#include "render/scene_walk.h"
#include "render/trace.h"

namespace {

enum Tag { TAG_CHUNK = 1, TAG_DONE = 2, TAG_STOP = 3, TAG_ALIVE = 4 };

constexpr auto POLL = std::chrono::microseconds(200);
// Every other rank says it is alive this often; one not heard from for
// LOST_AFTER while the loop waits for its lines is taken as unreachable (a
// cut link does not end a TCP connection by itself).
constexpr auto BEAT = std::chrono::milliseconds(250);
constexpr auto LOST_AFTER = std::chrono::seconds(5);
using Clock = std::chrono::steady_clock;

const char* const RANK_LOST =
    "A rank of the distributed run could not be reached: the run ends with the lines finished so "
    "far\n";

struct Rank {
    int rank = 0;
    int size = 1;
    bool handshake_done = false;
    bool lost = false;  // a rank stopped answering: the job is ended with MPI_Abort
};

// Every rank says once whether it came to the render step; the render is
// shared only when all did.
bool all_ready(Rank& r, bool ready) {
    r.handshake_done = true;
    int mine = ready ? 1 : 0, all = 0;
    if (MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD) != MPI_SUCCESS)
        return false;
    return all == 1;
}

bool shareable(const Scene& scene, const Render_Settings& settings) {
    return settings.width > 0 && !scene_uses_randomness(scene) &&
           settings.end_line > settings.start_line;
}

// Rank 0's side: the chunks as they come, the loop's colours from them.
class Distributed_Source : public Pixel_Source {
  public:
    Distributed_Source(Run& run, Rank& r, const Render_Settings& settings, const Trace_Parts& parts)
        : run_(run),
          parts_(parts),
          rank_(r),
          ranks_(r.size),
          width_(settings.width),
          height_(settings.height),
          first_line_(settings.loop_first_line()),
          own_ctx_(main_context(run.scene, settings, parts, &own_state_.primary_ray)) {
        own_state_.primary_ray.origin = run.scene.view_point.location;
        last_heard_.assign(static_cast<size_t>(ranks_), Clock::now());
        receiver_ = std::thread([this] { receive(); });
        tracer_ =
            std::make_unique<Chunk_Tracer>(run.scene, settings, parts, 0, ranks_, settings.threads,
                                           [this](Traced_Chunk&& c) { arrived(std::move(c)); });
    }

    ~Distributed_Source() override {
        tracer_.reset();
        static const char none = 0;
        for (int r = 1; r < ranks_; r++) {
            // Not waited for: a lost rank never takes it.
            MPI_Request sent;
            if (MPI_Isend(&none, 1, MPI_CHAR, r, TAG_STOP, MPI_COMM_WORLD, &sent) == MPI_SUCCESS)
                MPI_Request_free(&sent);
        }
        receiver_.join();
    }

    Colour trace_pixel(int x, int y) override {
        if (y != plain_y_) {
            plain_line_ = &line_of(y);
            plain_y_ = y;
            next_marked_ = 0;
        }
        Traced_Line& line = *plain_line_;
        const size_t at = static_cast<size_t>(x);
        if (at >= line.colours.size()) throw std::runtime_error("a traced line is short");
        // The loop takes a line's pixels left to right, once each.
        if (at + 1 == line.colours.size()) parts_.stats += line.plain_counts;
        if (next_marked_ < line.marked.size() && line.marked[next_marked_].column == x)
            commit(line.marked[next_marked_++].effects);
        return line.colours[at];
    }

    Colour supersample(int x, int y) override {
        Traced_Line& line = line_of(y);
        for (size_t k = 0; k < line.sample_columns.size(); k++) {
            if (line.sample_columns[k] != x) continue;
            commit(line.samples[k].effects);
            return line.samples[k].colour;
        }
        Colour colour;
        supersample_pixel(colour, static_cast<int16_t>(x), static_cast<int16_t>(y), width_, height_,
                          own_state_, own_ctx_, trace);
        return colour;
    }

  private:
    void commit(const Pixel_Effects& e) {
        parts_.stats += e.counts;
        if (!e.messages.empty())
            std::fwrite(e.messages.data(), 1, e.messages.size(), parts_.messages);
        if (e.error.kind != Carried_Error::NONE) e.error.rethrow();
    }

    Traced_Line& line_of(int y) {
        const int i = y - first_line_;
        const int c = i / CHUNK_LINES;
        auto held = chunks_.find(c);
        if (held == chunks_.end()) {
            held = chunks_.emplace(c, wait_for(c)).first;
            // The loop looks back one line at most.
            chunks_.erase(chunks_.begin(), chunks_.lower_bound(c - 1));
        }
        Traced_Chunk& chunk = held->second;
        const size_t k = static_cast<size_t>(i - c * CHUNK_LINES);
        if (k >= chunk.lines.size()) throw std::runtime_error("a traced chunk is short");
        return chunk.lines[k];
    }

    Traced_Chunk wait_for(int c) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            auto it = inbox_.find(c);
            if (it != inbox_.end()) {
                Traced_Chunk chunk = std::move(it->second);
                inbox_.erase(it);
                return chunk;
            }
            const int owner = c % ranks_;
            if (!lost_ && owner != 0 &&
                Clock::now() - last_heard_[static_cast<size_t>(owner)] > LOST_AFTER)
                lost_ = true;
            if (lost_) {
                rank_.lost = true;
                throw Fatal_Error(Fatal_Kind::CLOSE_DOWN, RANK_LOST);
            }
            arrived_cv_.wait_for(lock, std::chrono::milliseconds(20));
            if (run_.interrupt.signal != 0) {
                lock.unlock();
                stop_if_interrupted(run_);
                lock.lock();
            }
        }
    }

    void arrived(Traced_Chunk&& chunk) {
        std::lock_guard<std::mutex> lock(mutex_);
        inbox_[chunk.index] = std::move(chunk);
        arrived_cv_.notify_all();
    }

    // Takes every message until each other rank has said it is done.
    void receive() {
        int done = 0;
        while (done < ranks_ - 1) {
            if (lost_now()) return;
            int flag = 0;
            MPI_Status status;
            if (MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status) !=
                MPI_SUCCESS)
                break;
            if (!flag) {
                std::this_thread::sleep_for(POLL);
                continue;
            }
            int size = 0;
            MPI_Get_count(&status, MPI_CHAR, &size);
            std::vector<char> bytes(static_cast<size_t>(size));
            if (MPI_Recv(bytes.data(), size, MPI_CHAR, status.MPI_SOURCE, status.MPI_TAG,
                         MPI_COMM_WORLD, MPI_STATUS_IGNORE) != MPI_SUCCESS)
                break;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                last_heard_[static_cast<size_t>(status.MPI_SOURCE)] = Clock::now();
            }
            if (status.MPI_TAG == TAG_DONE) {
                done++;
            } else if (status.MPI_TAG == TAG_CHUNK) {
                // Decoded here, beside the loop rather than on its thread.
                Traced_Chunk chunk;
                try {
                    chunk = decode_chunk(bytes);
                } catch (const std::exception&) {
                    break;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                inbox_[chunk.index] = std::move(chunk);
                arrived_cv_.notify_all();
            }
        }
        if (done < ranks_ - 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            lost_ = true;
            arrived_cv_.notify_all();
        }
    }

    bool lost_now() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lost_;
    }

    Run& run_;  // for its interrupt flag
    const Trace_Parts& parts_;
    Rank& rank_;
    const int ranks_;
    const int16_t width_;
    const int16_t height_;
    const int first_line_;
    Render_State own_state_;
    Trace_Context own_ctx_;
    std::map<int, Traced_Chunk> chunks_;  // the loop's, read without the lock
    int plain_y_ = INT_MIN;  // the line whose plain pixels the loop takes (the first may be -1)
    Traced_Line* plain_line_ = nullptr;
    size_t next_marked_ = 0;  // its next marked pixel

    std::mutex mutex_;
    std::condition_variable arrived_cv_;
    std::map<int, Traced_Chunk> inbox_;
    bool lost_ = false;
    std::vector<Clock::time_point> last_heard_;  // by rank
    std::thread receiver_;
    std::unique_ptr<Chunk_Tracer> tracer_;
};

void render_rank_0(Run& run, Rank& r, const Render_Settings& settings, Line_Sink& sink) {
    const Trace_Parts parts = trace_parts(run);
    if (!all_ready(r, true) || !shareable(run.scene, settings)) {
        render(run.scene, settings, parts, sink);
        return;
    }
    Distributed_Source source(run, r, settings, parts);
    Render_State state;
    render(run.scene, settings, parts.stats, state, source, sink);
}

// The other ranks: trace their chunks and send them until rank 0 says stop.
void render_other_rank(Run& run, Rank& r, const Render_Settings& settings) {
    if (!all_ready(r, true) || !shareable(run.scene, settings)) return;
    const Trace_Parts parts = trace_parts(run);
    {
        Chunk_Tracer tracer(run.scene, settings, parts, r.rank, r.size, settings.threads,
                            [](Traced_Chunk&& c) {
                                std::vector<char> bytes = encode_chunk(c);
                                MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_CHAR, 0,
                                         TAG_CHUNK, MPI_COMM_WORLD);
                            });
        char none = 0;
        MPI_Request stop;
        MPI_Irecv(&none, 1, MPI_CHAR, 0, TAG_STOP, MPI_COMM_WORLD, &stop);
        auto beat = Clock::now();
        for (int flag = 0; !flag;) {
            if (MPI_Test(&stop, &flag, MPI_STATUS_IGNORE) != MPI_SUCCESS) break;
            if (flag) break;
            if (Clock::now() - beat >= BEAT) {
                beat = Clock::now();
                static const char alive = 0;
                MPI_Send(&alive, 1, MPI_CHAR, 0, TAG_ALIVE, MPI_COMM_WORLD);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    char none = 0;
    MPI_Send(&none, 1, MPI_CHAR, 0, TAG_DONE, MPI_COMM_WORLD);
}

// A private folder for the scene's "Token.data" and "Symbols.data".
std::string make_scratch_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trace-rank-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return {};
    return std::string(name.data()) + "/";
}

}  // namespace

bool launched_as_ranks() {
    const char* size = std::getenv("OMPI_COMM_WORLD_SIZE");
    return size != nullptr && std::atoi(size) > 1;
}

int distributed_main(int argc, char** argv) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided);
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    Rank r;
    MPI_Comm_rank(MPI_COMM_WORLD, &r.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &r.size);

    int status = 0;
    const bool sharing = provided >= MPI_THREAD_MULTIPLE;
    if (r.rank == 0) {
        // Without threads in MPI the other ranks stand aside: rank 0 renders alone.
        Run run;
        if (sharing)
            run.renderer = [&r](Run& run_, const Render_Settings& settings, Line_Sink& sink) {
                render_rank_0(run_, r, settings, sink);
            };
        status = run_program(argc, argv, run);
        if (sharing && !r.handshake_done) all_ready(r, false);
        if (r.lost) {
            // Finalizing would wait for the lost rank.
            std::fflush(nullptr);
            MPI_Abort(MPI_COMM_WORLD, status != 0 ? status : 1);
        }
    } else if (sharing) {
        // Nothing of this rank reaches the terminal or the shared folder:
        // no picture, display or prompt, its own scratch folder.
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            std::fflush(stdout);
            dup2(null_fd, STDOUT_FILENO);
            close(null_fd);
        }
        std::vector<std::string> words(argv, argv + argc);
        for (const char* off : {"-d", "-p", "-f", "-t", "-n", "-x"}) words.emplace_back(off);
        std::vector<char*> args;
        for (std::string& w : words) args.push_back(w.data());
        args.push_back(nullptr);

        const std::string scratch = make_scratch_dir();
        if (!scratch.empty()) {
            Run run;
            std::FILE* quiet = std::fopen("/dev/null", "w");
            if (quiet) run.console.err = quiet;
            run.scratch_dir = scratch;
            run.renderer = [&r](Run& run_, const Render_Settings& settings, Line_Sink&) {
                render_other_rank(run_, r, settings);
            };
            run_program(static_cast<int>(words.size()), args.data(), run);
            if (quiet) std::fclose(quiet);
            std::error_code ignored;
            std::filesystem::remove_all(scratch, ignored);
        }
        if (!r.handshake_done) all_ready(r, false);
    }
    MPI_Finalize();
    return status;
}
