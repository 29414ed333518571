// Colours the drawing tests paint with and read back from screenshots.
#pragma once

#include "engine_fixture.hpp"

constexpr PngPixel kBlack{0, 0, 0};
constexpr PngPixel kRed{255, 0, 0};
constexpr PngPixel kGreen{0, 255, 0};
constexpr PngPixel kBlue{0, 0, 255};
constexpr PngPixel kYellow{255, 255, 0};
constexpr PngPixel kWhite{255, 255, 255};
constexpr PngPixel kNavy{0, 0, 64};
