/* The render side's ceiling: a bare SDL2 program that makes the engine's own
 * per-sprite calls (colour, alpha and blend mode set on the texture, then one
 * SDL_RenderCopyExF) for N copies of one S x S PNG, and counts the frames it
 * presents in a window after a warm-up. No simulation, no draw records.
 *
 *   sdl_ceiling N S moving|static WARMUP_S WINDOW_S PNG
 *
 * Prints "presented_fps <value>" on standard output. */
#include <SDL.h>
#include <malloc.h>
#include <stb/stb_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc < 7) {
        fprintf(stderr, "usage: %s N S moving|static WARMUP_S WINDOW_S PNG\n", argv[0]);
        return 2;
    }
    /* The engine's allocator setting (keep_freed_memory_for_reuse): without
     * it the renderer's per-frame buffers fault their pages in every frame,
     * and the ceiling would measure that instead of the draw calls. */
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    int n = atoi(argv[1]);
    int size = atoi(argv[2]);
    int moving = strcmp(argv[3], "moving") == 0;
    double warmup = atof(argv[4]);
    double window_s = atof(argv[5]);

    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(argv[6], &w, &h, &channels, 4);
    if (!pixels) {
        fprintf(stderr, "can't load %s\n", argv[6]);
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("ceiling", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 720, 0);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    SDL_UpdateTexture(texture, NULL, pixels, w * 4);
    stbi_image_free(pixels);

    float* xs = malloc(sizeof(float) * (size_t)n);
    float* ys = malloc(sizeof(float) * (size_t)n);
    float* dxs = malloc(sizeof(float) * (size_t)n);
    float* dys = malloc(sizeof(float) * (size_t)n);
    srand(1);
    for (int i = 0; i < n; i++) {
        xs[i] = (float)(rand() % 1260);
        ys[i] = (float)(rand() % 700);
        dxs[i] = (float)(rand() % 5 - 2);
        dys[i] = (float)(rand() % 5 - 2);
    }

    Uint64 frequency = SDL_GetPerformanceFrequency();
    Uint64 start = SDL_GetPerformanceCounter();
    long frames = 0;
    int running = 1;
    while (running) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) running = 0;
        }
        if (moving) {
            for (int i = 0; i < n; i++) {
                xs[i] += dxs[i];
                ys[i] += dys[i];
                if (xs[i] < 0 || xs[i] > 1264) dxs[i] = -dxs[i];
                if (ys[i] < 0 || ys[i] > 704) dys[i] = -dys[i];
            }
        }
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_Rect src = {0, 0, w, h};
        for (int i = 0; i < n; i++) {
            SDL_FRect dst = {xs[i], ys[i], (float)size, (float)size};
            SDL_FPoint centre = {size * 0.5f, size * 0.5f};
            SDL_SetTextureColorMod(texture, 255, 255, 255);
            SDL_SetTextureAlphaMod(texture, 255);
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
            SDL_RenderCopyExF(renderer, texture, &src, &dst, 360.0, &centre, SDL_FLIP_NONE);
        }
        SDL_RenderPresent(renderer);
        double elapsed = (double)(SDL_GetPerformanceCounter() - start) / (double)frequency;
        if (elapsed >= warmup) frames++;
        if (elapsed >= warmup + window_s) {
            printf("presented_fps %.2f\n", frames / (elapsed - warmup));
            running = 0;
        }
    }
    SDL_Quit();
    return 0;
}
