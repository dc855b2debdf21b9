#include "JpegSize.h"

#include <cstddef>

namespace platform {

std::optional<PixelSize> JpegSize(std::string_view bytes) {
    const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto word = [&at](std::size_t i) { return (at(i) << 8) | at(i + 1); };
    // Lengths and sizes are 16-bit big-endian words.
    if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
    std::size_t i = 2;
    while (i + 4 <= bytes.size()) {
        if (at(i) != 0xFF) return std::nullopt;
        const unsigned marker = at(i + 1);
        if (marker == 0xFF) { // fill byte before a marker
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // markers without a length
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt; // image data before a frame
        const auto length = static_cast<std::size_t>(word(i + 2));
        if (length < 2 || i + 2 + length > bytes.size()) return std::nullopt;
        // Start of frame: every C0-CF except the Huffman (C4), arithmetic-coding (CC) and
        // reserved (C8) markers.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            if (length < 7) return std::nullopt;
            const PixelSize size{word(i + 7), word(i + 5)};
            if (size.width == 0 || size.height == 0) return std::nullopt;
            return size;
        }
        i += 2 + length;
    }
    return std::nullopt;
}

} // namespace platform
