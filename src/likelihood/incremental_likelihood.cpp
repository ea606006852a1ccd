#include "likelihood/incremental_likelihood.h"

#include <algorithm>

#include "likelihood/likelihood_messages.h"
#include "likelihood/likelihood_terms.h"
#include "likelihood/model.h"
#include "likelihood/pair_sums.h"

namespace velquor {

namespace {

// The fields the likelihood reads besides the fixed pid, adm and dis.
bool same_colonisation(const augrec &a, const augrec &b) {
    return a.source == b.source && a.group == b.group && a.imported == b.imported &&
           a.coltime == b.coltime;
}

}  // namespace

bool IncrementalLikelihood::Counts::operator==(const Counts &o) const {
    return days == o.days && has_pairs == o.has_pairs && (!has_pairs || pairs == o.pairs) &&
           imports == o.imports && groups == o.groups && group_members == o.group_members &&
           fn == o.fn && fn_literal == o.fn_literal && index == o.index;
}

IncrementalLikelihood::IncrementalLikelihood(const augrec *cur, const augrec *prop,
                                             const int *results, const int *distance,
                                             const int *seq_pid, int genmodel)
    : cur_(cur),
      prop_(prop),
      results_(results),
      distance_(distance),
      seq_pid_(seq_pid),
      n_(std::max(num_patients, 0)),
      genmodel_(genmodel),
      pids_(cur, n_),
      results_index_(results, cur),
      pair_table_(pids_, distance, seq_pid, num_sequences),
      days_(cur, n_, studyspan),
      groups_(pids_, cur, n_),
      index_(pids_, cur, n_),
      pair_logs_(genmodel) {
    if (has_genetic_term(genmodel) && n_ > 0 && pair_table_.usable())
        pairs_.reset(new PairAggregates(pair_table_, pids_, distance, seq_pid, num_sequences, cur, n_));
    record_fn_.assign(static_cast<size_t>(n_), 0);
    for (int i = 0; i < n_; ++i) count_fn(i, cur[i], +1);
    transitions_.reserve(8);
}

// A record's negatives are kept beside it, so that it leaves the count with
// the number it brought; kLiteralFn marks one only the literal count gives.
void IncrementalLikelihood::count_fn(int i, const augrec &r, int delta) {
    long long &kept = record_fn_[static_cast<size_t>(i)];
    if (delta < 0) {
        if (kept == kLiteralFn)
            fn_literal_ -= 1;
        else
            fn_ -= kept;
        return;
    }
    long long fn = 0;
    const long long now = results_index_.add_record_fn(i, r, fn) ? fn : kLiteralFn;
    if (now == kLiteralFn)
        fn_literal_ += 1;
    else
        fn_ += now;
    fn_cells_.set(kept, now);
}

void IncrementalLikelihood::change(int i, const augrec &old, const augrec &now,
                                   const augrec &pairs_old) {
    if (same_colonisation(old, now)) return;
    days_.replace(old, now);
    groups_.remove(old);
    groups_.add(now);
    if (!ResultsIndex::same_fn(old, now)) {
        count_fn(i, old, -1);
        count_fn(i, now, +1);
    }
    if (pairs_) pairs_->change(i, pairs_old, now);
}

// A group whose every member changes to a label nobody carries is renamed
// as a whole, which changes no pair; its members' pair counts are then not
// recomputed.  The other records change first.
void IncrementalLikelihood::change_all(const std::vector<int> &changed) {
    auto renaming = [&](int i) {
        const augrec &a = cur_[i], &b = prop_[i];
        return pairs_ && a.group != b.group && a.group != 0 && b.group != 0 &&
               (a.coltime > 0) == (b.coltime > 0);
    };
    transitions_.clear();
    index_pending_.assign(changed.begin(), changed.end());
    for (int i : changed) {
        if (!renaming(i)) {
            change(i, cur_[i], prop_[i], cur_[i]);
            continue;
        }
        const std::pair<int, int> t(cur_[i].group, prop_[i].group);
        auto at = std::find_if(transitions_.begin(), transitions_.end(),
                               [&](const Transition &x) { return x.groups == t; });
        if (at == transitions_.end()) at = transitions_.insert(at, Transition{t, 0, false});
        at->sequences += pairs_->sequences_of(i);
    }
    for (Transition &t : transitions_)
        t.renamed = pairs_->rename_group(t.groups.first, t.groups.second, t.sequences);
    for (int i : changed) {
        if (!renaming(i)) continue;
        augrec renamed = cur_[i];
        for (const Transition &t : transitions_)
            if (t.renamed && t.groups.first == renamed.group && t.groups.second == prop_[i].group)
                renamed.group = t.groups.second;
        change(i, cur_[i], prop_[i], renamed);
    }
}

void IncrementalLikelihood::stage(const std::vector<int> &changed) {
    if (staged_) reject();
    days_.open();
    groups_.open();
    if (pairs_) pairs_->open();
    saved_fn_ = fn_;
    saved_fn_literal_ = fn_literal_;
    fn_cells_.open();
    change_all(changed);
    staged_ = true;
}

const RecordIndex &IncrementalLikelihood::index() const {
    if (staged_ && !index_pending_.empty()) {
        index_.open();
        for (int i : index_pending_) index_.change(i, cur_[i], prop_[i]);
        index_pending_.clear();
        index_staged_ = true;
    }
    return index_;
}

void IncrementalLikelihood::accept() {
    days_.keep();
    groups_.keep();
    // Written unlogged: nothing will take them back.
    for (int i : index_pending_) index_.change(i, cur_[i], prop_[i]);
    index_pending_.clear();
    if (index_staged_) index_.keep();
    index_staged_ = false;
    if (pairs_) pairs_->keep();
    fn_cells_.keep();
    staged_ = false;
}

void IncrementalLikelihood::reject() {
    days_.undo();
    groups_.undo();
    index_pending_.clear();
    if (index_staged_) index_.undo();
    index_staged_ = false;
    if (pairs_) pairs_->undo();
    fn_cells_.undo();
    fn_ = saved_fn_;
    fn_literal_ = saved_fn_literal_;
    staged_ = false;
}

bool IncrementalLikelihood::col_pop(int day, int &count) const {
    if (!days_.complete()) return false;
    count = days_.population(day);
    return true;
}

bool IncrementalLikelihood::out_pop(int day, int &count) const {
    return index().importations_before(day, count);
}

bool IncrementalLikelihood::offspring_limit(int pid, int &limit) const {
    return index().offspring_limit(followed(), pid, limit);
}

bool IncrementalLikelihood::nth(int rank, int n, int k, int &position) const {
    if (n != n_) return false;
    position = index().nth(rank, k);
    return true;
}

bool IncrementalLikelihood::nth_source(int n, int pid, int day, int s, int &position) const {
    return n == n_ && index().nth_source(followed(), pid, day, s, position);
}

bool IncrementalLikelihood::nth_earlier_importation(int n, int day, int g, int &position) const {
    return n == n_ && index().nth_earlier_importation(followed(), day, g, position);
}

const std::vector<int> &IncrementalLikelihood::members_in_order(int group) {
    index().members_in_order(group, members_);
    return members_;
}

const std::vector<int> &IncrementalLikelihood::descendants(int at) {
    index().descendants(at, members_);
    return members_;
}

int IncrementalLikelihood::groups_with_change(int i) {
    groups_.remove(cur_[i]);
    groups_.add(prop_[i]);
    const int groups = groups_.groups();
    groups_.remove(prop_[i]);
    groups_.add(cur_[i]);
    return groups;
}

int IncrementalLikelihood::num_fn() {
    // The literal count prints the warnings of the days that need them.
    if (fn_literal_ > 0) return Num_FN(followed(), results_);
    return static_cast<int>(fn_);
}

double IncrementalLikelihood::tests_term(double z) {
    return tests_term_of(TP, num_fn(), log_z_.of(z));
}

// Sum over population sizes c, smallest first, of the acquisitions at c
// times the term of one acquisition at c.
double IncrementalLikelihood::acquisitions_sum(double beta) {
    const int bound = days_.population_bound();
    if (terms_.empty() || terms_beta_ != beta || !(terms_beta_ == terms_beta_)) {
        terms_.clear();
        terms_beta_ = beta;
    }
    for (int c = static_cast<int>(terms_.size()); c <= bound; ++c)
        terms_.push_back(acquisition_term(beta, c));
    double sum = 0.0;
    for (int c = 0; c <= bound; ++c) {
        const int m = days_.acquisitions_at(c);
        if (m != 0) sum += static_cast<double>(m) * terms_[static_cast<size_t>(c)];
    }
    return sum;
}

void IncrementalLikelihood::print_zero_populations() const {
    const augrec *arr = followed();
    for (int j = 0; j < n_; ++j) {
        const augrec &r = arr[j];
        if (r.imported == 0 && r.source != 0 && days_.population(r.coltime) == 0)
            report_zero_col_pop(r.coltime, r.pid);
    }
}

double IncrementalLikelihood::trans_term(double beta) {
    if (!days_.complete()) return likelihoodtrans(followed(), beta);
    const double acquisitions = acquisitions_sum(beta);
    if (days_.acquisitions_at(0) > 0) print_zero_populations();
    return acquisitions - beta * static_cast<double>(days_.exposure());
}

double IncrementalLikelihood::genetic_term(double gamma, double gamma_G, double tpar) {
    if (!has_genetic_term(genmodel_)) return 0.0;
    const CachedPairLogs::Entry *logs = pairs_ ? &pair_logs_.of(gamma, gamma_G, tpar) : nullptr;
    if (!logs || !logs->by_category)
        return genmodel_ == kModelIS
                   ? likelihoodgen_IS(followed(), distance_, gamma, gamma_G, tpar, seq_pid_)
                   : likelihoodgen_TD(followed(), distance_, gamma, gamma_G, tpar, seq_pid_);
    pairs_->print_messages(followed());
    const double sum = pair_sum(pairs_->totals(), logs->logs, genmodel_);
    if (genmodel_ == kModelTD) return sum;
    return sum + group_term(groups_.groups(), groups_.imports(), log_tpar_.of(tpar));
}

double IncrementalLikelihood::loglikelihood(const double *params, int n_imports) {
    // likelihoodimport, from the kept logarithms of p.
    double ll = import_term(log_p_.of(params[kP]), n_imports, num_patients);
    ll += tests_term(params[kZ]);
    ll += trans_term(params[kBeta]);
    if (has_genetic_term(genmodel_)) ll += genetic_term(params[kGamma], params[kGammaG], params[kTpar]);
    return ll;
}

std::string IncrementalLikelihood::check_against_fresh_count() const {
    const IncrementalLikelihood fresh(followed(), followed(), results_, distance_, seq_pid_,
                                      genmodel_);
    const Counts kept = counts(), now = fresh.counts();
    if (kept == now) return std::string();
    const char *what = !(kept.days == now.days)       ? "colonised populations and avoided days"
                       : !(kept.has_pairs == now.has_pairs) || !(kept.pairs == now.pairs)
                           ? "sequence pair counts"
                       : kept.fn != now.fn || kept.fn_literal != now.fn_literal
                           ? "false negatives"
                       : kept.index != now.index ? "record index"
                                                 : "importations and groups";
    return std::string("the incremental ") + what + " differ from a fresh count of the state.";
}

IncrementalLikelihood::Counts IncrementalLikelihood::counts() const {
    Counts c;
    c.days = days_.counts();
    c.has_pairs = pairs_ != nullptr;
    if (pairs_) c.pairs = pairs_->counts();
    c.imports = groups_.imports();
    c.groups = groups_.groups();
    c.group_members = groups_.members();
    c.fn = fn_;
    c.fn_literal = fn_literal_;
    c.index = index().fingerprint();
    return c;
}

}  // namespace velquor
