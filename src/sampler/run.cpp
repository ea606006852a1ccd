#include "sampler/run.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "host/host.h"
#include "sampler/augmentation_step.h"
#include "sampler/constants.h"
#include "sampler/parameter_updates.h"
#include "sampler/trace_file.h"
#include "sampler/valid_state.h"

namespace velquor {
namespace {

// Set-up steps 1 to 8: the study context, the working data, the state
// arrays and the start-up report.
void set_up(RunState &s, const EntryArgs &a, const Periods &periods, Kernel kernel,
            const ChainCarry *carry) {
    const int n = *a.num_patients;
    num_patients = n;
    studyspan = *a.studyspan;
    num_sequences = *a.num_sequences;

    s.settings = RunSettings{*a.genmodel, *a.n_iter,    *a.n_aug,        a.stepsd,
                             a.prior,     *a.print_exp, *a.augmode,      periods.dot,
                             periods.report, kernel};

    host::rprintf("Initialise sequences\n");
    if (num_sequences > 0)
        s.distance.assign(a.distance,
                          a.distance + static_cast<size_t>(num_sequences) * num_sequences);
    s.data = StudyData{a.results, a.seq_pid, s.distance.data(), *a.genmodel};

    const double *start = carry ? carry->params : kStartParams;
    for (int k = 0; k < 6; ++k) s.params[k] = s.params_prop[k] = start[k];

    host::get_rng_state();

    Counters c{0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        bool imported = a.source[i] == a.pid[i];
        if (imported)
            ++c.n_imports;
        else if (a.coltime[i] > 0)
            ++c.n_acq;
        if (a.group[i] == a.pid[i]) ++c.n_groups;
    }
    allneg = n - c.n_acq - c.n_imports;
    if (carry) {
        c = Counters{carry->counts[0], carry->counts[1], carry->counts[2], carry->counts[3]};
        allneg = carry->context[1];
        for (int k = 0; k < 4; ++k) s.n_accept[k] = carry->n_accept[k];
    }
    s.counts = c;

    s.cur.resize(n);
    for (int i = 0; i < n; ++i)
        s.cur[i] = augrec{a.adm[i],
                          a.dis[i],
                          a.source[i],
                          a.group[i],
                          a.source[i] == a.pid[i] ? 1 : 0,
                          a.coltime[i],
                          a.pid[i],
                          carry ? carry->added[i] : 0};
    s.prop = s.cur;
    s.is_touched.assign(n, 0);
    s.touched.reserve(n);

    TP = carry ? carry->context[0] : Num_TP(s.cur.data(), a.results);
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
    const int first = s.iter;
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
        out.lines_written = s.iter - first + 1;
        s.iter += 1;
        if (s.iter <= s.settings.n_iter && host::interrupt_requested()) {
            out.status = RunStatus::Interrupted;
            return out;
        }
    }
    return out;
}

// The chain's state at the end of a finished part, for the next one.
void hand_on(const RunState &s, const EntryArgs &a, ChainCarry &carry) {
    for (int k = 0; k < 6; ++k) carry.params[k] = s.params[k];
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
    carry.context[0] = TP;
    carry.context[1] = allneg;
}

RunOutcome run_with_state(RunState &s, const EntryArgs &a, const Periods &periods,
                          Kernel kernel, ChainCarry *carry) {
    // A part that starts at iteration 1 starts the chain afresh.
    const bool resumed = carry && carry->first_iter > 1;
    set_up(s, a, periods, kernel, resumed ? carry : nullptr);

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
    s.is_model = s.settings.genmodel == kModelIS;
    s.iter = resumed ? carry->first_iter : 1;
    s.settings.n_iter += s.iter - 1;

    out = run_loop(s, trace);
    if (carry && out.status == RunStatus::Finished) hand_on(s, a, *carry);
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

// The exact kernel runs only from a valid network.
std::string check_start(const EntryArgs &a) {
    const int n = *a.num_patients;
    std::vector<augrec> arr(n);
    for (int i = 0; i < n; ++i)
        arr[i] = augrec{a.adm[i],     a.dis[i],     a.source[i], a.group[i],
                        a.source[i] == a.pid[i] ? 1 : 0, a.coltime[i], a.pid[i], 0};
    std::string why = check_valid_state(arr.data(), n, a.results, *a.studyspan, *a.genmodel);
    if (why.empty()) return why;
    return "the exact kernel needs a valid starting network: " + why;
}

}  // namespace

RunOutcome run_sampler(const EntryArgs &args, const Periods &periods, Kernel kernel,
                       ChainCarry *carry) {
    try {
        RunState s;
        return run_with_state(s, args, periods, kernel, carry);
    } catch (const std::bad_alloc &) {
        RunOutcome out;
        out.status = RunStatus::Failed;
        out.message = "velquor: not enough memory for this run.";
        return out;
    }
}

void run_entry(const EntryArgs &args, Kernel kernel, ChainCarry *carry) {
    // Kept outside every frame that owns resources, so that the host's error
    // (a long jump in R) skips no destructor.
    static char message[8192];
    bool failed = false;
    {
        Periods periods{0, 0};
        std::string problem = check_entry_args(args, &periods);
        if (problem.empty() && kernel == Kernel::Exact) {
            try {
                problem = check_start(args);
            } catch (const std::bad_alloc &) {
                problem = "not enough memory for this run.";
            }
        }
        if (problem.empty()) {
            RunOutcome out = run_sampler(args, periods, kernel, carry);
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
