/*
 * Sets up the sampler's tests by two routes. A ward gathers its patients in parallel vectors,
 * passes them by pointer to an entry point, and is then judged by the trace file the run leaves
 * under its prefix. The builder skips the entry point and assembles a run state directly, also
 * setting the shared study variables, so the state built last is the one they describe. Both
 * routes lay results out as one row per patient of span + 1 ints, the pid followed by days 1 to
 * span.
 */
#include "sampler_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "proposal/kernel.h"
#include "sampler/constants.h"

namespace fx {

// mkdtemp overwrites the X's in place, so it needs the string's own buffer. The closing slash
// matters because file names are appended directly; if no folder can be made, /tmp/ is returned.
std::string temp_dir() {
    std::string t = "/tmp/velquor-test-XXXXXX";
    char *d = mkdtemp(&t[0]);
    return std::string(d ? d : "/tmp") + "/";
}

std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The row's width comes from the span at this moment, so set the span before adding the first
// patient.
void Ward::add(const augrec &r) {
    pid.push_back(r.pid);
    adm.push_back(r.adm);
    dis.push_back(r.dis);
    coltime.push_back(r.coltime);
    source.push_back(r.source);
    group.push_back(r.group);
    results.push_back(r.pid);
    for (int d = 1; d <= span; ++d) results.push_back(-1);
}

// Writes to every row with this pid, and to none if the pid is absent. Day 0 is the pid's own
// cell. With span 10, day 3 of row 2 is element 2 * 11 + 3 = 25.
void Ward::set_result(int p, int day, int value) {
    for (size_t row = 0; row < pid.size(); ++row)
        if (pid[row] == p) results[row * (span + 1) + day] = value;
}

namespace {
// The entry point gets pointers into the ward itself, so whatever it writes there stays in the
// ward. The prefix is stored before the call so that the trace can be found afterwards.
template <class Fn, class... Extra>
void call(Ward &w, Fn fn, Extra... extra) {
    if (w.prefix.empty()) w.prefix = temp_dir();
    int n = static_cast<int>(w.pid.size());
    int nseq = static_cast<int>(w.seq_pid.size());
    std::vector<char> prefix(w.prefix.begin(), w.prefix.end());
    prefix.push_back('\0');
    char *prefixes[1] = {prefix.data()};
    fn(&n, w.pid.data(), w.adm.data(), w.dis.data(), w.coltime.data(), w.source.data(),
       w.group.data(), w.results.data(), &w.genmodel, &nseq, w.seq_pid.data(),
       w.distance.data(), &w.n_iter, &w.n_aug, &w.span, w.stepsd.data(), w.prior.data(),
       &w.run_id, prefixes, &w.print_exp, &w.augmode, extra...);
}
}  // namespace

void Ward::run() { call(*this, network_mcmc); }
void Ward::run_exact() { call(*this, network_mcmc_exact, sampler.data()); }

std::string Ward::trace_path() const {
    return prefix + "WGS_mcmc" + std::to_string(run_id) + ".txt";
}

std::vector<std::string> Ward::trace_lines() const {
    std::ifstream in(trace_path());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// An empty line gives no fields, and a closing tab adds no empty last one: "a", tab, "b", tab
// gives two.
std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) out.push_back(field);
    return out;
}

std::unique_ptr<OwnedState> StateBuilder::build() {
    using namespace velquor;
    auto s = std::make_unique<OwnedState>();
    const int n = static_cast<int>(records.size());
    num_patients = n;
    studyspan = span;
    num_sequences = static_cast<int>(seq_pid.size());
    if (results.empty()) {
        for (const augrec &r : records) {
            results.push_back(r.pid);
            for (int d = 1; d <= span; ++d) results.push_back(-1);
        }
    }
    // The vectors are copied into the state before their addresses are taken below; resizing them
    // later would leave those pointers dangling.
    s->results = results;
    s->seq_pid = seq_pid;
    s->stepsd = stepsd;
    s->prior = prior;
    s->distance = distance;
    s->data = StudyData{s->results.data(), s->seq_pid.data(), s->distance.data(), genmodel};
    s->settings = RunSettings{genmodel, 1, 1, s->stepsd.data(), s->prior.data(), 2.0, augmode,
                              100, 1000, &reference_kernel()};
    for (int k = 0; k < kNumParams; ++k) s->params[k] = s->params_prop[k] = kStartParams[k];
    const Counters c = count_records(records.data(), n);
    s->counts = c;
    // Added colonisations are returned to the negatives: 4 patients with 1 importation and 2
    // acquisitions, one of them added, give 4 - 2 - 1 + 1 = 2.
    allneg = n - c.n_acq - c.n_imports + c.n_added;

    // The study the records belong to: its start is the records with the
    // added colonisations taken back.
    Study &st = s->study;
    st.num_patients = n;
    st.studyspan = span;
    st.num_sequences = num_sequences;
    st.genmodel = genmodel;
    st.results = s->results.data();
    st.seq_pid = s->seq_pid.data();
    st.distance = s->distance.data();
    st.start = records;
    for (augrec &r : st.start)
        if (r.added == 1) r = augrec{r.adm, r.dis, 0, 0, 0, 0, r.pid, 0};
    // Counted after the reset above, so these can differ from the state's current counters.
    st.start_counts = count_records(st.start.data(), n);
    st.allneg = allneg;
    s->cur = records;
    s->prop = records;
    s->is_touched.assign(n, 0);
    s->touched.reserve(n);
    TP = Num_TP(s->cur.data(), s->data.results);
    s->eval.reset(new Evaluator(literal ? EvaluationPath::Literal : EvaluationPath::Incremental,
                                s->data, s->cur.data(), s->prop.data()));
    // Comes last because it needs the evaluator, the starting rates and the current records.
    s->ll_cur = s->eval->loglikelihood(s->params, s->cur.data(), c.n_imports);
    return s;
}

}  // namespace fx
