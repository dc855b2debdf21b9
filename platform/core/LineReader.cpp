#include "LineReader.h"

#include <algorithm>
#include <cstring>

namespace platform {

LineReader::LineReader(Read read, bool wholeLinesOnly)
    : read_(std::move(read)), wholeLinesOnly_(wholeLinesOnly) {
    buf_.resize(1 << 16);
}

bool LineReader::AtEnd() {
    SkipPendingLf();
    return wholeLinesOnly_ ? !WholeLineAhead() : !Fill();
}

// Whether the unread bytes hold a line break that ends a line for sure (a CR with a byte after
// it), reading on as far as needed; what was read stays unconsumed.
bool LineReader::WholeLineAhead() {
    std::size_t searched = pos_;
    for (;;) {
        for (std::size_t i = searched; i < len_; ++i)
            if (buf_[i] == '\n' || (buf_[i] == '\r' && i + 1 < len_)) return true;
        // A CR as the last byte read is looked at again with the byte after it.
        searched = len_ > pos_ && buf_[len_ - 1] == '\r' ? len_ - 1 : len_;
        if (len_ - pos_ >= kLongestWaited) return true;
        // Room for more after what is unread: moved to the front, or a larger buffer.
        if (pos_ > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
            searched -= pos_;
            len_ -= pos_;
            pos_ = 0;
        }
        if (len_ == buf_.size()) buf_.resize(buf_.size() * 2);
        const std::size_t n = read_(buf_.data() + len_, buf_.size() - len_);
        if (n == 0) return false;
        len_ += n;
    }
}

std::string LineReader::ReadLine() {
    std::string line;
    lastSize_ = 0;
    SkipPendingLf();
    // Bytes past kLongestKept are counted and passed over, never held.
    const auto keep = [&](const char* start, std::size_t n) {
        lastSize_ += n;
        if (line.size() < kLongestKept) line.append(start, std::min(n, kLongestKept - line.size()));
    };
    while (Fill()) {
        const char* start = buf_.data() + pos_;
        const std::size_t avail = len_ - pos_;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
        const char* cr = static_cast<const char*>(
            std::memchr(start, '\r', lf ? static_cast<std::size_t>(lf - start) : avail));
        const char* end = cr ? cr : lf;
        if (!end) {
            keep(start, avail);
            Consume(avail);
            continue;
        }
        const auto n = static_cast<std::size_t>(end - start);
        keep(start, n);
        Consume(n + 1);
        skipLf_ = end == cr; // a CR LF is one break: its LF may lie beyond this buffer
        lastEnded_ = true;
        return line;
    }
    lastEnded_ = false;
    return line;
}

// Makes at least one unread byte available; false at the end of the source.
bool LineReader::Fill() {
    if (pos_ < len_) return true;
    pos_ = 0;
    len_ = read_(buf_.data(), buf_.size());
    return len_ > 0;
}

void LineReader::SkipPendingLf() {
    if (skipLf_ && Fill() && buf_[pos_] == '\n') Consume(1);
    skipLf_ = false;
}

void LineReader::Consume(std::size_t n) {
    pos_ += n;
    consumed_ += n;
}

} // namespace platform
