#include "likelihood/pair_aggregates.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "likelihood/likelihood_messages.h"
#include "likelihood/likelihood_terms.h"

namespace velquor {

namespace {

// The first of the n sorted values at `first` that is not below `key`,
// found with no branch on the values: a step moves sequences between
// groups at random places, where the branches of a search would be guesses.
const int *first_not_below(const int *first, std::size_t n, int key) {
    if (n == 0) return first;
    while (n > 1) {
        const std::size_t half = n / 2;
        first += half & (std::size_t{0} - static_cast<std::size_t>(first[half - 1] < key));
        n -= half;
    }
    return first + (*first < key);
}

std::vector<int>::iterator first_not_below(std::vector<int> &v, int key) {
    return v.begin() + (first_not_below(v.data(), v.size(), key) - v.data());
}

}  // namespace

bool PairAggregates::Counts::operator==(const Counts &o) const {
    const Scalars &a = scalars, &b = o.scalars;
    return a.all_pairs == b.all_pairs && a.all_distance == b.all_distance &&
           a.group_pairs == b.group_pairs && a.group_distance == b.group_distance &&
           a.patient_pairs == b.patient_pairs && a.patient_distance == b.patient_distance &&
           a.extreme_rows == b.extreme_rows && a.groupless_records == b.groupless_records &&
           a.groupless_sequences == b.groupless_sequences && seq_group == o.seq_group &&
           seq_colonised == o.seq_colonised;
}

PairAggregates::PairAggregates(const PairTable &table, const PidIndex &pids, const int *distance,
                               const int *seq_pid, int n_sequences, const augrec *arr, int n)
    : table_(table), seq_pid_(seq_pid), n_seq_(std::max(n_sequences, 0)), slot_of_(pids) {
    const std::size_t S = static_cast<std::size_t>(n_seq_);
    n = std::max(n, 0);
    // The matrix's rows and columns go in the order of the starting groups,
    // so that the distances between members of one group, which a step
    // reads, share cache lines; at stress scale the matrix is far larger
    // than the cache.
    std::vector<int> order(S), start_group(S, 0);
    for (std::size_t k = 0; k < S; ++k) {
        order[k] = static_cast<int>(k);
        const int owner = table.owner(static_cast<int>(k));
        if (owner >= 0 && owner < n) start_group[k] = arr[owner].group;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return start_group[a] < start_group[b]; });
    at_.resize(S);
    for (std::size_t p = 0; p < S; ++p) at_[static_cast<std::size_t>(order[p])] = static_cast<int>(p);
    // Distances that all fit 16 bits are held in 16 bits: half the memory
    // to read.
    bool narrow = true;
    for (std::size_t j = 0; j < S && narrow; ++j)
        for (std::size_t k = 0; k < j; ++k)
            if (distance[j * S + k] != static_cast<std::int16_t>(distance[j * S + k])) {
                narrow = false;
                break;
            }
    if (narrow)
        narrow_.resize(S * S);
    else
        wide_.resize(S * S);
    extreme_row_.assign(S, 0);
    for (std::size_t j = 0; j < S; ++j) {
        const std::size_t pj = static_cast<std::size_t>(at_[j]);
        for (std::size_t k = 0; k < j; ++k) {
            const int d = distance[j * S + k];
            const std::size_t pk = static_cast<std::size_t>(at_[k]);
            if (narrow)
                narrow_[pj * S + pk] = narrow_[pk * S + pj] = static_cast<std::int16_t>(d);
            else
                wide_[pj * S + pk] = wide_[pk * S + pj] = d;
            if (d > kExtremeDistance) extreme_row_[j] = 1;
        }
    }

    std::vector<int> count(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 0; k < n_seq_; ++k)
        if (table.owner(k) >= 0) ++count[static_cast<std::size_t>(table.owner(k))];
    seq_begin_.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i) seq_begin_[i + 1] = seq_begin_[i] + count[i];
    seqs_.resize(static_cast<std::size_t>(seq_begin_[n]));
    std::vector<int> fill(seq_begin_.begin(), seq_begin_.end() - 1);
    for (int k = 0; k < n_seq_; ++k)
        if (table.owner(k) >= 0) seqs_[fill[table.owner(k)]++] = k;

    all_.assign(static_cast<std::size_t>(n), Totals{});
    patient_.assign(static_cast<std::size_t>(n), Totals{});
    has_later_.assign(static_cast<std::size_t>(n), 0);
    has_extreme_.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        for (const int *j = table.later_begin(i); j != table.later_end(i); ++j) {
            all_[i].pairs += *j;
            all_[i].distance += table.row_distance(*j);
            patient_[i].pairs += table.row_same_patient(*j).pairs;
            patient_[i].distance += table.row_same_patient(*j).distance;
            has_later_[i] = 1;
            if (extreme_row_[static_cast<std::size_t>(*j)]) has_extreme_[i] = 1;
        }
    }

    seq_group_.assign(S, 0);
    seq_colonised_.assign(S, 0);
    slot_of_.set(0, 0);
    members_.emplace_back();
    for (int k = 0; k < n_seq_; ++k) members_[0].push_back(k);
    c_.groupless_sequences = n_seq_;  // until their records are counted
    for (int i = 0; i < n; ++i) mark_sequences(i, arr[i]);
    for (int i = 0; i < n; ++i) {
        count_record(i, arr[i], +1);
        if (arr[i].coltime <= 0) continue;
        for (const int *j = table.later_begin(i); j != table.later_end(i); ++j) {
            for (int k = 0; k < *j; ++k) {
                const int m = seq_group_[static_cast<std::size_t>(k)] == arr[i].group;
                c_.group_pairs += m;
                c_.group_distance += m * distance_of(*j, k);
            }
        }
    }
}

void PairAggregates::mark_sequences(int i, const augrec &r) {
    const int group = r.group;
    const int colonised = r.coltime > 0;
    for (int s = seq_begin_[i]; s < seq_begin_[i + 1]; ++s) {
        int &g = seq_group_[static_cast<std::size_t>(seqs_[s])];
        c_.groupless_sequences += (group == 0) - (g == 0);
        if (g != group) move(seqs_[s], g, group);
        cells_.set(g, group);
        cells_.set(seq_colonised_[static_cast<std::size_t>(seqs_[s])], colonised);
    }
}

// The pair totals that do not depend on groups, and the message counts.
void PairAggregates::count_record(int i, const augrec &r, int delta) {
    if (r.coltime <= 0) return;
    c_.all_pairs += delta * all_[i].pairs;
    c_.all_distance += delta * all_[i].distance;
    c_.patient_pairs += delta * patient_[i].pairs;
    c_.patient_distance += delta * patient_[i].distance;
    c_.extreme_rows += delta * has_extreme_[i];
    c_.groupless_records += delta * (has_later_[i] && r.group == 0);
}

void PairAggregates::move(int s, int from, int to) {
    std::vector<int> &out = members_[static_cast<std::size_t>(slot_of_.at(from))];
    out.erase(first_not_below(out, s));
    int slot = slot_of_.find(to);
    if (slot == GroupSlots::kNone) {
        slot = static_cast<int>(members_.size());
        slot_of_.set(to, slot);
        members_.emplace_back();
    }
    std::vector<int> &in = members_[static_cast<std::size_t>(slot)];
    in.insert(first_not_below(in, s), s);
    if (open_) moves_.push_back(Move{s, from, to});
}

bool PairAggregates::rename_group(int from, int to, int sequences) {
    if (from == 0 || to == 0 || from == to) return false;
    const std::vector<int> *old_members = members(from);
    const std::vector<int> *new_members = members(to);
    if (!old_members || static_cast<int>(old_members->size()) != sequences ||
        (new_members && !new_members->empty()))
        return false;
    const int moved = slot_of_.at(from);
    slot_of_.erase(from);
    const int target = slot_of_.find(to);
    if (target != GroupSlots::kNone) {
        // Keep the empty list under the name `from`.
        slot_of_.set(from, target);
        slot_of_.set(to, moved);
    } else {
        slot_of_.set(to, moved);
    }
    for (int u : members_[static_cast<std::size_t>(moved)])
        cells_.set(seq_group_[static_cast<std::size_t>(u)], to);
    if (open_) moves_.push_back(Move{-1, from, to});
    return true;
}

const std::vector<int> *PairAggregates::members(int group) const {
    const int slot = slot_of_.find(group);
    return slot == GroupSlots::kNone ? nullptr : &members_[static_cast<std::size_t>(slot)];
}

// Pairs of a sequence s of the record with every other sequence t of its
// group: as the later member (t < s) when the record is colonised, as the
// earlier one (t > s) when t's record is.  A pair within the record is met
// from both ends and taken off once.  The members are kept in order, so
// that the two cases are the members before s and those after it.
template <class D>
PairAggregates::Totals PairAggregates::involving_in(const D *matrix, int i, const augrec &r) const {
    Totals t{0, 0};
    const std::vector<int> *group = members(r.group);
    if (!group) return t;
    const int colonised = r.coltime > 0;
    const int *later = seq_colonised_.data();
    const int *first = group->data(), *end = first + group->size();
    for (int x = seq_begin_[i]; x < seq_begin_[i + 1]; ++x) {
        const int s = seqs_[x];
        const D *row = matrix + static_cast<std::size_t>(at_[static_cast<std::size_t>(s)]) *
                                    static_cast<std::size_t>(n_seq_);
        const int *at = first_not_below(first, group->size(), s);
        if (colonised) {
            t.pairs += at - first;
            for (const int *u = first; u != at; ++u) t.distance += row[at_[static_cast<std::size_t>(*u)]];
        }
        if (at != end && *at == s) ++at;
        for (const int *u = at; u != end; ++u) {
            t.pairs += later[*u];
            t.distance += later[*u] * row[at_[static_cast<std::size_t>(*u)]];
        }
    }
    if (colonised) {
        t.pairs -= patient_[i].pairs;
        t.distance -= patient_[i].distance;
    }
    return t;
}

PairAggregates::Totals PairAggregates::involving(int i, const augrec &r) const {
    return wide_.empty() ? involving_in(narrow_.data(), i, r) : involving_in(wide_.data(), i, r);
}

void PairAggregates::change(int i, const augrec &old, const augrec &now) {
    if ((old.coltime > 0) == (now.coltime > 0) && old.group == now.group) return;
    const Totals before = involving(i, old);
    count_record(i, old, -1);
    mark_sequences(i, now);
    count_record(i, now, +1);
    const Totals after = involving(i, now);
    c_.group_pairs += after.pairs - before.pairs;
    c_.group_distance += after.distance - before.distance;
}

PairTotals PairAggregates::totals() const {
    return nested_totals(c_.all_pairs, c_.all_distance, c_.group_pairs, c_.group_distance,
                         c_.patient_pairs, c_.patient_distance);
}

void PairAggregates::print_messages(const augrec *arr) const {
    if (!may_print()) return;
    int first_groupless = n_seq_;
    for (int k = 0; k < n_seq_; ++k)
        if (seq_group_[static_cast<std::size_t>(k)] == 0) {
            first_groupless = k;
            break;
        }
    const int n = static_cast<int>(has_later_.size());
    for (int i = 0; i < n; ++i) {
        const augrec &r = arr[i];
        if (r.coltime <= 0 || !has_later_[i]) continue;
        const int g1 = r.group;
        for (const int *jp = table_.later_begin(i); jp != table_.later_end(i); ++jp) {
            const int j = *jp;
            if (!extreme_row_[static_cast<std::size_t>(j)] && g1 != 0 && j <= first_groupless)
                continue;
            for (int k = 0; k < j; ++k) {
                if (distance_of(j, k) > kExtremeDistance) report_extreme_distance(j, k, seq_pid_[j]);
                const int g2 = seq_group_[static_cast<std::size_t>(k)];
                if (g1 == 0 || g2 == 0) report_group_not_found(r.pid, seq_pid_[k], g1, g2);
            }
        }
    }
}

void PairAggregates::open() {
    saved_ = c_;
    cells_.open();
    moves_.clear();
    open_ = true;
}

void PairAggregates::keep() {
    cells_.keep();
    moves_.clear();
    open_ = false;
}

void PairAggregates::undo() {
    open_ = false;
    for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
        if (it->s >= 0) {
            move(it->s, it->to, it->from);
            continue;
        }
        // The lists of the two names change places back.
        const int renamed = slot_of_.at(it->to);
        const int other = slot_of_.find(it->from);
        if (other != GroupSlots::kNone) {
            slot_of_.set(it->to, other);
            slot_of_.set(it->from, renamed);
        } else {
            slot_of_.erase(it->to);
            slot_of_.set(it->from, renamed);
        }
    }
    moves_.clear();
    cells_.undo();
    c_ = saved_;
}

}  // namespace velquor
