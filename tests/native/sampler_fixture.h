// Builders for the sampler's tests: a ward handed to the entry point as its
// 21 vectors, and a run state ready for a single proposal.
#ifndef VELQUOR_SAMPLER_FIXTURE_H
#define VELQUOR_SAMPLER_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include "state/run_state.h"
#include "velquor.h"

namespace fx {

// The whole text of a file.
std::string file_text(const std::string &path);

struct Ward {
    std::vector<int> pid, adm, dis, coltime, source, group, results;
    int span = 10;
    int genmodel = 1;
    std::vector<int> seq_pid, distance;
    int n_iter = 1;
    int n_aug = 0;
    std::vector<double> stepsd{0.001, 0.05, 0.05, 0.1};
    std::vector<double> prior{1, 1, 1, 1, 0.01, 1, 1, 1};
    int run_id = 1;
    std::string prefix;  // defaults to a fresh temporary folder
    double print_exp = 2;
    int augmode = 0;
    // The exact kernel's settings of the rate updates: the random walks
    // unless a test asks for the slice updates.
    std::vector<double> sampler{0, 1, 0, 1, 1, 1};

    // Adds a patient; its results row is all -1.
    void add(const augrec &r);
    void set_result(int pid, int day, int value);

    // Calls network_mcmc (throws testhost::HostError on a host error).
    void run();
    void run_exact();
    std::string trace_path() const;
    std::vector<std::string> trace_lines() const;
};

// A run state that owns the vectors a caller would own.
struct OwnedState : velquor::RunState {
    std::vector<int> results, seq_pid;
    std::vector<double> stepsd, prior;
};

// The ward of the records as a run state after set-up, without running
// set-up's console report: context, counters, both arrays, evaluator.
struct StateBuilder {
    std::vector<augrec> records;
    int span = 10;
    int genmodel = 2;
    int augmode = 2;
    bool literal = false;
    std::vector<int> results;  // empty: every result -1
    std::vector<int> seq_pid, distance;
    std::vector<double> stepsd{0.001, 0.05, 0.05, 0.1};
    std::vector<double> prior{1, 1, 1, 1, 0.01, 1, 1, 1};

    std::unique_ptr<OwnedState> build();
};

std::vector<std::string> split_tabs(const std::string &line);
std::string temp_dir();

}  // namespace fx

#endif
