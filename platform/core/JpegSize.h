#pragma once

#include <optional>
#include <string_view>

namespace platform {

struct PixelSize {
    int width = 0;
    int height = 0;
};

// The size a JPEG's frame header gives, read without decoding the picture (nor loading a
// decoder). Nothing when the bytes are not a JPEG or end before the frame header.
std::optional<PixelSize> JpegSize(std::string_view bytes);

} // namespace platform
