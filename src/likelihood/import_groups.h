// The importations of one state and the distinct positive groups among
// them (num_imports and tot_groups), kept up to date record by record.
#ifndef VELQUOR_LIKELIHOOD_IMPORT_GROUPS_H
#define VELQUOR_LIKELIHOOD_IMPORT_GROUPS_H

#include <unordered_map>
#include <utility>
#include <vector>

#include "likelihood/undo_log.h"
#include "velquor.h"
#include "ward/pid_index.h"

namespace velquor {

class ImportGroups {
public:
    // pids: the run's records, which must outlive this.  Counts arr.
    ImportGroups(const PidIndex &pids, const augrec *arr, int n);

    void add(const augrec &r) { change(r, +1); }
    void remove(const augrec &r) { change(r, -1); }

    int imports() const { return imports_; }
    int groups() const { return groups_; }
    // Importations whose group is `group`.
    int carrying(int group) const;

    void open();
    void keep();
    void undo();

    // Importations per group value: (value, count) for every value held.
    std::vector<std::pair<int, int>> members() const;

private:
    void change(const augrec &r, int delta);

    const PidIndex &pids_;
    // Importations per group value; a value naming a pid sits at that
    // pid's record, the rare others in a map.
    std::vector<int> named_;
    std::unordered_map<int, int> unnamed_;
    int imports_ = 0, groups_ = 0;

    UndoLog<int> cells_;
    std::vector<std::pair<int, int>> unnamed_log_;  // (value, count before)
    bool open_ = false;
    int saved_imports_ = 0, saved_groups_ = 0;
};

}  // namespace velquor

#endif
