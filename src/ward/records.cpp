// Whole-array copy between the accepted and the proposed state.
#include <algorithm>

#include "velquor.h"

extern "C" void copyaugdata(augrec *dst, const augrec *src) {
    if (num_patients <= 0) return;
    std::copy(src, src + num_patients, dst);
}

extern "C" int translinks(int a, int b) { return a != b ? 1 : 0; }
