#include "likelihood/record_index.h"

#include <algorithm>

#include "ward/census_rules.h"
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

int RankTree::count_before(int pos) const {
    int sum = 0;
    for (int x = pos; x > 0; x -= x & -x) sum += tree_[static_cast<size_t>(x)];
    return sum;
}

KeyedRankTree::KeyedRankTree(const std::vector<int> &keys)
    : n_(static_cast<int>(keys.size())), key_(keys), begin_(static_cast<size_t>(n_) + 2, 0) {
    while (top_ * 2 <= n_) top_ *= 2;
    for (int x = 1; x <= n_; ++x) begin_[static_cast<size_t>(x) + 1] = begin_[static_cast<size_t>(x)] + (x & -x);
    sorted_.resize(static_cast<size_t>(begin_[static_cast<size_t>(n_) + 1]));
    flags_.assign(sorted_.size(), 0);
    for (int x = 1; x <= n_; ++x) {
        const auto first = sorted_.begin() + begin_[static_cast<size_t>(x)];
        std::copy(key_.begin() + (x - (x & -x)), key_.begin() + x, first);
        std::sort(first, sorted_.begin() + begin_[static_cast<size_t>(x) + 1]);
    }
    first_slot_begin_.assign(static_cast<size_t>(n_) + 1, 0);
    for (int pos = 0; pos < n_; ++pos) {
        for (int x = pos + 1; x <= n_; x += x & -x) {
            const auto first = sorted_.begin() + begin_[static_cast<size_t>(x)];
            const auto last = sorted_.begin() + begin_[static_cast<size_t>(x) + 1];
            // Equal keys share the first of their slots.
            first_slot_.push_back(static_cast<int>(std::lower_bound(first, last, key_[static_cast<size_t>(pos)]) - first) + 1);
        }
        first_slot_begin_[static_cast<size_t>(pos) + 1] = static_cast<int>(first_slot_.size());
    }
}

void KeyedRankTree::add(int pos, int delta, UndoLog<int> &log) {
    const int *slot = first_slot_.data() + first_slot_begin_[static_cast<size_t>(pos)];
    for (int x = pos + 1; x <= n_; x += x & -x, ++slot) {
        const int len = begin_[static_cast<size_t>(x) + 1] - begin_[static_cast<size_t>(x)];
        int *cells = &flags_[static_cast<size_t>(begin_[static_cast<size_t>(x)])] - 1;
        for (int y = *slot; y <= len; y += y & -y) log.add(cells[y], delta);
    }
}

int KeyedRankTree::count_below(int x, int bound) const {
    const auto first = sorted_.begin() + begin_[static_cast<size_t>(x)];
    const auto last = sorted_.begin() + begin_[static_cast<size_t>(x) + 1];
    const int *cells = &flags_[static_cast<size_t>(begin_[static_cast<size_t>(x)])] - 1;
    int sum = 0;
    for (int y = static_cast<int>(std::lower_bound(first, last, bound) - first); y > 0; y -= y & -y)
        sum += cells[y];
    return sum;
}

int KeyedRankTree::select_below(int bound, int k) const {
    if (k < 1) return -1;
    int pos = 0;
    for (int step = top_; step > 0; step /= 2) {
        const int next = pos + step;
        if (next > n_) continue;
        const int c = count_below(next, bound);
        if (c < k) {
            pos = next;
            k -= c;
        }
    }
    return pos < n_ ? pos : -1;
}

bool RecordIndex::flagged(int rank, const augrec &r) {
    switch (rank) {
    case kColonised: return r.coltime > 0;
    case kUncolonised: return r.coltime == 0;
    default: return r.added == 1;
    }
}

RecordIndex::RecordIndex(const PidIndex &pids, const augrec *arr, int n)
    : pids_(pids), n_(std::max(n, 0)), children_(static_cast<size_t>(n_)),
      member_slot_(pids), member_place_(static_cast<size_t>(n_), 0) {
    for (int rank = 0; rank < kRanks; ++rank) ranks_[rank] = RankTree(n_);
    build_presence(arr);
    if (n_ > 0) {
        first_adm_ = last_adm_ = arr[0].adm;
        for (int i = 1; i < n_; ++i) {
            first_adm_ = std::min(first_adm_, arr[i].adm);
            last_adm_ = std::max(last_adm_, arr[i].adm);
        }
        // Days that far apart come only from corrupt data: counted literally.
        if (static_cast<long long>(last_adm_) - first_adm_ + 1 <= (1LL << 22))
            imports_by_adm_ = RankTree(last_adm_ - first_adm_ + 1);
        else
            first_adm_ = 0, last_adm_ = -1;
    }
    for (int i = 0; i < n_; ++i) {
        early_ += starts_early(arr[i]);
        for (int rank = 0; rank < kRanks; ++rank)
            if (flagged(rank, arr[i])) ranks_[rank].add(i, 1, cells_);
        adopt(i, arr[i].source, 1);
        join(i, arr[i].group);
        if (arr[i].imported == 1 && adm_indexed()) imports_by_adm_.add(arr[i].adm - first_adm_, 1, cells_);
    }
}

bool RecordIndex::importations_before(int day, int &count) const {
    if (!adm_indexed()) return false;
    if (day <= first_adm_)
        count = 0;
    else if (day > last_adm_)
        count = imports_by_adm_.total();
    else
        count = imports_by_adm_.count_before(day - first_adm_);
    return true;
}

const std::vector<int> *RecordIndex::members(int group) const {
    const int slot = member_slot_.find(group);
    return slot == GroupSlots::kNone ? nullptr : &member_lists_[static_cast<size_t>(slot)];
}

void RecordIndex::join(int i, int group) {
    int slot = member_slot_.find(group);
    if (slot == GroupSlots::kNone) {
        slot = static_cast<int>(member_lists_.size());
        member_slot_.set(group, slot);
        member_lists_.emplace_back();
        list_group_.push_back(group);
    }
    std::vector<int> &list = member_lists_[static_cast<size_t>(slot)];
    member_place_[static_cast<size_t>(i)] = static_cast<int>(list.size());
    list.push_back(i);
    if (open_) adoptions_.push_back(Adoption{i, group, 2});
}

void RecordIndex::leave(int i, int group) {
    std::vector<int> &list = member_lists_[static_cast<size_t>(member_slot_.at(group))];
    const int at = member_place_[static_cast<size_t>(i)];
    list[static_cast<size_t>(at)] = list.back();
    member_place_[static_cast<size_t>(list.back())] = at;
    list.pop_back();
    if (open_) adoptions_.push_back(Adoption{i, group, -2});
}

bool RecordIndex::nth_earlier_importation(const augrec *arr, int day, int g, int &position) const {
    if (!earlier_built_) {
        if (open_) return false;
        std::vector<int> adms(static_cast<size_t>(n_));
        for (int i = 0; i < n_; ++i) adms[static_cast<size_t>(i)] = arr[i].adm;
        earlier_ = KeyedRankTree(adms);
        UndoLog<int> unlogged;
        for (int i = 0; i < n_; ++i)
            if (arr[i].imported == 1) earlier_.add(i, 1, unlogged);
        earlier_built_ = true;
    }
    position = earlier_.select_below(day, g);
    return true;
}

int RecordIndex::importations_in_group_before(const augrec *arr, int group, int day,
                                              int except) const {
    const std::vector<int> *list = members(group);
    if (!list) return 0;
    int count = 0;
    for (int j : *list)
        if (j != except && imported_before(arr[j], day)) ++count;
    return count;
}

void RecordIndex::members_in_order(int group, std::vector<int> &out) const {
    out.clear();
    const std::vector<int> *list = members(group);
    if (!list) return;
    out = *list;
    std::sort(out.begin(), out.end());
}

void RecordIndex::descendants(int at, std::vector<int> &out) const {
    out.clear();
    auto children_of = [&](int parent) {
        for (int j : children_[static_cast<size_t>(parent)])
            if (j != parent && j != at && static_cast<int>(out.size()) < n_) out.push_back(j);
    };
    children_of(at);
    for (size_t next = 0; next < out.size(); ++next) children_of(out[next]);
    std::sort(out.begin(), out.end());
}

bool RecordIndex::starts_early(const augrec &r) { return r.coltime != 0 && r.coltime < r.adm; }

// Stays longer than the window this is kept for are not listed; the
// queries then count the records.
void RecordIndex::build_presence(const augrec *arr) {
    constexpr long long kMaxListed = 1LL << 24;
    long long lo = 0, hi = -1, listed = 0;
    for (int i = 0; i < n_; ++i) {
        if (arr[i].dis < arr[i].adm) continue;
        lo = hi < lo ? arr[i].adm : std::min<long long>(lo, arr[i].adm);
        hi = std::max<long long>(hi, arr[i].dis);
        listed += static_cast<long long>(arr[i].dis) - arr[i].adm + 1;
    }
    if (hi < lo || listed > kMaxListed || hi - lo + 1 > kMaxListed) {
        early_ = n_ + 1;  // never listed: every query counts the records
        return;
    }
    first_day_ = static_cast<int>(lo);
    const size_t days = static_cast<size_t>(hi - lo + 1);
    present_begin_.assign(days + 1, 0);
    for (int i = 0; i < n_; ++i)
        for (long long d = arr[i].adm; d <= arr[i].dis; ++d) ++present_begin_[static_cast<size_t>(d - lo) + 1];
    for (size_t d = 0; d < days; ++d) present_begin_[d + 1] += present_begin_[d];
    present_.resize(static_cast<size_t>(listed));
    std::vector<int> fill(present_begin_.begin(), present_begin_.end() - 1);
    for (int i = 0; i < n_; ++i)
        for (long long d = arr[i].adm; d <= arr[i].dis; ++d)
            present_[static_cast<size_t>(fill[static_cast<size_t>(d - lo)]++)] = i;
}

bool RecordIndex::nth_source(const augrec *arr, int pid, int day, int s, int &position) const {
    if (early_ != 0) return false;
    position = -1;
    const long long x = static_cast<long long>(day) - first_day_;
    if (x < 0 || x + 1 >= static_cast<long long>(present_begin_.size())) return true;
    int count = 0;
    for (int k = present_begin_[static_cast<size_t>(x)]; k < present_begin_[static_cast<size_t>(x) + 1]; ++k) {
        const int j = present_[static_cast<size_t>(k)];
        if (can_be_source(arr[j], pid, day) && ++count == s) {
            position = j;
            return true;
        }
    }
    return true;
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
    early_ += starts_early(now) - starts_early(old);
    for (int rank = 0; rank < kRanks; ++rank) {
        const int delta = flagged(rank, now) - flagged(rank, old);
        if (delta != 0) ranks_[rank].add(i, delta, cells_);
    }
    const int imported = (now.imported == 1) - (old.imported == 1);
    if (imported != 0 && adm_indexed()) imports_by_adm_.add(now.adm - first_adm_, imported, cells_);
    if (imported != 0 && earlier_built_) earlier_.add(i, imported, cells_);
    if (old.source != now.source) {
        adopt(i, old.source, -1);
        adopt(i, now.source, 1);
    }
    if (old.group != now.group) {
        leave(i, old.group);
        join(i, now.group);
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
    saved_early_ = early_;
    saved_imports_ = imports_by_adm_.total();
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
    for (auto it = adoptions_.rbegin(); it != adoptions_.rend(); ++it) {
        if (it->delta == 2)
            leave(it->i, it->source);
        else if (it->delta == -2)
            join(it->i, it->source);
        else
            adopt(it->i, it->source, -it->delta);
    }
    adoptions_.clear();
    cells_.undo();
    for (int rank = 0; rank < kRanks; ++rank) ranks_[rank].set_total(saved_totals_[rank]);
    early_ = saved_early_;
    imports_by_adm_.set_total(saved_imports_);
}

std::vector<int> RecordIndex::fingerprint() const {
    std::vector<int> f{early_, imports_by_adm_.total()};
    for (int d = first_adm_; d <= last_adm_ + 1; ++d) {
        int count = -1;
        importations_before(d, count);
        f.push_back(count);
    }
    for (int rank = 0; rank < kRanks; ++rank) {
        f.push_back(ranks_[rank].total());
        for (int k = 1; k <= ranks_[rank].total(); ++k) f.push_back(ranks_[rank].select(k));
    }
    std::vector<std::pair<int, std::vector<int>>> groups;
    for (size_t k = 0; k < member_lists_.size(); ++k) {
        if (member_lists_[k].empty()) continue;
        std::vector<int> sorted = member_lists_[k];
        std::sort(sorted.begin(), sorted.end());
        groups.emplace_back(list_group_[k], sorted);
    }
    std::sort(groups.begin(), groups.end());
    for (const auto &g : groups) {
        f.push_back(-2);
        f.push_back(g.first);
        f.insert(f.end(), g.second.begin(), g.second.end());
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
