// Cells written while a proposal is staged, with the values they held, so
// that a rejected proposal puts every cell back exactly.
#ifndef VELQUOR_LIKELIHOOD_UNDO_LOG_H
#define VELQUOR_LIKELIHOOD_UNDO_LOG_H

#include <utility>
#include <vector>

namespace velquor {

template <class T>
class UndoLog {
public:
    // From now on every write is remembered.
    void open() {
        entries_.clear();
        open_ = true;
    }
    void set(T &cell, T value) {
        if (open_) entries_.emplace_back(&cell, cell);
        cell = value;
    }
    void add(T &cell, T delta) { set(cell, cell + delta); }
    // Keeps the writes.
    void keep() {
        entries_.clear();
        open_ = false;
    }
    // Puts every written cell back, latest write first.
    void undo() {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) *it->first = it->second;
        keep();
    }

private:
    std::vector<std::pair<T *, T>> entries_;
    bool open_ = false;
};

}  // namespace velquor

#endif
