// Diagnostic lines of the likelihood, shared by the literal functions and the
// fast evaluator so that both print the same text.
#ifndef VELQUOR_LIKELIHOOD_MESSAGES_H
#define VELQUOR_LIKELIHOOD_MESSAGES_H

namespace velquor {

void report_zero_col_pop(int coltime, int pid);
void report_extreme_distance(int j, int k, int seq_pid_j);
void report_group_not_found(int pid1, int pid2, int group1, int group2);

}  // namespace velquor

#endif
