/*
 * Weighs the groups of all importations and, for a move that alters a few records, finds the
 * change in that weight. log_weight does a whole pass by admission day; changes normally come from
 * counts by day, block of days and run of blocks, kept for the current state. A weighed change
 * waits in pending_ until the next call reads from cur whether it was accepted. Where the counts
 * cannot serve, two whole passes are subtracted. Admission days and pids must stay as they were at
 * construction, since the order, day range and index are built once, there.
 */
#include "proposal/exact/label_weight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "likelihood/model.h"
#include "proposal/common/choices.h"

namespace velquor {

namespace {
// Admission days further apart than this come only from corrupt data; the
// weight is then worked out in whole passes.
constexpr long long kMaxDays = 1LL << 22;
}  // namespace

// Returning early, with no records or too wide a span of days, leaves own_ empty; weigh_change and
// first_importations take that as the sign to work in whole passes.
LabelWeight::LabelWeight(const augrec *arr, int n, int genmodel)
    : genmodel_(genmodel),
      n_(n > 0 ? n : 0),
      index_(arr, n),
      carrying_(n_, 0),
      members_(n_),
      labels_(n_, Label{false, 0}) {
    for (int j = 0; j < n_; ++j) by_adm_.push_back(j);
    // log_weight finds the records of one day by their being adjacent in this order, so equal days
    // must stand together.
    std::stable_sort(by_adm_.begin(), by_adm_.end(),
                     [arr](int x, int y) { return arr[x].adm < arr[y].adm; });
    if (n_ == 0) return;
    first_day_ = arr[by_adm_.front()].adm;
    // Widened before subtracting, because the difference of two extreme ints need not fit an int.
    // Both ends count: days 10 to 14 make 5.
    const long long days = static_cast<long long>(arr[by_adm_.back()].adm) - first_day_ + 1;
    if (days > kMaxDays) return;
    own_.assign(static_cast<size_t>(days), 0);
    joined_.assign(static_cast<size_t>(days), 0);
    by_day_tree_.assign(static_cast<size_t>(days) + 1, 0);
    const size_t blocks = static_cast<size_t>((days + kBlock - 1) / kBlock);
    block_total_.assign(blocks, 0);
    block_sums_.assign(blocks, BlockSums{});
    super_total_.assign((blocks + kSuper - 1) / kSuper, 0);
    super_sums_.assign(super_total_.size(), BlockSums{});
    while (by_day_top_ * 2 <= days) by_day_top_ *= 2;
    // Covers the counts 0 to n_ + 1; entry 0 is -inf, which later marks a change as not finite.
    log_of_.resize(static_cast<size_t>(n_) + 2);
    for (size_t k = 0; k < log_of_.size(); ++k) log_of_[k] = std::log(static_cast<double>(k));
}

// by_day_tree_ is a Fenwick tree with day d at node d + 1, as node 0 would never advance. Each
// step goes to the next node whose range holds the day.
void LabelWeight::tree_add(int day, int delta) {
    const int days = static_cast<int>(own_.size());
    for (int x = day + 1; x <= days; x += x & -x) by_day_tree_[static_cast<size_t>(x)] += delta;
}

// Sums the days 0 to day - 1, leaving out `day` itself. For day 6 it adds node 6 (days 4 and 5)
// and node 4 (days 0 to 3).
int LabelWeight::importations_before(int day) const {
    int sum = 0;
    for (int x = day; x > 0; x -= x & -x) sum += by_day_tree_[static_cast<size_t>(x)];
    return sum;
}

// Descends the tree by halving steps: a node whose range sums to 0 is skipped whole. This relies
// on day counts never being negative, so that a zero sum means that every day in the range is
// empty.
int LabelWeight::first_day_with_importations() const {
    const int days = static_cast<int>(own_.size());
    int pos = 0;
    for (int step = by_day_top_; step > 0; step /= 2)
        if (pos + step <= days && by_day_tree_[static_cast<size_t>(pos + step)] == 0) pos += step;
    return pos;  // 0-based day of the first importation, or days
}

// The full definition that the counted changes must reproduce. Under IS a founder adds 0 and a
// joiner log(carrying) - log(earlier): with founders on days 1 and 2, a patient joining the first
// on day 3 adds log 1 - log 2, about -0.693. `first` receives the number of importations that have
// none before them.
double LabelWeight::log_weight(const augrec *arr, int *first) {
    if (first) *first = 0;
    if (genmodel_ == kModelTD) return 0.0;
    double sum = 0.0;
    int earlier = 0;  // importations admitted before the current day
    const int n = static_cast<int>(by_adm_.size());
    for (int start = 0; start < n;) {
        // Importations admitted on one day do not count for each other.
        int end = start;
        const int day = arr[by_adm_[start]].adm;
        while (end < n && arr[by_adm_[end]].adm == day) ++end;
        for (int q = start; q < end; ++q) {
            const augrec &r = arr[by_adm_[q]];
            if (r.imported != 1) continue;
            if (first && earlier == 0) *first += 1;
            const bool own = r.group == r.pid;
            const int label = index_.first_position(r.group);
            const int carrying = own || label < 0 ? 0 : carrying_[label];
            if (genmodel_ == kModelIS) {
                if (!own) sum += std::log(static_cast<double>(carrying)) -
                                 std::log(static_cast<double>(earlier));
            } else {
                sum += log_group_draw(own, carrying, earlier);
            }
        }
        // Counted in a second loop, after the whole day is weighed, so that no importation sees
        // another of its own day.
        for (int q = start; q < end; ++q) {
            const augrec &r = arr[by_adm_[q]];
            if (r.imported != 1) continue;
            const int label = index_.first_position(r.group);
            // An importation whose group is no patient's pid enters neither count. The day counts
            // do include it, which is why they are not used while unnamed_ is not 0.
            if (label < 0) continue;
            if (carrying_[label]++ == 0) used_.push_back(label);
            ++earlier;
        }
        start = end;
    }
    // carrying_ must be all zeros for the next pass; clearing the labels used avoids going over
    // the whole array.
    for (int label : used_) carrying_[label] = 0;
    used_.clear();
    return sum;
}

// One importation's share of log_weight. Under IS a joiner with no earlier carrier gets -inf, or
// NaN when there is no earlier importation at all; several_changes refuses both.
double LabelWeight::term(bool own, int carrying, int earlier) const {
    if (genmodel_ != kModelIS) return log_group_draw(own, carrying, earlier);
    if (own) return 0.0;
    return std::log(static_cast<double>(carrying)) - std::log(static_cast<double>(earlier));
}

// Adds (+1) or removes (-1) record i under label l in every count at once. A removal must name the
// label the record was counted under, or the search in members_ finds nothing to erase. Cached
// sums of the day's block and run are dropped, since they were worked out from the old counts.
void LabelWeight::count(const augrec *arr, int i, const Label &l, int delta) {
    if (delta > 0) labels_[static_cast<size_t>(i)] = l;
    if (!l.imported) return;
    const augrec &r = arr[i];
    std::vector<int> &day = l.group == r.pid ? own_ : joined_;
    day[static_cast<size_t>(day_of(r.adm))] += delta;
    tree_add(day_of(r.adm), delta);
    block_total_[static_cast<size_t>(day_of(r.adm) / kBlock)] += delta;
    super_total_[static_cast<size_t>(day_of(r.adm) / kBlock / kSuper)] += delta;
    forget_block(day_of(r.adm) / kBlock);
    const int label = index_.first_position(l.group);
    if (label < 0) {
        unnamed_ += delta;
        return;
    }
    std::vector<int> &m = members_[static_cast<size_t>(label)];
    if (delta > 0)
        m.push_back(i);
    else
        m.erase(std::find(m.begin(), m.end(), i));
}

void LabelWeight::count_all(const augrec *cur) {
    std::fill(own_.begin(), own_.end(), 0);
    std::fill(joined_.begin(), joined_.end(), 0);
    std::fill(by_day_tree_.begin(), by_day_tree_.end(), 0);
    std::fill(block_total_.begin(), block_total_.end(), 0);
    std::fill(super_total_.begin(), super_total_.end(), 0);
    for (size_t b = 0; b < block_sums_.size(); ++b) forget_block(static_cast<int>(b));
    for (std::vector<int> &m : members_) m.clear();
    unnamed_ = 0;
    followed_ = cur;
    for (int i = 0; i < n_; ++i) count(cur, i, label_of(cur[i]), +1);
}

// Brings the counts to cur before they are read. If cur shows all the pending labels the change
// was accepted and is applied; if it shows none, it was rejected and is dropped. A different
// array, a mixture of both or an earlier whole-pass change calls for a full recount.
void LabelWeight::follow(const augrec *cur) {
    if (!counted_ || recount_ || cur != followed_) {
        count_all(cur);
        counted_ = true;
        recount_ = false;
        pending_.clear();
        return;
    }
    if (pending_.empty()) return;
    int accepted = 0;
    for (const Change &c : pending_) accepted += label_of(cur[c.h]) == c.after;
    if (accepted == 0) {
        pending_.clear();
        return;
    }
    if (accepted != static_cast<int>(pending_.size())) {
        count_all(cur);  // cur is neither state weighed
        pending_.clear();
        return;
    }
    for (const Change &c : pending_) {
        count(cur, c.h, c.before, -1);
        count(cur, c.h, c.after, +1);
    }
    pending_.clear();
}

// The number of importations on the first day that has any, as if day `at` held `delta` more. With
// 1 on day 3 and 2 on day 5, removing the one on day 3 gives 2.
int LabelWeight::first_of_counts(int at, int delta) const {
    const int days = static_cast<int>(own_.size());
    // No day before the first with importations, or before `at`, has any.
    int from = first_day_with_importations();
    // An importation added before the first occupied day makes `at` the new first day. The loop
    // below still has to walk on, because a removal can empty the day it starts from.
    if (delta != 0 && at >= 0) from = std::min(from, at);
    for (int d = from; d < days; ++d) {
        const int n = own_[static_cast<size_t>(d)] + joined_[static_cast<size_t>(d)] +
                      (d == at ? delta : 0);
        if (n > 0) return n;
    }
    return 0;
}

// Days first .. last - 1 with o importations before the first.
double LabelWeight::later_days(int first, int last, int o, int delta, int *o_after) const {
    double sum = 0.0;
    for (int d = first; d < last; ++d) {
        const int joined = joined_[static_cast<size_t>(d)], own = own_[static_cast<size_t>(d)];
        // The group's own count is left to one_change, so just the log of the earlier importations
        // moves here: 2 joiners with o = 4 and delta = +1 give 2 * (log 4 - log 5), about -0.446.
        if (joined != 0) sum += joined * (log_count(o) - log_count(o + delta));
        if (own != 0 && genmodel_ != kModelIS)
            sum += own * (log_group_draw(true, 0, o + delta) - log_group_draw(true, 0, o));
        // Advanced after the day's terms, so that importations of one day do not count for each
        // other.
        o += own + joined;
    }
    if (o_after) *o_after = o;
    return sum;
}

void LabelWeight::forget(BlockSums &sums) {
    for (std::vector<char> &known : sums.known) std::fill(known.begin(), known.end(), 0);
}

// A run's sums hold its blocks' counts: they go with any of them.
void LabelWeight::forget_block(int block) {
    forget(block_sums_[static_cast<size_t>(block)]);
    forget(super_sums_[static_cast<size_t>(block / kSuper)]);
}

// Keeps compute()'s result by the sign of delta and by base, the number of importations before the
// block or run. The sign is enough because one_change passes only +1 or -1. A base outside the
// window of kBases slots moves the window and drops both signs' sums, since they share b.lo.
template <class Compute>
double LabelWeight::cached(BlockSums &b, int base, int delta, Compute compute) {
    const int side = delta > 0;
    if (b.known[side].empty() || base < b.lo || base >= b.lo + kBases) {
        // The bases a block sees wander with the importations before it:
        // slots around this one, the old ones dropped.
        b.lo = std::max(0, base - kBases / 2);
        for (int k = 0; k < 2; ++k) {
            b.sum[k].assign(kBases, 0.0);
            b.known[k].assign(kBases, 0);
        }
    }
    const size_t slot = static_cast<size_t>(base - b.lo);
    if (!b.known[side][slot]) {
        b.sum[side][slot] = compute();
        b.known[side][slot] = 1;
    }
    return b.sum[side][slot];
}

// The change over one block depends on its own day counts, base and delta alone, so it can be
// reused until count touches the block. The last block may be cut short by the end of the days.
double LabelWeight::block_change(int block, int base, int delta) {
    return cached(block_sums_[static_cast<size_t>(block)], base, delta, [&] {
        const int days = static_cast<int>(own_.size());
        return later_days(block * kBlock, std::min(days, (block + 1) * kBlock), base, delta,
                          nullptr);
    });
}

// Chains the blocks of one run, each starting from the base plus the totals of the blocks before
// it. Computing it fills the blocks' caches as well, so after one block changes the others can be
// reused.
double LabelWeight::super_change(int super, int base, int delta) {
    return cached(super_sums_[static_cast<size_t>(super)], base, delta, [&] {
        const int blocks = static_cast<int>(block_total_.size());
        double sum = 0.0;
        int o = base;
        for (int b = super * kSuper; b < std::min(blocks, (super + 1) * kSuper); ++b) {
            sum += block_change(b, o, delta);
            o += block_total_[static_cast<size_t>(b)];
        }
        return sum;
    });
}

// The change when h alone goes from `before` to `after`, the counts holding h as `before`. It adds
// three parts: h's own term, the later importations' earlier counts, and the later members' counts
// of carriers. It returns false when a group has no pid to name it, and then `change` and `first`
// are not set.
bool LabelWeight::one_change(const augrec *cur, int h, const Label &before, const Label &after,
                             double &change, int &first) {
    const augrec &host = cur[h];
    const int at = day_of(host.adm);
    const int earlier = importations_before(at);  // O of the host

    // k of the host in a group: the group's importations admitted before it.
    auto carrying_before_host = [&](int group, int &k) {
        const int label = index_.first_position(group);
        if (label < 0) return false;
        k = 0;
        for (int j : members_[static_cast<size_t>(label)])
            if (j != h && cur[j].adm < host.adm) ++k;
        return true;
    };
    double sum = 0.0;
    for (const Label *l : {&before, &after}) {
        if (!l->imported) continue;
        const bool own = l->group == host.pid;
        int k = 0;
        if (!own && !carrying_before_host(l->group, k)) return false;
        sum += (l == &before ? -1.0 : 1.0) * term(own, k, earlier);
    }

    // Every later importation has one earlier importation more or less.
    const int d_earlier = static_cast<int>(after.imported) - static_cast<int>(before.imported);
    if (d_earlier != 0) {
        const int days = static_cast<int>(own_.size());
        // Includes h itself if it is an importation now; d_earlier of -1 then takes it away again.
        int o = earlier + own_[static_cast<size_t>(at)] + joined_[static_cast<size_t>(at)];
        const int block = at / kBlock;
        sum += later_days(at + 1, std::min(days, (block + 1) * kBlock), o, d_earlier, &o);
        const int blocks = static_cast<int>(block_total_.size());
        int b = block + 1;
        // Single blocks up to the next run boundary, then whole runs, so a distant end of the days
        // costs few steps.
        for (; b < blocks && b % kSuper != 0; ++b) {
            sum += block_change(b, o, d_earlier);
            o += block_total_[static_cast<size_t>(b)];
        }
        const int runs = static_cast<int>(super_total_.size());
        for (int r = b < blocks ? b / kSuper : runs; r < runs; ++r) {
            sum += super_change(r, o, d_earlier);
            o += super_total_[static_cast<size_t>(r)];
        }
    }

    // The later members of the host's old and new groups count it or not.
    for (const Label *l : {&before, &after}) {
        // When h stays in one group, the pass for `before` has already dealt with it, and a second
        // would count its members twice.
        if (!l->imported || (l == &after && before.imported && before.group == after.group))
            continue;
        const int group = l->group;
        const int label = index_.first_position(group);
        if (label < 0) return false;
        const bool was_in = before.imported && before.group == group;
        const int dk = static_cast<int>(after.imported && after.group == group) - was_in;
        const std::vector<int> &m = members_[static_cast<size_t>(label)];
        adms_.clear();
        for (int j : m)
            if (j != h) adms_.push_back(cur[j].adm);
        std::sort(adms_.begin(), adms_.end());
        for (int j : m) {
            const augrec &r = cur[j];
            // Members admitted on h's day or earlier never counted h, and a founder's term does
            // not depend on carriers.
            if (j == h || r.adm <= host.adm || labels_[static_cast<size_t>(j)].group == r.pid)
                continue;
            // adms_ leaves h out, so was_in puts it back to give the present k. If h leaves a
            // group where a later member had 2 earlier carriers, that member's term changes by log
            // 1 - log 2.
            const int k = static_cast<int>(std::lower_bound(adms_.begin(), adms_.end(), r.adm) -
                                           adms_.begin()) + was_in;
            sum += log_count(k + dk) - log_count(k);
        }
    }
    change = sum;
    first = d_earlier == 0 ? 0 : first_of_counts(at, d_earlier) - first_of_counts(at, 0);
    return true;
}

// Weighs the changes one after another, each against counts that already hold those before it, so
// the parts add up to the whole. `changes` must not be empty and is reordered in place. On return
// the counts stand for cur again, whatever the result.
bool LabelWeight::several_changes(const augrec *cur, std::vector<Change> &changes,
                                  double &change, int &first) {
    // Founders first, so that the members that follow have a group to
    // join; then the importations that join a group, the latest first, so
    // that a group's earlier members still hold it for its later ones;
    // the importations removed last, the latest first.
    auto phase = [&](const Change &c) {
        if (!c.after.imported) return 2;
        return c.after.group == cur[c.h].pid ? 0 : 1;
    };
    if (changes.size() > 1)
        std::stable_sort(changes.begin(), changes.end(), [&](const Change &x, const Change &y) {
            const int px = phase(x), py = phase(y);
            if (px != py) return px < py;
            return px == 0 ? cur[x.h].adm < cur[y.h].adm : cur[x.h].adm > cur[y.h].adm;
        });
    double sum = 0.0;
    int first_sum = 0;
    size_t done = 0;
    bool finite = true;
    for (; done < changes.size(); ++done) {
        const Change &c = changes[done];
        double one = 0.0;
        int one_first = 0;
        // A position listed twice is weighed in whole passes.
        finite = labels_[static_cast<size_t>(c.h)] == c.before &&
                 one_change(cur, c.h, c.before, c.after, one, one_first) && std::isfinite(one);
        // Once a part is infinite or NaN, later parts could not cancel it, so the caller starts
        // over with whole passes.
        if (!finite) break;
        sum += one;
        first_sum += one_first;
        if (done + 1 == changes.size()) break;  // the last needs no counting
        count(cur, c.h, c.before, -1);
        count(cur, c.h, c.after, +1);
    }
    // Undone in reverse, and only what was counted: neither the last change nor one that failed
    // had been put into the counts.
    for (size_t k = std::min(done, changes.size() - 1); k-- > 0;) {
        const Change &c = changes[k];
        count(cur, c.h, c.after, -1);
        count(cur, c.h, c.before, +1);
    }
    change = sum;
    first = first_sum;
    return finite;
}

// Keeps the result for check_last_change, which compares it with whole passes.
double LabelWeight::log_weight_change(const augrec *cur, const augrec *prop,
                                      const std::vector<int> &touched, int *first) {
    const double change = weigh_change(cur, prop, touched, first);
    last_.unchecked = true;
    last_.change = change;
    last_.first = first ? *first : 0;
    return change;
}

// Records whose label stays the same are dropped first, so a move that alters other fields costs
// nothing here. The counts are tried next, and whole passes come last.
double LabelWeight::weigh_change(const augrec *cur, const augrec *prop,
                                 const std::vector<int> &touched, int *first) {
    if (first) *first = 0;
    last_.labels.clear();
    if (genmodel_ == kModelTD) return 0.0;
    int how_many = 0;
    for (int j : touched) {
        const Label before = label_of(cur[j]), after = label_of(prop[j]);
        if (before == after) continue;
        ++how_many;
        last_.labels.push_back(Change{j, before, after});
    }
    if (how_many == 0) return 0.0;
    if (!own_.empty()) {
        follow(cur);
        double change = 0.0;
        int first_change = 0;
        if (unnamed_ == 0 && several_changes(cur, last_.labels, change, first_change)) {
            pending_ = last_.labels;
            if (first) *first = first_change;
            return change;
        }
    }
    // This change is not put in pending_, so the counts could miss it if it is accepted; the next
    // follow counts afresh.
    recount_ = true;
    ++whole_pass_changes_;
    int first_prop = 0, first_cur = 0;
    const double change = log_weight(prop, &first_prop) - log_weight(cur, &first_cur);
    if (first) *first = first_prop - first_cur;
    return change;
}

int LabelWeight::first_importations(const augrec *cur) {
    if (genmodel_ == kModelTD || own_.empty()) return whole_pass_first(cur);
    follow(cur);
    if (unnamed_ != 0) return whole_pass_first(cur);
    return first_of_counts(-1, 0);
}

int LabelWeight::whole_pass_first(const augrec *arr) {
    int first = 0;
    log_weight(arr, &first);
    return first;
}

namespace {

void set_label(augrec &r, bool imported, int group) {
    r.imported = imported ? 1 : 0;
    r.group = group;
}

}  // namespace

// Call it after the move has been accepted or rejected, for it reads the outcome from cur. It
// rebuilds the other state by putting the opposite labels on a copy, which suffices because
// log_weight reads no other field that a label change alters. Each weighing is checked once; an
// empty string means agreement.
std::string LabelWeight::check_last_change(const augrec *cur) {
    if (!last_.unchecked) return std::string();
    last_.unchecked = false;
    if (last_.labels.empty()) return std::string();
    // The step was accepted when cur shows the labels it weighed.
    bool accepted = true;
    for (const Change &l : last_.labels) accepted = accepted && label_of(cur[l.h]) == l.after;
    other_.assign(cur, cur + n_);
    for (const Change &l : last_.labels) {
        const Label &put = accepted ? l.before : l.after;
        set_label(other_[static_cast<size_t>(l.h)], put.imported, put.group);
    }
    const augrec *before = accepted ? other_.data() : cur;
    const augrec *after = accepted ? cur : other_.data();
    int first_after = 0, first_before = 0;
    const double passes = log_weight(after, &first_after) - log_weight(before, &first_before);
    const double change = last_.change;
    // Equality comes first because two equal infinities differ by NaN, and two NaNs never compare
    // equal. The tolerance is relative above 1: passes of -2000 allow a difference of 2e-6.
    const bool same = change == passes || (std::isnan(change) && std::isnan(passes)) ||
                      std::fabs(change - passes) <= 1e-9 * std::max(1.0, std::fabs(passes));
    char text[200];
    if (!same) {
        std::snprintf(text, sizeof text,
                      "the change in the weight of group labels is %.17g, two passes give %.17g.",
                      change, passes);
        return text;
    }
    if (last_.first != first_after - first_before) {
        std::snprintf(text, sizeof text,
                      "the change in the importations with no earlier importation is %d, two "
                      "passes give %d.",
                      last_.first, first_after - first_before);
        return text;
    }
    return std::string();
}

// Compares the count read from the day counts with a whole pass over the same state; empty when
// they agree.
std::string LabelWeight::check_first(const augrec *cur) {
    const int first = first_importations(cur);
    const int pass = whole_pass_first(cur);
    if (first == pass) return std::string();
    char text[160];
    std::snprintf(text, sizeof text,
                  "%d importations have no earlier importation, a whole pass counts %d.", first,
                  pass);
    return text;
}

}  // namespace velquor
