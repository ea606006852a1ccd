// The sampler's view of the likelihood and of the queries whose literal
// form costs more than a pass over the records.  A run evaluates
// incrementally: the counts follow the current state through the records
// each step changes.  The literal functions of the library give the same
// values (up to rounding) and console lines; a test hook runs whole runs on
// them, as the oracle the incremental runs are compared with.
#ifndef VELQUOR_LIKELIHOOD_EVALUATOR_H
#define VELQUOR_LIKELIHOOD_EVALUATOR_H

#include <memory>
#include <string>
#include <vector>

#include "velquor.h"

namespace velquor {

class IncrementalLikelihood;
class PidIndex;

struct StudyData {
    const int *results;
    const int *seq_pid;
    const int *distance;  // the run's working copy
    int genmodel;
};

enum class EvaluationPath { Incremental, Literal };

class Evaluator {
public:
    // cur and prop: the run's two state arrays, equal at this point (pid,
    // adm and dis of their records never change); the incremental path
    // follows them.
    Evaluator(EvaluationPath path, const StudyData &data, const augrec *cur,
              const augrec *prop);
    ~Evaluator();
    Evaluator(const Evaluator &) = delete;
    Evaluator &operator=(const Evaluator &) = delete;

    bool literal() const { return literal_; }

    double loglikelihood(const double *params, const augrec *arr, int n_imports);
    double tests_term(const augrec *arr, double z);
    double trans_term(const augrec *arr, double beta);
    double genetic_term(const augrec *arr, const double *params);
    int num_fn(const augrec *arr);
    int tot_groups(const augrec *arr);
    // tot_groups of the proposed array, written at most at position i.
    int tot_groups(const augrec *prop, int i);
    int directdescendant(const augrec *arr, int pid, int ancestor);
    // The same question without directdescendant's visit budget or messages.
    bool descends_from(const augrec *arr, int pid, int ancestor);
    // First day of the stay of arr[pos] with a positive result; dis if none.
    int first_positive(const augrec *arr, int pos);

    // The records of arr in `group`, in array order, when an index follows
    // arr; nullptr otherwise (the caller then scans the records).
    const std::vector<int> *members_in_order(const augrec *arr, int group);
    // The records colonised from arr[pos], directly or down a chain of
    // sources, in array order, when an index follows arr; nullptr otherwise.
    const std::vector<int> *descendants(const augrec *arr, int pos);
    // Whether an index follows arr; if so, `count` is the number of its
    // importations whose group is `group`.
    bool importations_carrying(const augrec *arr, int group, int &count) const;

    // A proposal differs from the current state at most at the positions
    // listed; it is evaluated next, then accepted or rejected.
    void stage(const std::vector<int> &changed);
    void accept();
    void reject();

    // The incremental evaluation, when this path runs it.
    const IncrementalLikelihood *incremental() const { return incremental_.get(); }

    // For the check mode: what differs between this evaluator and the
    // literal functions on arr, and whether ll (the run's log-likelihood of
    // arr) is this evaluator's value; empty when nothing does.  The literal
    // functions print their diagnostic lines again.
    std::string check_against_literal(const double *params, const augrec *arr, int n_imports,
                                      double ll);

private:
    // The incremental evaluation when it follows arr.
    IncrementalLikelihood *following(const augrec *arr) const;

    bool literal_;
    StudyData data_;
    const augrec *cur_ = nullptr;
    const augrec *prop_ = nullptr;
    std::unique_ptr<PidIndex> pids_;
    std::unique_ptr<IncrementalLikelihood> incremental_;
};

// Test hook: when set, runs started afterwards evaluate the literal way.
extern bool g_literal_evaluation;

// The path those hooks choose.
EvaluationPath chosen_evaluation_path();

}  // namespace velquor

#endif
