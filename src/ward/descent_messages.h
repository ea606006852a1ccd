// The two ways a descent walk can give up, shared by the literal scan and
// the indexed walk so that both print the same lines.
#ifndef VELQUOR_WARD_DESCENT_MESSAGES_H
#define VELQUOR_WARD_DESCENT_MESSAGES_H

namespace velquor {

void report_descent_overload(int pid, int ancestor);
void report_source_not_found(int sought, int pid, int ancestor);

}  // namespace velquor

#endif
