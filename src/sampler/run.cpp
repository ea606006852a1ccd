/*
 * Takes one entry call from raw arguments to a recorded outcome. run_entry checks the input and
 * builds the study, run_sampler owns the state and turns exhausted memory into an outcome, and
 * run_with_state sets up, opens the files, loops and closes. Failures travel as a RunOutcome that
 * starts as Finished and is changed by whatever stops the run. A host error is raised only at the
 * very end, after the scope holding the resources has closed. For a chain, set_up reads what
 * hand_on wrote at the end of the previous part.
 */
#include "sampler/run.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "host/host.h"
#include "proposal/kernel.h"
#include "sampler/augmentation_step.h"
#include "sampler/check_mode.h"
#include "sampler/constants.h"
#include "sampler/parameter_updates.h"
#include "sampler/rate_support.h"
#include "sampler/rates_between_steps.h"
#include "sampler/read_study.h"
#include "sampler/sampler_settings.h"
#include "sampler/test_hooks.h"
#include "sampler/trace_file.h"

namespace velquor {
namespace {

// Set-up steps 1 to 8: the study context, the working data, the state
// arrays and the start-up report.
// A resumed part (carry) starts from the state its chain ended the last
// part in.
void set_up(RunState &s, const EntryArgs &a, const Periods &periods, const Kernel &kernel,
            const SamplerSettings &sampler, const ChainCarry *carry) {
    const Study &st = s.study;
    const int n = st.num_patients;
    publish(st);

    // The stepsd pointer refers to the caller's vector, so tuning during the run changes that
    // vector. n_iter is still a count here; run_with_state turns it into a last iteration number.
    s.settings = RunSettings{st.genmodel, *a.n_iter,    *a.n_aug,        a.stepsd,
                             a.prior,     *a.print_exp, *a.augmode,      periods.dot,
                             periods.report, &kernel, sampler};

    host::rprintf("Initialise sequences\n");
    // The run works on its own copy of the matrix. The cast comes before the product because 50000
    // sequences give 2.5e9 entries, more than a 32-bit int holds.
    if (st.num_sequences > 0)
        s.distance.assign(st.distance,
                          st.distance + static_cast<size_t>(st.num_sequences) * st.num_sequences);
    // Must follow the assign above, which can move the storage this pointer refers to.
    s.data = StudyData{st.results, st.seq_pid, s.distance.data(), st.genmodel};

    const double *start = carry ? carry->params : kStartParams;
    for (int k = 0; k < kNumParams; ++k) s.params[k] = s.params_prop[k] = start[k];

    // Has to precede the run's first draw. run_with_state puts the state back on each path by
    // which it returns.
    host::get_rng_state();

    s.counts = st.start_counts;
    s.cur = st.start;
    if (carry) {
        s.counts = Counters{carry->counts[0], carry->counts[1], carry->counts[2], carry->counts[3]};
        // read_study derived allneg from the records as they stand now, which the chain has since
        // changed; the value fixed at its start replaces it.
        allneg = carry->context[1];
        for (int k = 0; k < 4; ++k) s.n_accept[k] = carry->n_accept[k];
        if (carry->adapted) s.adapt = read_adaptation(carry->adapted);
        // The entry's vectors do not hold these flags and read_study sets them to 0, so a resumed
        // part must restore them before the proposed array is copied.
        for (int i = 0; i < n; ++i) s.cur[i].added = carry->added[i];
    }
    s.prop = s.cur;
    s.is_touched.assign(n, 0);
    s.touched.reserve(n);

    // A resumed chain keeps the count taken at its start instead of counting again on the changed
    // network.
    TP = carry ? carry->context[0] : Num_TP(s.cur.data(), st.results);
    // Built once both arrays are filled, since it is handed their addresses. The temperature is
    // set before the start report evaluates any likelihood.
    s.eval.reset(new Evaluator(chosen_evaluation_path(), s.data, s.cur.data(), s.prop.data()));
    s.eval->set_temperature(sampler.temperature);
    host::rprintf("\nTP: %d\n", TP);
    host::rprintf("FN: %d\n", s.eval->num_fn(s.cur.data()));

    print_start_report(s);
}

void trace_failure(RunOutcome &out, const char *what, const TraceFile &trace,
                   const char *file_kind = "trace") {
    out.kind = OutcomeKind::Trace;
    out.reason = trace.reason();
    out.message = std::string(what) + " the " + file_kind + " file '" + trace.name() + "': " + out.reason;
}

// After a step of iteration s.iter (0: the parameter updates), in the check
// mode: false, with the outcome, when the state breaks a rule.
bool passes_checks(RunState &s, int step, RunOutcome &out) {
    // check_state returns an empty string when all rules hold; otherwise its text becomes the end
    // of the message, after the place where the run stopped.
    const int level = s.check_level;
    if (level == kCheckOff) return true;
    std::string why = check_state(s, level);
    if (why.empty()) return true;
    out.kind = OutcomeKind::Check;
    out.check_iteration = s.iter;
    out.check_step = step;
    char where[128];
    if (step == 0)
        std::snprintf(where, sizeof where, "iteration %d, after the parameter updates", s.iter);
    else
        std::snprintf(where, sizeof where, "iteration %d, augmentation step %d", s.iter, step);
    out.message = std::string("velquor: check failed at ") + where + ": " + why;
    return false;
}

// The trace's log-likelihood: the target's own at temperature 1; below
// it, the untempered observation terms, whose powers weigh the draws of a
// rung in a stepping-stone estimate of the marginal likelihood.
double traced_loglikelihood(RunState &s) {
    if (s.eval->temperature() == 1.0) return s.ll_cur;
    return s.eval->observation_term(s.params, s.cur.data());
}

// One iteration: parameters, then the augmentation steps.  False, with the
// outcome, when the check mode stopped it.
bool iterate(RunState &s, RunOutcome &out) {
    update_parameters(s);
    if (!passes_checks(s, 0, out)) return false;
    // Without augmentation the network stays as it started and an iteration is its parameter
    // updates alone.
    if (s.settings.augmode <= 0) return true;
    const int every = steps_between_rate_updates(s);
    for (int step = 1; step <= s.settings.n_aug; ++step) {
        augmentation_step(s);
        if (!passes_checks(s, step, out)) return false;
        // The last step is left out because the next iteration opens with its own updates. With
        // every 50 and n_aug 200 they come after steps 50, 100 and 150. The test for zero also
        // guards the remainder.
        if (every > 0 && step % every == 0 && step < s.settings.n_aug)
            update_rates_between_steps(s);
    }
    return true;
}

// A chain's part also writes the days file (days), a line for each of the
// trace's.
void run_loop(RunState &s, TraceFile &trace, TraceFile *days, RunOutcome &out) {
    const int first = s.iter;
    while (s.iter <= s.settings.n_iter) {
        // The outcome is already filled in, and the stopped iteration gets no trace line.
        if (!iterate(s, out)) return;
        trace.write_line(s.params, s.counts.n_imports, s.counts.n_acq, s.counts.n_groups,
                         traced_loglikelihood(s), s.cur.data(), num_patients);
        if (trace.failed()) {
            trace_failure(out, "velquor: could not write to", trace);
            return;
        }
        if (days) {
            days->write_days(s.cur.data(), num_patients);
            if (days->failed()) {
                trace_failure(out, "velquor: could not write to", *days, "days");
                return;
            }
        }
        // Counted only after the lines are written, so it matches the whole lines in the file. A
        // part starting at 101 that has just written iteration 150 reports 50.
        out.iterations = s.iter - first + 1;
        s.iter += 1;
        // Asked only when another iteration is due, so a run that has done its last one ends as
        // finished.
        if (s.iter <= s.settings.n_iter && interrupt_requested()) {
            out.kind = OutcomeKind::Interrupted;
            return;
        }
    }
}

// The chain's state at the end of a finished part, for the next one.
void hand_on(const RunState &s, const EntryArgs &a, ChainCarry &carry) {
    // Writes into the caller's vectors. The network goes back through the entry's own coltime,
    // source and group, the rest through the carry, in the order set_up reads it.
    for (int k = 0; k < kNumParams; ++k) carry.params[k] = s.params[k];
    for (int i = 0; i < num_patients; ++i) {
        a.coltime[i] = s.cur[i].coltime;
        a.source[i] = s.cur[i].source;
        a.group[i] = s.cur[i].group;
        carry.added[i] = s.cur[i].added;
    }
    const Counters &c = s.counts;
    carry.counts[0] = c.n_imports;
    carry.counts[1] = c.n_acq;
    carry.counts[2] = c.n_groups;
    carry.counts[3] = c.n_added;
    for (int k = 0; k < 4; ++k) carry.n_accept[k] = s.n_accept[k];
    if (carry.adapted) write_adaptation(s.adapt, carry.adapted);
    carry.context[0] = TP;
    carry.context[1] = allneg;
}

void run_with_state(RunState &s, const EntryArgs &a, const Periods &periods,
                    const Kernel &kernel, const SamplerSettings &sampler, RunOutcome &out,
                    ChainCarry *carry) {
    // A part that starts at iteration 1 starts the chain afresh.
    const bool resumed = carry && carry->first_iter > 1;
    set_up(s, a, periods, kernel, sampler, resumed ? carry : nullptr);
    // Set only after set_up returns, so a run that fails during set-up reports no step sizes.
    out.has_stepsd = true;

    TraceFile trace;
    const char *prefix = a.out_prefix ? a.out_prefix[0] : nullptr;
    // Recorded before the file is opened, so that a failed opening still names it.
    out.file = TraceFile::name_for(prefix, *a.run_id);
    host::rprintf("File: %s\n", out.file.c_str());
    if (!trace.open(out.file)) {
        host::put_rng_state();
        trace_failure(out, "velquor: cannot open", trace);
        return;
    }
    // Only the parts of a chain record the days: the plain entries write
    // their trace alone, as they always have.
    TraceFile days_file;
    TraceFile *days = carry ? &days_file : nullptr;
    if (days && !days->open(TraceFile::days_name_for(prefix, *a.run_id))) {
        // The trace is already open at this point and has to be closed before giving up.
        trace.close();
        host::put_rng_state();
        trace_failure(out, "velquor: cannot open", *days, "days");
        return;
    }
    s.lpr = 0.0;
    s.iter = resumed ? carry->first_iter : 1;
    // n_iter becomes the number of the last iteration, which run_loop compares with s.iter: 50
    // iterations from 101 give 150.
    s.settings.n_iter += s.iter - 1;
    s.check_level = g_check_level;

    run_loop(s, trace, days, out);
    if (carry && out.kind == OutcomeKind::Finished) hand_on(s, a, *carry);
    // Remembered now, because a close failure below sets the same kind and the first failure's
    // message must not be replaced.
    const bool write_failed = out.kind == OutcomeKind::Trace;
    const bool closed = trace.close();
    // Both files are closed before either result is acted on, so a failure of one does not leave
    // the other open.
    const bool days_closed = !days || days->close();
    if (write_failed || !closed) trace.trim_partial_line();
    if (days && (write_failed || !days_closed)) days->trim_partial_line();
    host::put_rng_state();
    if (!write_failed) {
        if (!closed)
            trace_failure(out, "velquor: could not complete", trace);
        else if (!days_closed)
            trace_failure(out, "velquor: could not complete", *days, "days");
    }
    // Tested after the close failures, which take precedence: a run whose file could not be
    // completed must not claim that the file holds its iterations.
    if (out.kind == OutcomeKind::Interrupted) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "velquor: interrupted after %d iteration%s; the trace file holds them.",
                      out.iterations, out.iterations == 1 ? "" : "s");
        out.message = buf;
    }
}

void set_memory_failure(RunOutcome &out) {
    out.kind = OutcomeKind::Memory;
    out.message = "velquor: not enough memory for this run.";
}

}  // namespace

RunOutcome run_sampler(const EntryArgs &args, const Periods &periods, Study study,
                       const Kernel &kernel, const SamplerSettings &sampler, ChainCarry *carry) {
    // Declared outside the try, so what was recorded before memory ran out survives, while the
    // RunState is destroyed on the way out.
    RunOutcome out;
    try {
        RunState s;
        s.study = std::move(study);
        run_with_state(s, args, periods, kernel, sampler, out, carry);
    } catch (const std::bad_alloc &) {
        set_memory_failure(out);
    }
    // Copied from the caller's vector, where tuning left the current values.
    if (out.has_stepsd)
        for (int k = 0; k < 4; ++k) out.stepsd[k] = args.stepsd[k];
    return out;
}

void run_entry(const EntryArgs &args, const Kernel &kernel, ChainCarry *carry,
               const double *sampler) {
    // Kept outside every frame that owns resources, so that the host's error
    // (a long jump in R) skips no destructor.
    static char message[8192];
    bool failed = false;
    {
        RunOutcome out;
        Periods periods{0, 0};
        // Also fills in periods. Later checks run only while problem is empty, so the first
        // refusal is the one reported.
        std::string problem = check_entry_args(args, &periods);
        if (problem.empty() && sampler) problem = check_sampler_settings(sampler);
        Study study;
        if (problem.empty()) {
            try {
                study = read_study(args);
                problem = kernel.check_start(study);
                // A chain resumes from its carried rates, not the fixed start.
                if (problem.empty() && carry && carry->first_iter > 1 &&
                    kernel.keeps_rates_in_support())
                    problem = rates_support_problem(carry->params, study.genmodel);
                // Comes last because it may change the study, which by then has passed the checks.
                if (problem.empty()) kernel.prepare_start(study);
            } catch (const std::bad_alloc &) {
                set_memory_failure(out);
            }
        }
        if (!problem.empty()) {
            out.kind = OutcomeKind::Input;
            // Still Finished means no refusal and no memory failure so far, so the run may start.
            out.message = "velquor: " + problem;
        } else if (out.kind == OutcomeKind::Finished) {
            out = run_sampler(args, periods, std::move(study), kernel,
                              sampler ? read_sampler_settings(sampler) : walk_settings(), carry);
        }
        failed = !out.ran_through();
        // Copied before the outcome is moved away below; text beyond 8191 characters is cut.
        if (failed) std::snprintf(message, sizeof message, "%s", out.message.c_str());
        // Running out of memory here costs the diagnostics, not the outcome, which is stored all
        // the same.
        try {
            out.diagnostics = host::take_diagnostics();
        } catch (const std::bad_alloc &) {
            host::count_diagnostics(false);
        }
        set_last_outcome(std::move(out));
    }
    // The outcome is already stored, so the host can read its fields after the error.
    if (failed) host::raise_error(message);
}

}  // namespace velquor
