// The input hook places scripted mouse positions where SDL's renderer puts
// real ones, without asking the renderer (which the render thread owns).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

#include "engine/input/input_hook.hpp"

namespace {

TEST(InputHook, MousePositionsLandWhereTheRendererPutsThem) {
    struct Case {
        InputHookWindow window;
        int x, y;
        int logical_x, logical_y;
    };
    const Case cases[] = {
        // The canvas scaled to 0.8.
        {{1024, 576, 1280, 720}, 512, 288, 640, 360},
        {{1024, 576, 1280, 720}, 1023, 575, 1279, 719},
        // Letterboxed: bars of 96 above and below.
        {{1024, 768, 1280, 720}, 0, 96, 0, 0},
        {{1024, 768, 1280, 720}, 256, 240, 320, 180},
        {{1024, 768, 1280, 720}, 10, 10, 13, -108},
        // Pillarboxed: bars of 160 left and right.
        {{1600, 720, 1280, 720}, 160, 0, 0, 0},
        {{1600, 720, 1280, 720}, 800, 360, 640, 360},
        // A logical size in pixels twice the window's units.
        {{1024, 576, 2048, 1152}, 512, 288, 1024, 576},
        // Sizes not known yet: positions pass unchanged.
        {{0, 0, 1280, 720}, 37, 42, 37, 42},
    };
    for (const Case& c : cases) {
        InputHookPoint p = input_hook_window_to_logical(c.window, c.x, c.y);
        EXPECT_EQ(p.x, c.logical_x) << c.window.window_w << "x" << c.window.window_h << " at " << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.logical_y) << c.window.window_w << "x" << c.window.window_h << " at " << c.x << "," << c.y;
    }
}

// Against SDL itself: a window's renderer with the logical size set maps
// every sampled position the same way.
TEST(InputHook, PositionsMatchSdlsOwnMappingForManyWindowShapes) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const int windows[][2] = {{1024, 576}, {1024, 768}, {1600, 720}, {1280, 720}, {1366, 768},
                              {1000, 1000}, {640, 1136}, {2560, 1080}, {333, 517}};
    const int logicals[][2] = {{1280, 720}, {720, 1280}};
    for (const auto& w : windows) {
        SDL_Window* sdl_window = SDL_CreateWindow("hook", 0, 0, w[0], w[1], SDL_WINDOW_HIDDEN);
        ASSERT_NE(sdl_window, nullptr) << SDL_GetError();
        SDL_Renderer* renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        int actual_w = 0, actual_h = 0;
        SDL_GetWindowSize(sdl_window, &actual_w, &actual_h);
        ASSERT_EQ(actual_w, w[0]);
        ASSERT_EQ(actual_h, w[1]);
        for (const auto& l : logicals) {
            ASSERT_EQ(SDL_RenderSetLogicalSize(renderer, l[0], l[1]), 0) << SDL_GetError();
            InputHookWindow window{w[0], w[1], l[0], l[1]};
            for (int x = 0; x < w[0]; x += 37) {
                for (int y = 0; y < w[1]; y += 41) {
                    float lx = 0, ly = 0;
                    SDL_RenderWindowToLogical(renderer, x, y, &lx, &ly);
                    InputHookPoint p = input_hook_window_to_logical(window, x, y);
                    ASSERT_EQ(p.x, std::lround(lx)) << w[0] << "x" << w[1] << " " << l[0] << "x" << l[1] << " at " << x << "," << y;
                    ASSERT_EQ(p.y, std::lround(ly)) << w[0] << "x" << w[1] << " " << l[0] << "x" << l[1] << " at " << x << "," << y;
                }
            }
        }
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(sdl_window);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
