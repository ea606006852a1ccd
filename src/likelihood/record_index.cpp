#include "likelihood/record_index.h"

#include <algorithm>

#include "ward/ward_constants.h"

namespace velquor {

RankTree::RankTree(int n) : tree_(static_cast<size_t>(std::max(n, 0)) + 1, 0) {
    while (top_ * 2 <= n) top_ *= 2;
}

void RankTree::add(int pos, int delta, UndoLog<int> &log) {
    total_ += delta;
    const int n = static_cast<int>(tree_.size()) - 1;
    for (int x = pos + 1; x <= n; x += x & -x) log.add(tree_[static_cast<size_t>(x)], delta);
}

int RankTree::select(int k) const {
    if (k < 1 || k > total_) return -1;
    const int n = static_cast<int>(tree_.size()) - 1;
    int pos = 0;
    for (int step = top_; step > 0; step /= 2) {
        const int next = pos + step;
        if (next <= n && tree_[static_cast<size_t>(next)] < k) {
            pos = next;
            k -= tree_[static_cast<size_t>(next)];
        }
    }
    return pos;  // 1-based pos + 1 holds the k-th: 0-based pos
}

bool RecordIndex::flagged(int rank, const augrec &r) {
    switch (rank) {
    case kColonised: return r.coltime > 0;
    case kUncolonised: return r.coltime == 0;
    default: return r.added == 1;
    }
}

RecordIndex::RecordIndex(const PidIndex &pids, const augrec *arr, int n)
    : pids_(pids), n_(std::max(n, 0)), children_(static_cast<size_t>(n_)) {
    for (int rank = 0; rank < kRanks; ++rank) ranks_[rank] = RankTree(n_);
    for (int i = 0; i < n_; ++i) {
        for (int rank = 0; rank < kRanks; ++rank)
            if (flagged(rank, arr[i])) ranks_[rank].add(i, 1, cells_);
        adopt(i, arr[i].source, 1);
    }
}

void RecordIndex::adopt(int i, int source, int delta) {
    const int at = pids_.first_position(source);
    if (at < 0) return;
    std::vector<int> &kids = children_[static_cast<size_t>(at)];
    if (delta > 0)
        kids.push_back(i);
    else
        kids.erase(std::find(kids.begin(), kids.end(), i));
    if (open_) adoptions_.push_back(Adoption{i, source, delta});
}

void RecordIndex::change(int i, const augrec &old, const augrec &now) {
    for (int rank = 0; rank < kRanks; ++rank) {
        const int delta = flagged(rank, now) - flagged(rank, old);
        if (delta != 0) ranks_[rank].add(i, delta, cells_);
    }
    if (old.source != now.source) {
        adopt(i, old.source, -1);
        adopt(i, now.source, 1);
    }
}

bool RecordIndex::offspring_limit(const augrec *arr, int pid, int &limit) const {
    const int at = pids_.first_position(pid);
    if (at < 0) return false;
    limit = kNoOffspring;
    for (int j : children_[static_cast<size_t>(at)]) {
        const augrec &r = arr[j];
        if (r.coltime != 0 && r.pid != pid) limit = std::min(limit, r.coltime - 1);
    }
    return true;
}

void RecordIndex::open() {
    for (int rank = 0; rank < kRanks; ++rank) saved_totals_[rank] = ranks_[rank].total();
    adoptions_.clear();
    open_ = true;
    cells_.open();
}

void RecordIndex::keep() {
    cells_.keep();
    adoptions_.clear();
    open_ = false;
}

void RecordIndex::undo() {
    open_ = false;
    for (auto it = adoptions_.rbegin(); it != adoptions_.rend(); ++it)
        adopt(it->i, it->source, -it->delta);
    adoptions_.clear();
    cells_.undo();
    for (int rank = 0; rank < kRanks; ++rank) ranks_[rank].set_total(saved_totals_[rank]);
}

std::vector<int> RecordIndex::fingerprint() const {
    std::vector<int> f;
    for (int rank = 0; rank < kRanks; ++rank) {
        f.push_back(ranks_[rank].total());
        for (int k = 1; k <= ranks_[rank].total(); ++k) f.push_back(ranks_[rank].select(k));
    }
    for (const std::vector<int> &kids : children_) {
        std::vector<int> sorted = kids;
        std::sort(sorted.begin(), sorted.end());
        f.push_back(-1);
        f.insert(f.end(), sorted.begin(), sorted.end());
    }
    return f;
}

}  // namespace velquor
