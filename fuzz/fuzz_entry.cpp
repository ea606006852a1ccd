// libFuzzer target: set-up and a few iterations of either entry point on a
// ward decoded from the fuzzer's bytes, with the scripted test host drawing
// from a generator seeded by the input.  A refusal or a run-time error is a
// host error (thrown by the test host) and is fine; a crash, a sanitizer
// report or a leak is a finding.  Wards marked so run through
// velquor_chain_part, the entry velquor_mcmc() uses, in the form R hands it
// a study (as_r_study): one run of the whole chain, then the same chain cut
// into parts at the ward's cut points, each part starting from what the one
// before handed on; the parts' traces, one after the other, must be the
// whole run's byte for byte, and the last part must hand on the whole run's
// state.  A whole run that finishes with a part that does not is a finding
// too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "sampler/test_hooks.h"
#include "test_host.h"
#include "velquor.h"
#include "ward_codec.h"

namespace {

constexpr int kRunId = 1;

std::string &folder() {
    static std::string dir;
    return dir;
}

// The trace of a run under a prefix, as format_trace_name names it.
std::string trace_of(const std::string &prefix) {
    return prefix + "WGS_mcmc" + std::to_string(kRunId) + ".txt";
}

const char *const kPartNames[] = {"whole-", "part0-", "part1-", "part2-", "part3-"};

void remove_traces() {
    std::remove(trace_of(folder() + "/").c_str());
    for (const char *name : kPartNames) std::remove(trace_of(folder() + "/" + name).c_str());
}

void remove_folder() {
    remove_traces();
    rmdir(folder().c_str());
}

// Every run writes its trace into one scratch folder, removed at exit.
std::string trace_prefix() {
    if (folder().empty()) {
        std::string t = "/tmp/velquor-fuzz-XXXXXX";
        if (!mkdtemp(&t[0])) std::abort();
        folder() = t;
        std::atexit(remove_folder);
    }
    return folder() + "/";
}

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a chain hands from one part to the next, beside the network and the
// step sizes that velquor_chain_part rewrites in the ward's own vectors.
struct Carry {
    explicit Carry(int n) : added(static_cast<size_t>(n)) {}
    std::vector<double> params = std::vector<double>(6);
    std::vector<int> added;
    std::vector<int> counts = std::vector<int>(4);
    std::vector<int> n_accept = std::vector<int>(4);
    std::vector<int> context = std::vector<int>(2);
    std::vector<double> adapted = std::vector<double>(5);
};

// A finding of the oracle: what differed, then the crash libFuzzer keeps.
[[noreturn]] void differ(const char *what) {
    std::fprintf(stderr, "chain in parts: %s\n", what);
    __builtin_trap();
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Iterations first .. first + n_iter - 1 of the ward's chain; false when
// the part was refused or stopped.
bool run_part(fuzzward::Ward &w, int first, int n_iter, Carry &c, const std::string &prefix,
              double *sampler) {
    std::string p = prefix;
    char *prefixes[1] = {&p[0]};
    int run_id = kRunId;
    int kernel = w.exact ? 1 : 0;
    try {
        velquor_chain_part(&w.num_patients, w.pid.data(), w.adm.data(), w.dis.data(),
                           w.coltime.data(), w.source.data(), w.group.data(), w.results.data(),
                           &w.genmodel, &w.num_sequences, w.seq_pid.data(), w.distance.data(),
                           &n_iter, &w.n_aug, &w.studyspan, w.stepsd, w.prior, &run_id,
                           prefixes, &w.print_exp, &w.augmode, &kernel, &first,
                           c.params.data(), c.added.data(), c.counts.data(), c.n_accept.data(),
                           c.context.data(), sampler, c.adapted.data());
    } catch (const testhost::HostError &) {
        return false;
    }
    return true;
}

int positive_mod(int v, int m) { return ((v % m) + m) % m; }

// The ward as velquor_mcmc() hands a checked study to the native side:
// patients numbered by row, stays inside the study, results -1, 0 or 1
// inside the stays only, the default start (every patient with a positive
// result imported on admission, founding a group of its own), sequences of
// patients with symmetric distances, positive finite step sizes and prior,
// a console period R accepts.  The sizes, days, results, distances,
// settings and cut points stay the fuzzer's.  False for a ward with no
// study days, which R never hands on.
bool as_r_study(fuzzward::Ward &w) {
    if (w.studyspan < 1) return false;
    const int n = w.num_patients, span = w.studyspan, row = span + 1;
    for (int i = 0; i < n; ++i) {
        w.pid[i] = i + 1;
        w.adm[i] = 1 + positive_mod(w.adm[i], span);
        w.dis[i] = w.adm[i] + positive_mod(w.dis[i], span - w.adm[i] + 1);
        int *res = &w.results[static_cast<size_t>(i) * row];
        res[0] = w.pid[i];
        bool positive = false;
        for (int d = 1; d <= span; ++d) {
            res[d] = d < w.adm[i] || d > w.dis[i] ? -1 : positive_mod(res[d], 3) - 1;
            positive = positive || res[d] == 1;
        }
        w.coltime[i] = positive ? w.adm[i] : 0;
        w.source[i] = w.group[i] = positive ? w.pid[i] : 0;
    }
    if (n == 0) w.num_sequences = 0;
    const int s = w.num_sequences;
    w.seq_pid.resize(s);
    w.distance.resize(static_cast<size_t>(s) * s);
    for (int a = 0; a < s; ++a) {
        w.seq_pid[a] = 1 + positive_mod(w.seq_pid[a], n);
        w.distance[static_cast<size_t>(a) * s + a] = 0;
        for (int b = a + 1; b < s; ++b) {
            const int d = positive_mod(w.distance[static_cast<size_t>(a) * s + b], 200);
            w.distance[static_cast<size_t>(a) * s + b] = w.distance[static_cast<size_t>(b) * s + a] = d;
        }
    }
    for (double &v : w.stepsd)
        if (!(v > 0 && v < 1e10)) v = 0.02;
    for (double &v : w.prior)
        if (!(v > 0 && v < 1e10)) v = 1;
    if (!(w.print_exp >= 0 && w.print_exp <= 8)) w.print_exp = 3;
    if (w.genmodel == 3) w.genmodel = 0;
    if (w.augmode < 0) w.augmode = 2;
    return true;
}

// The whole chain, then the same chain in parts; see the head of the file.
void run_in_parts(const fuzzward::Ward &ward) {
    double sampler[6] = {ward.slice ? 1.0 : 0.0, static_cast<double>(ward.sweeps),
                         static_cast<double>(ward.warmup), 1, 1, 1};
    const int total = ward.part_iter;
    const std::string dir = trace_prefix();

    testhost::reset();
    testhost::use_generator(ward.seed);
    fuzzward::Ward whole = ward;
    Carry whole_carry(whole.num_patients);
    const bool finished = run_part(whole, 1, total, whole_carry, dir + kPartNames[0], sampler);
    const std::string whole_trace = file_text(trace_of(dir + kPartNames[0]));

    testhost::reset();
    testhost::use_generator(ward.seed);
    fuzzward::Ward parts = ward;
    Carry carry(parts.num_patients);
    std::string traces;
    int first = 1;
    std::vector<int> ends = ward.cuts;
    ends.push_back(total);
    for (size_t k = 0; k < ends.size(); ++k) {
        const std::string prefix = dir + kPartNames[k + 1];
        if (!run_part(parts, first, ends[k] - first + 1, carry, prefix, sampler)) {
            // Refused where the whole run was refused too: the same checks.
            if (finished) differ("a part stopped where the whole run finished");
            remove_traces();
            return;
        }
        traces += file_text(trace_of(prefix));
        first = ends[k] + 1;
    }
    remove_traces();
    if (!finished) differ("the parts finished where the whole run stopped");
    if (traces != whole_trace) differ("traces differ");
    if (parts.coltime != whole.coltime || parts.source != whole.source ||
        parts.group != whole.group)
        differ("networks differ");
    if (std::memcmp(parts.stepsd, whole.stepsd, sizeof parts.stepsd) != 0)
        differ("step sizes differ");
    if (!same_bits(carry.params, whole_carry.params)) differ("parameters differ");
    if (carry.added != whole_carry.added || carry.counts != whole_carry.counts)
        differ("added colonisations or counts differ");
    if (carry.n_accept != whole_carry.n_accept) differ("acceptance counts differ");
    if (carry.context != whole_carry.context) differ("context differs");
    if (!same_bits(carry.adapted, whole_carry.adapted)) differ("warm-up adaptation differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzward::Ward w = fuzzward::decode(data, size);
    testhost::reset();
    testhost::use_generator(w.seed);
    int literal = w.literal ? 1 : 0;
    velquor_literal_evaluation(&literal);
    if (w.parts && as_r_study(w)) {
        run_in_parts(w);
        return 0;
    }

    std::string prefix = trace_prefix();
    char *prefixes[1] = {&prefix[0]};
    int run_id = kRunId;
    // The exact kernel runs its default slice updates, warm-up half the run.
    double sampler[6] = {1, 2, static_cast<double>(w.n_iter > 0 ? w.n_iter / 2 : 0), 1, 1, 1};
    try {
        if (w.exact)
            network_mcmc_exact(&w.num_patients, w.pid.data(), w.adm.data(), w.dis.data(),
                               w.coltime.data(), w.source.data(), w.group.data(),
                               w.results.data(), &w.genmodel, &w.num_sequences, w.seq_pid.data(),
                               w.distance.data(), &w.n_iter, &w.n_aug, &w.studyspan, w.stepsd,
                               w.prior, &run_id, prefixes, &w.print_exp, &w.augmode, sampler);
        else
            network_mcmc(&w.num_patients, w.pid.data(), w.adm.data(), w.dis.data(),
                         w.coltime.data(), w.source.data(), w.group.data(), w.results.data(),
                         &w.genmodel, &w.num_sequences, w.seq_pid.data(), w.distance.data(),
                         &w.n_iter, &w.n_aug, &w.studyspan, w.stepsd, w.prior, &run_id,
                         prefixes, &w.print_exp, &w.augmode);
    } catch (const testhost::HostError &) {
    }
    return 0;
}
