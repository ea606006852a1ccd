// The sampler's view of the likelihood of a state and, through its state
// queries, of everything the proposals ask of a state.  A run evaluates
// incrementally: the counts follow the current state through the records
// each step changes.  The literal functions of the library give the same
// values (up to rounding) and console lines; a test hook runs whole runs on
// them, as the oracle the incremental runs are compared with.
#ifndef VELQUOR_LIKELIHOOD_EVALUATOR_H
#define VELQUOR_LIKELIHOOD_EVALUATOR_H

#include <memory>
#include <string>
#include <vector>

#include "likelihood/state_queries.h"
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

    // The power b of the observation terms (the tests' term and the
    // sequence pairs' terms) in every value below: the network's own law
    // (importations, acquisitions and, under IS, the groups' term) and the
    // priors are never tempered, so at b = 0 the target is a law that does
    // not see the data.  At b = 1 every value is the plain likelihood's,
    // bit for bit.  Whatever evaluates a state through this class, every
    // move and every rate update, targets the tempered law.
    void set_temperature(double b) { temperature_ = b; }
    double temperature() const { return temperature_; }

    double loglikelihood(const double *params, const augrec *arr, int n_imports);
    double tests_term(const augrec *arr, double z);
    double trans_term(const augrec *arr, double beta);
    double genetic_term(const augrec *arr, const double *params);
    int num_fn(const augrec *arr);

    // The observation terms of arr, untempered: the tests' term plus the
    // sequence pairs' terms (log p(data | state, rates)).  Stepping-stone
    // estimates of the marginal likelihood weigh draws by its powers.
    double observation_term(const double *params, const augrec *arr);

    // The questions the proposals ask of the run's arrays.
    const StateQueries &queries() const { return *queries_; }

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
    double plain_loglikelihood(const double *params, const augrec *arr, int n_imports);
    double plain_tests_term(const augrec *arr, double z);
    double plain_genetic_term(const augrec *arr, const double *params);
    // Under IS, the term of how the importations fall into groups, which
    // the genetic term holds beside the pairs' terms; 0 otherwise.
    double group_part(const augrec *arr, double tpar);
    // The literal functions' value of loglikelihood(), tempered alike.
    double literal_loglikelihood(const double *params, const augrec *arr, int n_imports);

    bool literal_;
    double temperature_ = 1.0;
    StudyData data_;
    std::unique_ptr<PidIndex> pids_;
    std::unique_ptr<IncrementalLikelihood> incremental_;
    std::unique_ptr<StateQueries> queries_;
};

// Test hook: when set, runs started afterwards evaluate the literal way.
extern bool g_literal_evaluation;

// The path that hook chooses.
EvaluationPath chosen_evaluation_path();

}  // namespace velquor

#endif
