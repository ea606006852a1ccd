// Writes the fuzzer's seed corpus from the bundled example ward: the whole
// ward and its first patients, under every kernel, genetic model and
// augmentation mode, and chains of its first patients cut into parts.  The
// output is the same on every run.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ward_codec.h"

namespace {

// Rows of a CSV file of integers; a header line is skipped.
std::vector<std::vector<int>> read_csv(const std::string &path, bool header) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<std::vector<int>> rows;
    std::string line;
    if (header) std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<int> row;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) row.push_back(std::stoi(cell));
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

struct Example {
    std::vector<std::vector<int>> patients, screens, sequences, distance;
    int span = 60;
};

// The first n patients of the example, with the sequences taken from them.
fuzzward::Ward ward_of(const Example &ex, int n) {
    fuzzward::Ward w;
    w.num_patients = n;
    w.studyspan = ex.span;
    const int row = ex.span + 1;
    std::map<int, int> row_of;
    for (int i = 0; i < n; ++i) {
        const auto &p = ex.patients[i];
        w.pid.push_back(p[0]);
        w.adm.push_back(p[1]);
        w.dis.push_back(p[2]);
        w.coltime.push_back(p[3]);
        w.source.push_back(p[4]);
        w.group.push_back(p[5]);
        row_of[p[0]] = i;
    }
    w.results.assign(static_cast<size_t>(n) * row, -1);
    for (int i = 0; i < n; ++i) w.results[static_cast<size_t>(i) * row] = w.pid[i];
    for (const auto &s : ex.screens) {
        auto it = row_of.find(s[0]);
        if (it != row_of.end()) w.results[static_cast<size_t>(it->second) * row + s[1]] = s[2];
    }
    std::vector<int> kept;
    for (size_t k = 0; k < ex.sequences.size() && kept.size() < fuzzward::kMaxSequences; ++k)
        if (row_of.count(ex.sequences[k][1])) kept.push_back(static_cast<int>(k));
    w.num_sequences = static_cast<int>(kept.size());
    for (int k : kept) w.seq_pid.push_back(ex.sequences[k][1]);
    for (int a : kept)
        for (int b : kept) w.distance.push_back(ex.distance[a][b]);
    w.n_iter = fuzzward::kMaxIter;
    w.n_aug = 10;
    return w;
}

void write_seed(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EXTDATA_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    Example ex;
    ex.patients = read_csv(in + "/patients.csv", true);
    ex.screens = read_csv(in + "/screens.csv", true);
    ex.sequences = read_csv(in + "/sequences.csv", true);
    ex.distance = read_csv(in + "/distance.csv", false);

    int count = 0;
    const int all = static_cast<int>(ex.patients.size());
    for (int n : {4, 12, all}) {
        if (n > all || n > fuzzward::kMaxPatients) continue;
        for (int exact = 0; exact < 2; ++exact)
            for (int genmodel = 0; genmodel <= 2; ++genmodel)
                for (int augmode = 0; augmode <= 2; ++augmode) {
                    fuzzward::Ward w = ward_of(ex, n);
                    w.exact = exact;
                    w.genmodel = genmodel;
                    w.augmode = augmode;
                    w.seed = static_cast<uint32_t>(count + 1);
                    char name[64];
                    std::snprintf(name, sizeof name, "/example-%02d-n%d-k%d-g%d-a%d", count,
                                  n, exact, genmodel, augmode);
                    write_seed(out + name, fuzzward::encode(w));
                    ++count;
                }
    }
    // Chains in parts: both kernels (the exact one with its walks and its
    // slice updates, cut inside the warm-up and after it), both models.
    for (int n : {4, 12}) {
        if (n > all) continue;
        for (int kernel = 0; kernel < 3; ++kernel)
            for (int genmodel = 1; genmodel <= 2; ++genmodel) {
                fuzzward::Ward w = ward_of(ex, n);
                w.parts = true;
                w.exact = kernel > 0;
                w.slice = kernel == 2;
                w.genmodel = genmodel;
                w.augmode = 2;
                w.part_iter = 7;
                w.warmup = 3;
                w.sweeps = 2;
                w.cuts = {2, 5};
                w.seed = static_cast<uint32_t>(count + 1);
                char name[64];
                std::snprintf(name, sizeof name, "/parts-%02d-n%d-k%d-g%d", count, n, kernel,
                              genmodel);
                write_seed(out + name, fuzzward::encode(w));
                ++count;
            }
    }
    std::printf("%d seeds\n", count);
    return 0;
}
