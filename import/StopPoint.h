#pragma once

namespace importing {

// Asked between lines: whether the pass is to stop there (the board is closing). The line in
// hand is finished first, so that its answer is kept.
class StopPoint {
  public:
    virtual ~StopPoint() = default;
    virtual bool StopRequested() = 0;
};

} // namespace importing
