#include "likelihood/likelihood_messages.h"

#include "host/host.h"

namespace velquor {

void report_zero_col_pop(int coltime, int pid) {
    host::diagnostic("Zero col pop at col time %d (pid %d)\n", coltime, pid);
}

void report_extreme_distance(int j, int k, int seq_pid_j) {
    host::diagnostic("Extreme distance: j=%d, k=%d, seqID=%d\n", j, k, seq_pid_j);
}

void report_group_not_found(int pid1, int pid2, int group1, int group2) {
    host::diagnostic("Group not found for %d, %d (%d, %d)\n", pid1, pid2, group1, group2);
}

}  // namespace velquor
