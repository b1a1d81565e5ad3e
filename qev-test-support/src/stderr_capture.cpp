/*
 * Points standard error at a temporary file and hands back what was written there, and holds an
 * environment variable at a value for a scope. A capture starts in the constructor and ends at the
 * first take(), which restores the descriptor, reads the file, removes it and keeps the text. The
 * destructor calls take() too, so a capture nobody read is still undone.
 */
#include "qev_test/stderr_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace qev_test {

StderrCapture::StderrCapture() {
    std::vector<char> name{'/', 't', 'm', 'p', '/', 'q', 'e', 'v', '-', 'e',
                           'r', 'r', '-', 'X', 'X', 'X', 'X', 'X', 'X', '\0'};
    if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t != '\0') {
        std::string p = std::string(t) + "/qev-err-XXXXXX";
        name.assign(p.begin(), p.end());
        name.push_back('\0');
    }
    file_fd_ = ::mkstemp(name.data());
    if (file_fd_ < 0) throw std::runtime_error("StderrCapture: mkstemp failed");
    path_ = name.data();
    // Text still in the stdio buffer belongs to the old stderr; unflushed, it would end up in the
    // file.
    std::fflush(stderr);
    saved_fd_ = ::dup(STDERR_FILENO);
    ::dup2(file_fd_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
    take();
}

std::string StderrCapture::take() {
    // The descriptors are closed by now, so later calls answer from the kept text.
    if (taken_) return *taken_;
    std::fflush(stderr);
    ::dup2(saved_fd_, STDERR_FILENO);
    ::close(saved_fd_);
    std::string out;
    ::lseek(file_fd_, 0, SEEK_SET);
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(file_fd_, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(file_fd_);
    ::unlink(path_.c_str());
    taken_ = out;
    return out;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace qev_test
