#include "display/window_board.h"

#ifdef TRACE_HAVE_SDL2

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
constexpr int MAX_WINDOW_LINES = 1024;
constexpr uint32_t PRESENT_INTERVAL_MS = 15;
}  // namespace

struct Window_Board::Sdl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint32_t> pixels;  // the visible part, as ARGB
};

Window_Board::Window_Board(int width, int height)
    : frame_(std::clamp(height, 1, MAX_WINDOW_LINES)),
      width_(std::clamp(width, 1, BOARD_LINE_PIXELS)),
      height_(std::clamp(height, 1, MAX_WINDOW_LINES)) {}

Window_Board::~Window_Board() { close(); }

bool Window_Board::is_open() const { return sdl_ != nullptr; }

int Window_Board::set_videomode(int mode, int) {
    if (mode != -1) {
        close();
        return 1;
    }
    if (sdl_) return 1;
    // Only a real window will do: without a window system the board cannot
    // be started (the library would otherwise fall back to drawing nowhere).
    // SDL_VIDEODRIVER in the environment still wins.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, std::getenv("WAYLAND_DISPLAY") ? "x11,wayland" : "x11",
                            SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    auto sdl = std::make_unique<Sdl>();
    sdl->window = SDL_CreateWindow("trace", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width_, height_, 0);
    if (sdl->window) sdl->renderer = SDL_CreateRenderer(sdl->window, -1, 0);
    if (!sdl->renderer && sdl->window) sdl->renderer = SDL_CreateRenderer(sdl->window, -1, SDL_RENDERER_SOFTWARE);
    if (sdl->renderer)
        sdl->texture = SDL_CreateTexture(sdl->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         width_, height_);
    if (!sdl->texture) {
        if (sdl->renderer) SDL_DestroyRenderer(sdl->renderer);
        if (sdl->window) SDL_DestroyWindow(sdl->window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    sdl->pixels.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0xFF000000u);
    sdl_ = std::move(sdl);
    present();
    return 1;
}

void Window_Board::configure(int, int) {}
void Window_Board::drawing_setup(int, int, int, int, int32_t) {}

void Window_Board::host_to_board(const uint8_t* host, uint32_t board_bit_address, int count, int) {
    frame_.write(board_bit_address, host, count);
    dirty_ = true;
    // Showing every pixel would cost more than tracing it.
    if (sdl_ && SDL_GetTicks() - last_present_ >= PRESENT_INTERVAL_MS) present();
}

void Window_Board::present() {
    if (!sdl_) return;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            Board_Pixel p = frame_.pixel(x, y);
            sdl_->pixels[static_cast<size_t>(y) * width_ + x] =
                0xFF000000u | (uint32_t{p.red} << 16) | (uint32_t{p.green} << 8) | p.blue;
        }
    SDL_UpdateTexture(sdl_->texture, nullptr, sdl_->pixels.data(), width_ * 4);
    SDL_RenderClear(sdl_->renderer);
    SDL_RenderCopy(sdl_->renderer, sdl_->texture, nullptr, nullptr);
    SDL_RenderPresent(sdl_->renderer);
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    last_present_ = SDL_GetTicks();
    dirty_ = false;
}

void Window_Board::window_position(int& x, int& y) const {
    x = y = 0;
    if (sdl_) SDL_GetWindowPosition(sdl_->window, &x, &y);
}

void Window_Board::close() {
    if (!sdl_) return;
    SDL_DestroyTexture(sdl_->texture);
    SDL_DestroyRenderer(sdl_->renderer);
    SDL_DestroyWindow(sdl_->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();  // lets the library give back what it holds
    sdl_.reset();
}

#endif
