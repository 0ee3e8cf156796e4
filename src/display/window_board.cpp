#include "display/window_board.h"

#ifdef TRACE_HAVE_SDL2

#include <algorithm>
#include <cstdlib>

#include "display/frame_buffer.h"
#include "display/sdl_library.h"

namespace {

constexpr uint32_t PRESENT_INTERVAL_MS = 15;
constexpr uint32_t MAP_WAIT_MS = 2000;

// The largest size of the picture's shape that fits the screen: the picture
// itself when it fits, otherwise scaled down by one factor on both axes.
void fit(int width, int height, int screen_width, int screen_height, int& shown_width,
         int& shown_height) {
    shown_width = width;
    shown_height = height;
    if (screen_width <= 0 || screen_height <= 0 ||
        (width <= screen_width && height <= screen_height))
        return;
    const int64_t w = width, h = height;
    if (w * screen_height >= h * screen_width) {
        shown_width = screen_width;
        shown_height = static_cast<int>(std::max<int64_t>(1, h * screen_width / w));
    } else {
        shown_height = screen_height;
        shown_width = static_cast<int>(std::max<int64_t>(1, w * screen_height / h));
    }
}

// Window position i shows the picture position under its centre,
// (i + 1/2) * picture / shown; the others are not shown.
std::vector<int> shown_at(int picture, int shown) {
    std::vector<int> of(static_cast<size_t>(picture), -1);
    for (int i = 0; i < shown; ++i)
        of[static_cast<size_t>((2 * static_cast<int64_t>(i) + 1) * picture /
                               (2 * static_cast<int64_t>(shown)))] = i;
    return of;
}

}  // namespace

struct Window_Board::Sdl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

Window_Board::Window_Board(int width, int height)
    : width_(std::clamp(width, 1, 32767)), height_(std::clamp(height, 1, 32767)) {}

Window_Board::~Window_Board() { close(); }

bool Window_Board::is_open() const { return sdl_ != nullptr; }

int Window_Board::set_videomode(int mode, int) {
    if (mode != -1) {
        close();
        return 1;
    }
    if (sdl_) return 1;
    lib_ = sdl_library();
    if (!lib_) return 0;
    // Only a real window will do: without a window system the board cannot
    // be started (the library would otherwise fall back to drawing nowhere).
    // SDL_VIDEODRIVER in the environment still wins.
    lib_->SetHintWithPriority(SDL_HINT_VIDEODRIVER,
                              std::getenv("WAYLAND_DISPLAY") ? "x11,wayland" : "x11",
                              SDL_HINT_DEFAULT);
    if (lib_->InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    SDL_Rect screen{0, 0, 0, 0};
    if (lib_->GetDisplayUsableBounds(0, &screen) != 0) lib_->GetDisplayBounds(0, &screen);
    fit(width_, height_, screen.w, screen.h, shown_width_, shown_height_);

    auto sdl = std::make_unique<Sdl>();
    sdl->window = lib_->CreateWindow("trace", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     shown_width_, shown_height_, 0);
    if (sdl->window) sdl->renderer = lib_->CreateRenderer(sdl->window, -1, 0);
    if (!sdl->renderer && sdl->window)
        sdl->renderer = lib_->CreateRenderer(sdl->window, -1, SDL_RENDERER_SOFTWARE);
    if (sdl->renderer)
        sdl->texture =
            lib_->CreateTexture(sdl->renderer, SDL_PIXELFORMAT_ARGB8888,
                                SDL_TEXTUREACCESS_STREAMING, shown_width_, shown_height_);
    if (!sdl->texture) {
        if (sdl->renderer) lib_->DestroyRenderer(sdl->renderer);
        if (sdl->window) lib_->DestroyWindow(sdl->window);
        lib_->QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    column_of_ = shown_at(width_, shown_width_);
    row_of_ = shown_at(height_, shown_height_);
    pixels_.assign(static_cast<size_t>(shown_width_) * static_cast<size_t>(shown_height_),
                   0xFF000000u);
    dirty_top_ = 0;
    dirty_bottom_ = shown_height_ - 1;
    sdl_ = std::move(sdl);
    // What is drawn before the window is on the screen is lost: wait (a
    // little) until it shows.
    const uint32_t start = lib_->GetTicks();
    for (bool shown = false; !shown && lib_->GetTicks() - start < MAP_WAIT_MS;) {
        SDL_Event event;
        while (lib_->PollEvent(&event))
            if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                                  event.window.event == SDL_WINDOWEVENT_SHOWN))
                shown = true;
        if (!shown) lib_->Delay(5);
    }
    present();
    return 1;
}

void Window_Board::configure(int, int) {}
void Window_Board::drawing_setup(int, int, int, int, int32_t) {}

void Window_Board::host_to_board(const uint8_t* host, uint32_t board_bit_address, int count, int) {
    uint32_t byte = board_bit_address / 8u;
    for (int i = 0; i + 3 <= count; i += 3, byte += 4) {
        if (byte % 4u != 0) continue;
        const uint32_t at = byte / 4u;
        place(static_cast<int>(at % BOARD_LINE_PIXELS), static_cast<int>(at / BOARD_LINE_PIXELS),
              host + i);
    }
}

void Window_Board::put_pixel(int16_t x, int16_t y, const uint8_t* host, uint32_t) {
    place(x, y, host);
}

void Window_Board::place(int x, int y, const uint8_t* gbr) {
    if (!sdl_ || x < 0 || x >= width_ || y < 0 || y >= height_) return;
    const int column = column_of_[static_cast<size_t>(x)], row = row_of_[static_cast<size_t>(y)];
    if (column >= 0 && row >= 0) {
        pixels_[static_cast<size_t>(row) * static_cast<size_t>(shown_width_) +
                static_cast<size_t>(column)] =
            0xFF000000u | (uint32_t{gbr[1]} << 16) | (uint32_t{gbr[0]} << 8) | gbr[2];
        dirty_top_ = std::min(dirty_top_, row);
        dirty_bottom_ = std::max(dirty_bottom_, row);
    }
    // Showing every pixel would cost more than tracing it.
    if (lib_->GetTicks() - last_present_ >= PRESENT_INTERVAL_MS) present();
}

void Window_Board::show_all() {
    if (!sdl_) return;
    // Twice, so that a frame the window system was still taking when the
    // last lines came is drawn again with them.
    present();
    lib_->Delay(20);
    dirty_top_ = 0;
    dirty_bottom_ = shown_height_ - 1;
    present();
}

void Window_Board::present() {
    if (!sdl_) return;
    if (dirty_top_ <= dirty_bottom_) {
        SDL_Rect rows{0, dirty_top_, shown_width_, dirty_bottom_ - dirty_top_ + 1};
        lib_->UpdateTexture(sdl_->texture, &rows,
                            pixels_.data() + static_cast<size_t>(dirty_top_) * shown_width_,
                            shown_width_ * 4);
    }
    lib_->RenderClear(sdl_->renderer);
    lib_->RenderCopy(sdl_->renderer, sdl_->texture, nullptr, nullptr);
    lib_->RenderPresent(sdl_->renderer);
    SDL_Event event;
    while (lib_->PollEvent(&event)) {
    }
    last_present_ = lib_->GetTicks();
    dirty_top_ = shown_height_;
    dirty_bottom_ = -1;
}

void Window_Board::window_position(int& x, int& y) const {
    x = y = 0;
    if (sdl_) lib_->GetWindowPosition(sdl_->window, &x, &y);
}

void Window_Board::window_size(int& width, int& height) const {
    width = shown_width_;
    height = shown_height_;
}

void Window_Board::close() {
    if (!sdl_) return;
    lib_->DestroyTexture(sdl_->texture);
    lib_->DestroyRenderer(sdl_->renderer);
    lib_->DestroyWindow(sdl_->window);
    lib_->QuitSubSystem(SDL_INIT_VIDEO);
    if (lib_->WasInit(SDL_INIT_EVERYTHING) == 0)
        lib_->Quit();  // lets the library give back what it holds
    sdl_.reset();
}

#endif
