// The epidemiological log-likelihood and the total, recomputed from scratch
// at every call.
#include "likelihood/likelihood_messages.h"
#include "likelihood/likelihood_terms.h"
#include "likelihood/model.h"
#include "velquor.h"

extern "C" double likelihoodimport(double p, int n) {
    return velquor::import_term(p, n, num_patients);
}

extern "C" double likelihoodtests(const augrec *arr, double z, const int *results) {
    return velquor::tests_term_of(TP, Num_FN(arr, results), z);
}

// A patient's own record is never in the colonised population on the days
// summed for it (before its coltime it is not colonised, and on that day it
// is an acquisition), so no correction for it is needed.
extern "C" double likelihoodtrans(const augrec *arr, double beta) {
    double ll = 0.0;
    for (int j = 0; j < num_patients; ++j) {
        const augrec &r = arr[j];
        if (r.imported != 0) continue;
        if (r.source != 0) {
            const int c = col_pop(arr, r.coltime);
            ll += velquor::acquisition_term(beta, c);
            if (c == 0) velquor::report_zero_col_pop(r.coltime, r.pid);
            if (r.coltime > r.adm) ll -= beta * avoideddays(arr, r.adm, r.coltime - 1);
        } else if (r.dis >= r.adm) {
            ll -= beta * avoideddays(arr, r.adm, r.dis);
        }
    }
    return ll;
}

extern "C" double loglikelihood(const double *params, const augrec *arr,
                                const int *distance, const int *seq_pid,
                                const int *results, int n_imports, int genmodel) {
    using namespace velquor;
    double ll = likelihoodimport(params[kP], n_imports);
    ll += likelihoodtests(arr, params[kZ], results);
    ll += likelihoodtrans(arr, params[kBeta]);
    if (genmodel == kModelIS)
        ll += likelihoodgen_IS(arr, distance, params[kGamma], params[kGammaG], params[kTpar], seq_pid);
    else if (genmodel == kModelTD)
        ll += likelihoodgen_TD(arr, distance, params[kGamma], params[kGammaG], params[kTpar], seq_pid);
    return ll;
}
