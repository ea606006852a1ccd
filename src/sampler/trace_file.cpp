/*
 * Writes a run's trace and days files as text lines through a large stdio buffer, and cuts such
 * files back to whole lines. Once a write has failed, later lines are dropped and the first reason
 * found is kept. Because lines wait in the buffer, a failure may show only at a later write or at
 * close. The cutting functions open the path by themselves, so the stream has to be closed first,
 * or its pending bytes would still be written after the cut.
 */
#include "sampler/trace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sampler/trace_line.h"

namespace velquor {

int format_trace_name(char *buf, std::size_t size, const char *prefix, int run_id) {
    return std::snprintf(buf, size, "%sWGS_mcmc%d.txt", prefix ? prefix : "", run_id);
}

int format_days_name(char *buf, std::size_t size, const char *prefix, int run_id) {
    return std::snprintf(buf, size, "%sWGS_days%d.txt", prefix ? prefix : "", run_id);
}

namespace {

std::string formatted_name(int (*format)(char *, std::size_t, const char *, int),
                           const char *prefix, int run_id) {
    // With no buffer and size 0, snprintf only measures. The second pass needs one byte more for
    // the terminator, which the last resize drops.
    int len = format(nullptr, 0, prefix, run_id);
    std::string name(static_cast<size_t>(len) + 1, '\0');
    format(&name[0], name.size(), prefix, run_id);
    name.resize(static_cast<size_t>(len));
    return name;
}

}  // namespace

std::string TraceFile::name_for(const char *prefix, int run_id) {
    return formatted_name(format_trace_name, prefix, run_id);
}

std::string TraceFile::days_name_for(const char *prefix, int run_id) {
    return formatted_name(format_days_name, prefix, run_id);
}

TraceFile::~TraceFile() {
    // This runs before the members are destroyed, so the final flush still finds buffer_ alive.
    if (file_) std::fclose(file_);
}

bool TraceFile::open(const std::string &name) {
    name_ = name;
    errno = 0;
    file_ = std::fopen(name.c_str(), "w");
    if (!file_) {
        reason_ = errno ? std::strerror(errno) : "unknown error";
        return false;
    }
    // A line of a large ward is longer than stdio's usual buffer, which
    // would then cost a write or two to the system per iteration.
    // (Given no buffer, the C library would keep its usual size.)
    buffer_.resize(kBufferBytes);
    // setvbuf has to come before the first write to the stream, and buffer_ must not be resized
    // while the file is open.
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    return true;
}

void TraceFile::write_line(const double *params, int n_imports, int n_acq,
                           int n_groups, double ll, const augrec *arr, int n) {
    if (!file_ || failed()) return;
    write_buffer(format_trace_line(line_, params, n_imports, n_acq, n_groups, ll, arr, n));
}

void TraceFile::write_days(const augrec *arr, int n) {
    if (!file_ || failed()) return;
    write_buffer(format_days_line(line_, arr, n));
}

void TraceFile::write_buffer(size_t len) {
    errno = 0;
    if (std::fwrite(line_.data(), 1, len, file_) != len && reason_.empty())
        reason_ = errno ? std::strerror(errno) : "write error";
    if (std::ferror(file_) && reason_.empty())
        reason_ = errno ? std::strerror(errno) : "write error";
}

// close sets file_ to null, so this gives false afterwards even if a write had failed; the outcome
// is then in close's result and reason().
bool TraceFile::failed() const { return file_ && std::ferror(file_); }

bool TraceFile::close() {
    if (!file_) return true;
    // Read before fclose, after which the stream may not be touched, even when fclose fails.
    bool ok = !std::ferror(file_);
    errno = 0;
    if (std::fclose(file_) != 0) {
        ok = false;
        if (reason_.empty()) reason_ = errno ? std::strerror(errno) : "close failed";
    }
    if (!ok && reason_.empty()) reason_ = "write error";
    file_ = nullptr;
    return ok;
}

void TraceFile::trim_partial_line() { trim_to_last_line(name_); }

void trim_to_last_line(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // Searches backwards in blocks for the last newline. In a file of 10000 bytes the first
        // block starts at 5904; a last newline at offset 6000 gives k = 97 and end = 6001. With no
        // newline at all, end reaches 0 and the file is emptied.
        off_t end = st.st_size;
        char buf[4096];
        while (end > 0) {
            off_t from = end > static_cast<off_t>(sizeof buf) ? end - static_cast<off_t>(sizeof buf) : 0;
            ssize_t got = ::pread(fd, buf, static_cast<size_t>(end - from), from);
            if (got <= 0) break;
            ssize_t k = got;
            while (k > 0 && buf[k - 1] != '\n') --k;
            if (k > 0) {
                end = from + k;
                break;
            }
            end = from;
        }
        if (end < st.st_size) {
            int rc = ::ftruncate(fd, end);
            (void)rc;  // the failed write is reported already
        }
    }
    ::close(fd);
}

bool cut_after_lines(const std::string &path, long long lines) {
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    off_t end = 0;  // just past the last newline kept
    char buf[1 << 16];
    long long seen = 0;
    // For "a\nb\nc" and lines = 2, end becomes 4 and only "c" is cut. With lines = 0 nothing is
    // read and the file is emptied.
    for (off_t at = 0; ok && seen < lines;) {
        ssize_t got = ::pread(fd, buf, sizeof buf, at);
        if (got < 0) ok = false;
        if (got <= 0) break;
        for (ssize_t k = 0; k < got && seen < lines; ++k)
            if (buf[k] == '\n') {
                ++seen;
                end = at + k + 1;
            }
        at += got;
    }
    if (ok && end < st.st_size) ok = ::ftruncate(fd, end) == 0;
    ::close(fd);
    return ok;
}

}  // namespace velquor
