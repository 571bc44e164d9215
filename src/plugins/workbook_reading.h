// One reading of a workbook as its caller sees it: a way to stop it from another thread, and
// what went wrong, so that the assistant can say why nothing was read (a damaged file, one
// too large to read, a reading the user stopped). The readers fill it; they never raise.
#pragma once

#include <atomic>

namespace plugins {

enum class ReadProblem {
    None,
    Unreadable,  // not a workbook, damaged, encrypted, or its reader failed
    TooLarge,    // a part, a text or a list in it passes what any real workbook holds
    Cancelled,   // stopped by the caller
};

class ReadControl {
  public:
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

    // Keeps the weightiest problem met so far: a cancelled reading stays cancelled, a
    // workbook found too large stays too large whatever failed after that.
    void report(ReadProblem problem) {
        int seen = problem_.load();
        while (static_cast<int>(problem) > seen &&
               !problem_.compare_exchange_weak(seen, static_cast<int>(problem))) {
        }
    }
    ReadProblem problem() const { return static_cast<ReadProblem>(problem_.load()); }
    // A reading that must not be handed to the next reader (Excel would open the same
    // oversized file, and a cancelled reading is not to go on elsewhere).
    bool stopped() const {
        const ReadProblem p = problem();
        return cancelled() || p == ReadProblem::TooLarge || p == ReadProblem::Cancelled;
    }

  private:
    std::atomic<bool> cancelled_{false};
    std::atomic<int> problem_{static_cast<int>(ReadProblem::None)};
};

}  // namespace plugins
