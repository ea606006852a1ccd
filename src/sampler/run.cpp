#include "sampler/run.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "host/host.h"
#include "proposal/kernel.h"
#include "sampler/augmentation_step.h"
#include "sampler/constants.h"
#include "sampler/parameter_updates.h"
#include "sampler/trace_file.h"

namespace velquor {
namespace {

// Set-up steps 1 to 8: the study context, the working data, the state
// arrays and the start-up report.
void set_up(RunState &s, const EntryArgs &a, const Periods &periods, const Kernel &kernel) {
    const Study &st = s.study;
    const int n = st.num_patients;
    publish(st);

    s.settings = RunSettings{st.genmodel, *a.n_iter,    *a.n_aug,        a.stepsd,
                             a.prior,     *a.print_exp, *a.augmode,      periods.dot,
                             periods.report, &kernel};

    host::rprintf("Initialise sequences\n");
    if (st.num_sequences > 0)
        s.distance.assign(st.distance,
                          st.distance + static_cast<size_t>(st.num_sequences) * st.num_sequences);
    s.data = StudyData{st.results, st.seq_pid, s.distance.data(), st.genmodel};

    for (int k = 0; k < kNumParams; ++k) s.params[k] = s.params_prop[k] = kStartParams[k];

    host::get_rng_state();

    s.counts = st.start_counts;
    s.cur = st.start;
    s.prop = s.cur;
    s.is_touched.assign(n, 0);
    s.touched.reserve(n);

    TP = Num_TP(s.cur.data(), st.results);
    s.eval.reset(new Evaluator(g_literal_evaluation, s.data, s.cur.data()));
    host::rprintf("\nTP: %d\n", TP);
    host::rprintf("FN: %d\n", s.eval->num_fn(s.cur.data()));

    print_start_report(s);
}

std::string describe(const char *what, const TraceFile &trace) {
    return std::string(what) + " the trace file '" + trace.name() + "': " + trace.reason();
}

RunOutcome run_loop(RunState &s, TraceFile &trace) {
    RunOutcome out;
    while (s.iter <= s.settings.n_iter) {
        update_parameters(s);
        augmentation_steps(s);
        trace.write_line(s.params, s.counts.n_imports, s.counts.n_acq, s.counts.n_groups,
                         s.ll_cur, s.cur.data(), num_patients);
        if (trace.failed()) {
            out.status = RunStatus::Failed;
            out.message = describe("velquor: could not write to", trace);
            return out;
        }
        out.lines_written = s.iter;
        s.iter += 1;
        if (s.iter <= s.settings.n_iter && host::interrupt_requested()) {
            out.status = RunStatus::Interrupted;
            return out;
        }
    }
    return out;
}

RunOutcome run_with_state(RunState &s, const EntryArgs &a, const Periods &periods,
                          const Kernel &kernel) {
    set_up(s, a, periods, kernel);

    TraceFile trace;
    std::string name = TraceFile::name_for(a.out_prefix ? a.out_prefix[0] : nullptr, *a.run_id);
    host::rprintf("File: %s\n", name.c_str());
    RunOutcome out;
    if (!trace.open(name)) {
        host::put_rng_state();
        out.status = RunStatus::Failed;
        out.message = describe("velquor: cannot open", trace);
        return out;
    }
    s.lpr = 0.0;
    s.iter = 1;

    out = run_loop(s, trace);
    bool closed = trace.close();
    if (out.status == RunStatus::Failed || !closed) trace.trim_partial_line();
    host::put_rng_state();
    if (!closed && out.status != RunStatus::Failed) {
        out.status = RunStatus::Failed;
        out.message = describe("velquor: could not complete", trace);
    }
    if (out.status == RunStatus::Interrupted) {
        // .C hands nothing back after an error, so the tuned step sizes
        // travel in the message.
        const double *sd = s.settings.stepsd;
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "velquor: interrupted after %d iteration%s; the trace file holds them. "
                      "Step sizes: %.17g %.17g %.17g %.17g.",
                      out.lines_written, out.lines_written == 1 ? "" : "s", sd[0], sd[1], sd[2],
                      sd[3]);
        out.message = buf;
    }
    return out;
}

}  // namespace

RunOutcome run_sampler(const EntryArgs &args, const Periods &periods, Study study,
                       const Kernel &kernel) {
    try {
        RunState s;
        s.study = std::move(study);
        return run_with_state(s, args, periods, kernel);
    } catch (const std::bad_alloc &) {
        RunOutcome out;
        out.status = RunStatus::Failed;
        out.message = "velquor: not enough memory for this run.";
        return out;
    }
}

void run_entry(const EntryArgs &args, const Kernel &kernel) {
    // Kept outside every frame that owns resources, so that the host's error
    // (a long jump in R) skips no destructor.
    static char message[8192];
    bool failed = false;
    {
        Periods periods{0, 0};
        std::string problem = check_entry_args(args, &periods);
        Study study;
        if (problem.empty()) {
            try {
                study = read_study(args);
                problem = kernel.check_start(study);
            } catch (const std::bad_alloc &) {
                problem = "not enough memory for this run.";
            }
        }
        if (problem.empty()) {
            RunOutcome out = run_sampler(args, periods, std::move(study), kernel);
            if (out.status != RunStatus::Finished) problem = out.message;
        } else {
            problem = "velquor: " + problem;
        }
        if (!problem.empty()) {
            std::snprintf(message, sizeof message, "%s", problem.c_str());
            failed = true;
        }
    }
    if (failed) host::raise_error(message);
}

}  // namespace velquor
