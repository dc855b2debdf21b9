#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Cuts a byte source into lines: a line ends at LF, CR LF or a CR alone (the break is not
// part of it); a last line without a break is read whole. The same on every system.
class LineReader {
  public:
    // read fills the buffer with up to n bytes and returns how many; 0 at the end.
    using Read = std::function<std::size_t(char* buffer, std::size_t n)>;
    // Whole lines only, for a file a writer may still be writing: a last line without its
    // break is left unread, and so is a CR at the end, whose LF may be on its way. A line
    // longer than kLongestWaited without a break is read all the same (it is no result line).
    explicit LineReader(Read read, bool wholeLinesOnly = false);
    static constexpr std::size_t kLongestWaited = 1 << 20;
    // What is kept of a line: a result line is a few dozen bytes, and a line of junk (a file
    // with no break in it) costs no more than this, however long it is.
    static constexpr std::size_t kLongestKept = 4096;

    bool AtEnd();
    std::string ReadLine();
    // Bytes consumed so far, line breaks included.
    std::uint64_t Position() const { return consumed_; }
    // Whether the line read last ended with a break (not at the end of the source).
    bool LastLineEnded() const { return lastEnded_; }
    // The length of the line read last, without its break: more than ReadLine() gave where
    // the line was longer than kLongestKept.
    std::uint64_t LastLineSize() const { return lastSize_; }

  private:
    bool Fill();
    bool WholeLineAhead();
    void SkipPendingLf();
    void Consume(std::size_t n);

    Read read_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::uint64_t consumed_ = 0;
    bool skipLf_ = false;
    bool lastEnded_ = false;
    std::uint64_t lastSize_ = 0;
    bool wholeLinesOnly_;
};

} // namespace platform
