#include "LineReader.h"

#include <cstring>

namespace platform {

LineReader::LineReader(Read read) : read_(std::move(read)) {
    buf_.resize(1 << 16);
}

bool LineReader::AtEnd() {
    SkipPendingLf();
    return !Fill();
}

std::string LineReader::ReadLine() {
    std::string line;
    SkipPendingLf();
    while (Fill()) {
        const char* start = buf_.data() + pos_;
        const std::size_t avail = len_ - pos_;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
        const char* cr = static_cast<const char*>(
            std::memchr(start, '\r', lf ? static_cast<std::size_t>(lf - start) : avail));
        const char* end = cr ? cr : lf;
        if (!end) {
            line.append(start, avail);
            Consume(avail);
            continue;
        }
        const auto n = static_cast<std::size_t>(end - start);
        line.append(start, n);
        Consume(n + 1);
        skipLf_ = end == cr; // a CR LF is one break: its LF may lie beyond this buffer
        return line;
    }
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
