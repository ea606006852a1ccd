#include "ward/descent_messages.h"
#include "ward/descent_indexed.h"
#include "ward/ward_constants.h"

namespace velquor {

int directdescendant_indexed(const augrec *arr, int pid, int ancestor,
                             const PidIndex &index) {
    const int n = index.size();
    int sought = pid;
    int budget = kDescentVisitBudget;
    for (;;) {
        const int pos = index.first_position(sought);
        if (pos < 0) {
            // A full fruitless scan; the budget may run out during it.
            if (n >= budget) {
                report_descent_overload(pid, ancestor);
            } else {
                report_source_not_found(sought, pid, ancestor);
            }
            return 0;
        }
        if (pos >= budget) {
            report_descent_overload(pid, ancestor);
            return 0;
        }
        budget -= pos;
        const augrec &r = arr[pos];
        if (r.source == ancestor) return 1;
        if (r.source == r.pid) return 0;
        sought = r.source;
        if (--budget == 0) {
            report_descent_overload(pid, ancestor);
            return 0;
        }
    }
}

}  // namespace velquor
