// The log-likelihood of the sampler's current state, from integer counts
// kept up to date by the records each step rewrites.  The value is one fixed
// formula of those counts and the parameters, so a state gives the same
// double whatever steps led to it; the counts of a proposal are staged on
// top of the current ones and kept on acceptance or put back on rejection.
// Every diagnostic line of the literal evaluation is printed as it would
// be.  Where the counts cannot vouch for a term (repeated pids and days
// outside the run's window, which the exact kernel refuses at the start;
// result values other than -1, 0 and 1, whose warnings only the literal
// count prints; degenerate rates) the term is the literal function's of the
// followed array, the reference kernel's own account of such states.
#ifndef VELQUOR_LIKELIHOOD_INCREMENTAL_LIKELIHOOD_H
#define VELQUOR_LIKELIHOOD_INCREMENTAL_LIKELIHOOD_H

#include <memory>
#include <string>
#include <vector>

#include "likelihood/day_census.h"
#include "likelihood/import_groups.h"
#include "likelihood/log_cache.h"
#include "likelihood/pair_aggregates.h"
#include "likelihood/pair_table.h"
#include "likelihood/record_index.h"
#include "velquor.h"
#include "ward/pid_index.h"
#include "ward/results_index.h"

namespace velquor {

class IncrementalLikelihood {
public:
    // cur: the state the counts start from and follow (its pid, adm and dis
    // never change); prop: the array in which proposals are written.  Every
    // pointer must outlive this.  Reads the study context.
    IncrementalLikelihood(const augrec *cur, const augrec *prop, const int *results,
                          const int *distance, const int *seq_pid, int genmodel);

    // Whether the counts describe arr: the current array between steps, the
    // proposed one while a proposal is staged.
    bool follows(const augrec *arr) const {
        return staged_ ? arr == prop_ : arr == cur_;
    }

    // The census and network queries of the followed state: each sets the
    // answer and returns true, or returns false when the counts cannot tell.
    bool col_pop(int day, int &count) const;
    bool out_pop(int day, int &count) const;
    bool offspring_limit(int pid, int &limit) const;
    // Position of the k-th of the first n records of a rank of RecordIndex
    // (colonised, uncolonised, added); -1 when there are fewer than k.
    bool nth(int rank, int n, int k, int &position) const;
    // Position of the s-th of the first n records that could pass the
    // colonisation to patient pid on day (can_be_source), or -1.
    bool nth_source(int n, int pid, int day, int s, int &position) const;
    // Position of the g-th of the first n records that is an importation
    // admitted before day, or -1.
    bool nth_earlier_importation(int n, int day, int g, int &position) const;
    // Importations of the followed state other than the record at `except`
    // whose group is `group`, admitted before day.
    int importations_in_group_before(int group, int day, int except) const {
        return index().importations_in_group_before(followed(), group, day, except);
    }
    // tot_groups of prop while it differs from the followed current state
    // at most at position i.
    int groups_with_change(int i);
    // The records of the followed state in `group`, in array order.
    const std::vector<int> &members_in_order(int group);
    // The descendants of the record at `at` in the followed state, in array
    // order (RecordIndex::descendants).
    const std::vector<int> &descendants(int at);
    // Importations of the followed state whose group is `group`.
    int importations_carrying(int group) const { return groups_.carrying(group); }
    // tot_groups of the followed state.
    int groups() const { return groups_.groups(); }
    int imports() const { return groups_.imports(); }
    // The run's records and results, indexed once.
    const PidIndex &pids() const { return pids_; }
    const ResultsIndex &results_index() const { return results_index_; }

    // The proposed array differs from the current one at most at the
    // positions listed (each once).
    void stage(const std::vector<int> &changed);
    // The proposed state becomes the current one (the caller copies it).
    void accept();
    void reject();

    // The terms of the followed state, as Evaluator names them.
    double loglikelihood(const double *params, int n_imports);
    double tests_term(double z);
    double trans_term(double beta);
    double genetic_term(double gamma, double gamma_G, double tpar);
    int num_fn();

    // Every count, for comparing a state kept up to date with one counted
    // afresh.
    struct Counts {
        DayCensus::Counts days;
        bool has_pairs;
        PairAggregates::Counts pairs;
        int imports, groups;
        std::vector<std::pair<int, int>> group_members;
        long long fn;
        int fn_literal;
        std::vector<int> index;
        bool operator==(const Counts &o) const;
    };
    Counts counts() const;

    // For the check mode: which counts differ from those of the followed
    // state counted afresh; empty when none does.
    std::string check_against_fresh_count() const;

private:
    const augrec *followed() const { return staged_ ? prop_ : cur_; }
    // pairs_old: old as the pair counts know it (after a group renaming).
    void change(int i, const augrec &old, const augrec &now, const augrec &pairs_old);
    void change_all(const std::vector<int> &changed);
    void count_fn(int i, const augrec &r, int delta);
    double acquisitions_sum(double beta);
    void print_zero_populations() const;

    const augrec *cur_, *prop_;
    const int *results_, *distance_, *seq_pid_;
    int n_, genmodel_;
    PidIndex pids_;
    ResultsIndex results_index_;
    PairTable pair_table_;
    DayCensus days_;
    ImportGroups groups_;
    // The proposals' index plays no part in the likelihood, so a staged
    // proposal's records enter it only when the proposal is kept or a query
    // asks about the staged state: most proposals are rejected, and then it
    // is never touched.
    mutable RecordIndex index_;
    mutable std::vector<int> index_pending_;  // staged positions not yet in index_
    mutable bool index_staged_ = false;       // index_ holds a stage to keep or undo
    const RecordIndex &index() const;
    std::unique_ptr<PairAggregates> pairs_;  // none when pids repeat or without a genetic model
    long long fn_ = 0;
    int fn_literal_ = 0;  // records whose negatives only the literal count gives
    static constexpr long long kLiteralFn = -1;
    std::vector<long long> record_fn_;  // each record's share of fn_, or kLiteralFn
    UndoLog<long long> fn_cells_;
    long long saved_fn_ = 0;
    int saved_fn_literal_ = 0;
    bool staged_ = false;
    struct Transition {
        std::pair<int, int> groups;  // from, to
        int sequences;
        bool renamed;
    };
    std::vector<Transition> transitions_;  // scratch of change_all
    std::vector<int> members_;             // scratch of members_in_order

    CachedLogPair log_p_, log_z_, log_tpar_;
    CachedPairLogs pair_logs_;

    // acquisition_term(beta, c) for c = 0.. at the last beta asked for.
    double terms_beta_ = 0.0;
    std::vector<double> terms_;
};

}  // namespace velquor

#endif
