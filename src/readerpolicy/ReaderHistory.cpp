#include "ReaderHistory.h"

namespace velmora::reader {

void ReaderHistory::Shown(const std::string& uri) {
    const int travel = travel_;
    travel_ = 0;
    const int target = at_ + travel;
    // The travel's page arrived where it was expected: the entries stay.
    if (travel != 0 && target >= 0 && target < static_cast<int>(entries_.size()) &&
        entries_[static_cast<std::size_t>(target)] == uri) {
        at_ = target;
        return;
    }
    // A new page (or a travel that went elsewhere): what lay ahead is gone.
    entries_.resize(static_cast<std::size_t>(at_ + 1));
    entries_.push_back(uri);
    ++at_;
}

bool ReaderHistory::MayGoBack() const {
    return at_ >= 1 && !IsStartPage(entries_[static_cast<std::size_t>(at_ - 1)]);
}

bool ReaderHistory::MayGoForward() const { return at_ + 1 < static_cast<int>(entries_.size()); }

}  // namespace velmora::reader
