#pragma once

// Window and control geometry is kept in twips, as the board's layout is drawn at 15 twips
// per pixel.
namespace platform {

inline constexpr int TwipsPerPixel = 15;

constexpr int ToPixels(double twips) {
    const double px = twips / TwipsPerPixel;
    return static_cast<int>(px < 0 ? px - 0.5 : px + 0.5);
}

constexpr float ToTwips(double pixels) {
    return static_cast<float>(pixels * TwipsPerPixel);
}

} // namespace platform
