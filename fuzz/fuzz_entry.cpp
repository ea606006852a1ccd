// libFuzzer target: set-up and a few iterations of either entry point on a
// ward decoded from the fuzzer's bytes, with the scripted test host drawing
// from a generator seeded by the input.  A refusal or a run-time error is a
// host error (thrown by the test host) and is fine; a crash, a sanitizer
// report or a leak is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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

void remove_folder() {
    std::remove((folder() + "/WGS_mcmc" + std::to_string(kRunId) + ".txt").c_str());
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzward::Ward w = fuzzward::decode(data, size);
    testhost::reset();
    testhost::use_generator(w.seed);
    int literal = w.literal ? 1 : 0;
    velquor_literal_evaluation(&literal);

    std::string prefix = trace_prefix();
    char *prefixes[1] = {&prefix[0]};
    int run_id = kRunId;
    // The exact kernel runs its default slice updates, warm-up half the run.
    double sampler[5] = {1, 2, static_cast<double>(w.n_iter > 0 ? w.n_iter / 2 : 0), 1, 1};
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
