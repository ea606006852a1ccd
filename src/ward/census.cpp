// Counting queries over one state array.
#include <algorithm>
#include <vector>

#include "velquor.h"
#include "ward/census_rules.h"

using velquor::imported_before;
using velquor::in_colonised_population;

extern "C" int col_pop(const augrec *arr, int day) {
    int count = 0;
    for (int j = 0; j < num_patients; ++j)
        if (in_colonised_population(arr[j], day)) ++count;
    return count;
}

extern "C" int out_pop(const augrec *arr, int day) {
    int count = 0;
    for (int j = 0; j < num_patients; ++j)
        if (imported_before(arr[j], day)) ++count;
    return count;
}

extern "C" int avoideddays(const augrec *arr, int first, int last) {
    int total = 0;
    for (int d = first; d <= last; ++d) total += col_pop(arr, d);
    return total;
}

extern "C" int num_imports(const augrec *arr) {
    int count = 0;
    for (int j = 0; j < num_patients; ++j)
        if (arr[j].imported == 1) ++count;
    return count;
}

// Distinct group values of the importations in order of first appearance;
// negative values take a place in the list but are not groups.
extern "C" int tot_groups(const augrec *arr) {
    if (num_patients <= 0) return 0;
    std::vector<int> listed;
    listed.reserve(static_cast<size_t>(num_patients));
    for (int j = 0; j < num_patients; ++j) {
        if (arr[j].imported != 1 || arr[j].group == 0) continue;
        if (std::find(listed.begin(), listed.end(), arr[j].group) == listed.end())
            listed.push_back(arr[j].group);
    }
    return static_cast<int>(
        std::count_if(listed.begin(), listed.end(), [](int g) { return g > 0; }));
}
