// Cells written while a proposal is staged, with the values they held, so
// that a rejected proposal puts every cell back exactly.
#ifndef VELQUOR_LIKELIHOOD_UNDO_LOG_H
#define VELQUOR_LIKELIHOOD_UNDO_LOG_H

#include <cstddef>
#include <utility>
#include <vector>

namespace velquor {

template <class T>
class UndoLog {
public:
    // From now on every write is remembered.
    void open() {
        used_ = 0;
        open_ = true;
    }
    // Every staged write passes here, so the common path is a store into
    // room already held; growing is left out of line.
    void set(T &cell, T value) {
        if (open_) {
            if (used_ == entries_.size()) grow();
            entries_[used_++] = Entry(&cell, cell);
        }
        cell = value;
    }
    void add(T &cell, T delta) { set(cell, cell + delta); }
    // Keeps the writes.
    void keep() {
        used_ = 0;
        open_ = false;
    }
    // Puts every written cell back, latest write first.
    void undo() {
        for (std::size_t k = used_; k-- > 0;) *entries_[k].first = entries_[k].second;
        keep();
    }

private:
    using Entry = std::pair<T *, T>;
    __attribute__((noinline)) void grow() { entries_.resize(entries_.empty() ? 64 : 2 * entries_.size()); }

    std::vector<Entry> entries_;
    std::size_t used_ = 0;
    bool open_ = false;
};

}  // namespace velquor

#endif
