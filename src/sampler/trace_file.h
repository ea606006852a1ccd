// The run's trace: one tab-separated line per iteration, no header.  A
// chain run in parts also writes its days file: line k holds every
// patient's colonisation day at the iteration of the trace's line k.
#ifndef VELQUOR_SAMPLER_TRACE_FILE_H
#define VELQUOR_SAMPLER_TRACE_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "velquor.h"

namespace velquor {

// Cuts a regular file back to its last newline (a device is left alone).
void trim_to_last_line(const std::string &path);

// Cuts a regular file after its first `lines` whole lines (a file with
// fewer keeps them, its bytes after the last newline cut); false when it
// cannot be read or cut.
bool cut_after_lines(const std::string &path, long long lines);

// Writes "<prefix>WGS_mcmc<run_id>.txt" into buf as snprintf does (at most
// size bytes, terminated); returns the length of the whole name.  The one
// place the name's pattern is written; R asks for it through the host.
int format_trace_name(char *buf, std::size_t size, const char *prefix, int run_id);
// The same for the days file beside it: "<prefix>WGS_days<run_id>.txt".
int format_days_name(char *buf, std::size_t size, const char *prefix, int run_id);

class TraceFile {
public:
    // "<prefix>WGS_mcmc<run_id>.txt", of any length.
    static std::string name_for(const char *prefix, int run_id);
    // "<prefix>WGS_days<run_id>.txt", of any length.
    static std::string days_name_for(const char *prefix, int run_id);

    TraceFile() = default;
    ~TraceFile();
    TraceFile(const TraceFile &) = delete;
    TraceFile &operator=(const TraceFile &) = delete;

    // Creates or empties the file; false (with the system's reason kept)
    // when it cannot be opened.
    bool open(const std::string &name);

    void write_line(const double *params, int n_imports, int n_acq, int n_groups,
                    double ll, const augrec *arr, int n);
    // A line of the days file: every patient's colonisation day.
    void write_days(const augrec *arr, int n);

    // True once a write has failed.
    bool failed() const;

    // Closes the file; false when the last writes could not be completed.
    bool close();

    // After a failed write, cuts a closed file back to its last whole line
    // (stdio may have written part of a line before the failure).
    void trim_partial_line();

    const std::string &name() const { return name_; }
    // stdio's buffer of the file: lines reach the system a few at a time.
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
    // The system's reason for the last failure.
    const std::string &reason() const { return reason_; }

private:
    void write_buffer(std::size_t len);

    std::FILE *file_ = nullptr;
    std::string name_;
    std::string reason_;
    std::vector<char> line_;  // the line being written, reused
    std::vector<char> buffer_;  // stdio's, freed only after the file is closed
};

}  // namespace velquor

#endif
