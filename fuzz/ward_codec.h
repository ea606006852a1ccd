// The fuzzer's input format: the 21 vectors of an entry point packed into
// bytes, small enough that a run of a few iterations takes milliseconds.
// Every byte string decodes to some input (missing bytes read as 0), so the
// fuzzer's mutations always reach the entry point; sizes are bounded here,
// values are not, so hostile values (negative days, unknown pids, huge
// distances, NaN step sizes) get through to the checks and the sampler.
#ifndef VELQUOR_FUZZ_WARD_CODEC_H
#define VELQUOR_FUZZ_WARD_CODEC_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace fuzzward {

constexpr int kMaxPatients = 32;
constexpr int kMaxSpan = 64;
constexpr int kMaxSequences = 12;
constexpr int kMaxIter = 3;
constexpr int kMaxAug = 40;
// A chain run in parts: its length and the most parts it is cut into.
constexpr int kMaxPartIter = 9;
constexpr int kMaxParts = 4;

// Doubles reachable from one byte: ordinary step sizes and prior values,
// then the hostile ones.
inline double coded_double(uint8_t b) {
    static const double table[16] = {
        0.002, 0.02, 0.05, 0.1, 1.0, 0.5, 2.0, 10.0,
        0.0, -1.0, 1e-300, 1e300,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 0.01};
    return table[b & 15] * (1.0 + (b >> 4) / 16.0);
}

inline uint8_t code_of(double v) {
    for (int b = 0; b < 16; ++b)
        if (coded_double(static_cast<uint8_t>(b)) == v) return static_cast<uint8_t>(b);
    return 4;  // 1.0
}

// print_exp values: the usual ones, then periods that do not fit.
inline double coded_print_exp(uint8_t b) {
    static const double table[8] = {3, 0, 0.5, 1, 2, -1, 9,
                                    std::numeric_limits<double>::quiet_NaN()};
    return table[b & 7];
}

struct Ward {
    bool exact = false;
    bool literal = false;
    int genmodel = 1, augmode = 1;
    int num_patients = 0, studyspan = 1, num_sequences = 0;
    int n_iter = 1, n_aug = 0;
    double print_exp = 3;
    double stepsd[4] = {0.002, 0.05, 0.02, 0.1};
    double prior[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t seed = 1;
    std::vector<int> pid, adm, dis, coltime, source, group;
    std::vector<int> results;  // num_patients rows of studyspan + 1
    std::vector<int> seq_pid, distance;
    // Through velquor_chain_part, as velquor_mcmc() runs a chain: one run of
    // part_iter iterations against the same chain cut into parts.
    bool parts = false;
    bool slice = false;  // the exact kernel's slice updates, else its random walks
    int part_iter = 2;
    int sweeps = 1;
    int warmup = 0;
    std::vector<int> cuts;  // iterations after which a part ends, increasing
};

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    int int8() { return static_cast<int8_t>(byte()); }
    int int16() {
        int lo = byte();
        return static_cast<int16_t>(lo | (byte() << 8));
    }

private:
    const uint8_t *p_, *end_;
};

inline Ward decode(const uint8_t *data, size_t size) {
    Reader r(data, size);
    Ward w;
    uint8_t flags = r.byte();
    w.exact = flags & 1;
    w.literal = (flags >> 1) & 1;
    w.genmodel = (flags >> 2) & 3;  // 0 (none), 1 IS, 2 TD, 3 (none)
    w.augmode = ((flags >> 4) & 3) - 1;  // -1 .. 2
    w.parts = (flags >> 6) & 1;
    w.slice = (flags >> 7) & 1;
    w.num_patients = r.byte() % (kMaxPatients + 1);
    w.studyspan = r.int8();  // 0 and negative spans must be refused
    if (w.studyspan > kMaxSpan) w.studyspan = kMaxSpan;
    w.num_sequences = r.byte() % (kMaxSequences + 1);
    w.n_iter = r.byte() % (kMaxIter + 2) - 1;  // -1 .. kMaxIter
    w.n_aug = r.byte() % (kMaxAug + 1);
    w.print_exp = coded_print_exp(r.byte());
    for (double &v : w.stepsd) v = coded_double(r.byte());
    for (double &v : w.prior) v = coded_double(r.byte());
    for (int k = 0; k < 4; ++k) w.seed |= static_cast<uint32_t>(r.byte()) << (8 * k);

    const int n = w.num_patients;
    for (auto *v : {&w.pid, &w.adm, &w.dis, &w.coltime, &w.source, &w.group}) {
        v->resize(n);
        for (int i = 0; i < n; ++i) (*v)[i] = r.int8();
    }
    const int row = w.studyspan > 0 ? w.studyspan + 1 : 1;
    w.results.resize(static_cast<size_t>(n) * row);
    for (int &v : w.results) v = r.int8();
    w.seq_pid.resize(w.num_sequences);
    for (int &v : w.seq_pid) v = r.int8();
    w.distance.resize(static_cast<size_t>(w.num_sequences) * w.num_sequences);
    for (int &v : w.distance) v = r.int16();

    w.part_iter = 2 + r.byte() % (kMaxPartIter - 1);
    w.sweeps = 1 + r.byte() % 3;
    w.warmup = r.byte() % (w.part_iter + 1);
    const int n_cuts = 1 + r.byte() % (kMaxParts - 1);
    for (int k = 0; k < n_cuts; ++k) {
        const int cut = 1 + r.byte() % (w.part_iter - 1);
        if (w.cuts.empty() || cut > w.cuts.back()) w.cuts.push_back(cut);
    }
    return w;
}

// The inverse of decode for wards whose values fit the format.
inline std::vector<uint8_t> encode(const Ward &w) {
    std::vector<uint8_t> out;
    auto put = [&out](int v) { out.push_back(static_cast<uint8_t>(v & 0xff)); };
    put((w.exact ? 1 : 0) | (w.literal ? 2 : 0) | ((w.genmodel & 3) << 2) |
        (((w.augmode + 1) & 3) << 4) | (w.parts ? 64 : 0) | (w.slice ? 128 : 0));
    put(w.num_patients);
    put(w.studyspan);
    put(w.num_sequences);
    put(w.n_iter + 1);
    put(w.n_aug);
    static const double exps[8] = {3, 0, 0.5, 1, 2, -1, 9, 0};
    int e = 0;
    for (int k = 0; k < 8; ++k)
        if (exps[k] == w.print_exp) e = k;
    put(e);
    for (double v : w.stepsd) put(code_of(v));
    for (double v : w.prior) put(code_of(v));
    for (int k = 0; k < 4; ++k) put(static_cast<int>(w.seed >> (8 * k)));
    for (const auto *v : {&w.pid, &w.adm, &w.dis, &w.coltime, &w.source, &w.group})
        for (int x : *v) put(x);
    for (int x : w.results) put(x);
    for (int x : w.seq_pid) put(x);
    for (int x : w.distance) {
        put(x);
        put(x >> 8);
    }
    put(w.part_iter - 2);
    put(w.sweeps - 1);
    put(w.warmup);
    put(static_cast<int>(w.cuts.size()) - 1);
    for (int cut : w.cuts) put(cut - 1);
    return out;
}

}  // namespace fuzzward

#endif
