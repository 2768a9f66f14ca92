// What only stage's own SDL backend (and its tests) use: making the renderer on an SDL window or an
// offscreen surface, reaching its SDL renderer, and the raw key names of SDL's keycodes, game
// controller buttons and axes. The public headers keep every SDL type out.
#pragma once
#include <memory>
#include <string>

#include "stage/render.h"

struct SDL_Renderer;
struct SDL_Window;

namespace stage {

// Makes the renderer: accelerated for a window (falling back to software), or, with a null window,
// a software renderer on an offscreen surface of width x height pixels. contentW/H is the area that
// is letterboxed into the output.
std::unique_ptr<Renderer> createSdlRenderer(SDL_Window* window, int width, int height, double contentW,
                                            double contentH);
// The SDL renderer under stage's renderer.
SDL_Renderer* sdlRenderer(Renderer& renderer);

// Raw key names (input.h) of an SDL keycode, a game controller button, a game controller axis.
std::string keyNameForSdlKey(int sdlKeycode);
std::string keyNameForControllerButton(int sdlControllerButton);
std::string axisNameForControllerAxis(int sdlControllerAxis);

}  // namespace stage
