// The sampler's view of the likelihood and of the queries whose literal
// form costs more than a pass over the records.  Two paths give the same
// values and console lines: the literal functions of the library, and the
// indexed evaluation that the sampler runs by default.  The literal path is
// kept for tests and benchmarks.
#ifndef VELQUOR_LIKELIHOOD_EVALUATOR_H
#define VELQUOR_LIKELIHOOD_EVALUATOR_H

#include <memory>
#include <string>

#include "velquor.h"

namespace velquor {

class FastLikelihood;
class PidIndex;
class GroupCounter;

struct StudyData {
    const int *results;
    const int *seq_pid;
    const int *distance;  // the run's working copy
    int genmodel;
};

class Evaluator {
public:
    // arr: the starting state; pid, adm and dis of its records never change.
    Evaluator(bool literal, const StudyData &data, const augrec *arr);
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
    int directdescendant(const augrec *arr, int pid, int ancestor);
    // The same question without directdescendant's visit budget or messages.
    bool descends_from(const augrec *arr, int pid, int ancestor);
    // First day of the stay of arr[pos] with a positive result; dis if none.
    int first_positive(const augrec *arr, int pos);

    // For the check mode: what differs between this evaluator and the
    // literal functions on arr, and whether ll (the run's log-likelihood of
    // arr) is this evaluator's value; empty when nothing does.  The literal
    // functions print their diagnostic lines again.
    std::string check_against_literal(const double *params, const augrec *arr, int n_imports,
                                      double ll);

private:
    bool literal_;
    StudyData data_;
    std::unique_ptr<FastLikelihood> fast_;
    std::unique_ptr<PidIndex> pids_;
    std::unique_ptr<GroupCounter> groups_;
};

// Test hook: when set, runs started afterwards evaluate the literal way.
extern bool g_literal_evaluation;

}  // namespace velquor

#endif
