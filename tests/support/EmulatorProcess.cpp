/*
 * Runs a program as a child with its standard output and standard error on two pipes, each drained
 * by a thread of its own. The threads append to buffers under one mutex, and a condition variable
 * wakes a caller waiting for a log line. The process state (pid, exit flag, exit code) is not
 * under that mutex, so the stop and wait calls belong to one thread. Once WaitForExit has seen the
 * exit, it joins both readers and the buffers no longer change.
 */
#include "tests/support/EmulatorProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

extern char** environ;

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// The stamp takes 11 characters, so "12:34:567  Connected" gives "Connected". A line that is
// shorter, or lacks the colons at 2 and 5, comes back whole.
std::string TextOf(const std::string& line) {
    // "MM:SS:mmm  text"
    return line.size() >= 11 && line[2] == ':' && line[5] == ':' ? line.substr(11) : line;
}

EmulatorProcess::EmulatorProcess(std::vector<std::string> arguments) {
    int out[2];
    int err[2];
    // Close-on-exec keeps these ends out of other children started meanwhile; a write end held
    // there would keep the reader from its end of file. The dup2 actions below give the program
    // descriptors 1 and 2 without that flag.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    // The pointers refer to the constructor's own copy of the arguments, which outlives the spawn
    // call.
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is taken as a path, with no PATH search. On failure m_pid stays -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        m_pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write ends, or the readers would never see the end of file. After a
    // failed spawn this lets both readers finish at once.
    close(out[1]);
    close(err[1]);
    m_outReader = std::thread(&EmulatorProcess::ReadOutput, this, out[0], false);
    m_errReader = std::thread(&EmulatorProcess::ReadOutput, this, err[0], true);
}

EmulatorProcess::~EmulatorProcess() {
    // A wait that timed out leaves m_exited false, so the program is killed and reaped here. The
    // kill comes before the joins because the readers block while the program holds the pipes
    // open.
    if (m_pid > 0 && !m_exited) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (m_outReader.joinable()) {
        m_outReader.join();
    }
    if (m_errReader.joinable()) {
        m_errReader.join();
    }
}

void EmulatorProcess::ReadOutput(int fd, bool isError) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        std::lock_guard<std::mutex> guard(m_mutex);
        if (isError) {
            m_errorOutput.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // A line can be split over several reads, so its beginning waits in m_partial. Text
        // without a final newline does not reach m_lines.
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                m_lines.push_back(m_partial);
                m_partial.clear();
            } else {
                m_partial.push_back(buffer[i]);
            }
        }
        m_changed.notify_all();
    }
    close(fd);
}

long EmulatorProcess::ResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

std::vector<std::string> EmulatorProcess::Lines() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
}

std::vector<std::string> EmulatorProcess::Texts() {
    std::vector<std::string> texts;
    for (const std::string& line : Lines()) {
        texts.push_back(TextOf(line));
    }
    return texts;
}

std::optional<size_t> EmulatorProcess::WaitForText(const std::function<bool(const std::string&)>& test,
                                                   std::chrono::milliseconds limit, size_t from) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = Clock::now() + limit;
    size_t next = from;
    for (;;) {
        // next is kept across wake-ups, so no line is tested twice. The test runs with m_mutex
        // held and must not call Lines(), Texts() or ErrorOutput(), which lock it again.
        for (; next < m_lines.size(); ++next) {
            if (test(TextOf(m_lines[next]))) {
                return next;
            }
        }
        // A time-out ends the wait only when no untested line is left; otherwise the loop scans
        // once more.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && next >= m_lines.size()) {
            return std::nullopt;
        }
    }
}

std::optional<size_t> EmulatorProcess::WaitForText(const std::string& text, std::chrono::milliseconds limit,
                                                   size_t from) {
    return WaitForText([&text](const std::string& candidate) { return candidate == text; }, limit, from);
}

int EmulatorProcess::Stop(int signalNumber, std::chrono::milliseconds limit) {
    if (m_pid <= 0 || m_exited) {
        return m_exitCode;
    }
    kill(m_pid, signalNumber);
    return WaitForExit(limit);
}

int EmulatorProcess::WaitForExit(std::chrono::milliseconds limit) {
    if (m_pid <= 0 || m_exited) {
        return m_exitCode;
    }
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exited = true;
            // An end by signal gives -1, the same value as a time-out. m_exited keeps later calls
            // from signalling or waiting for a pid already reaped.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        // The program is left running, and a later Stop or WaitForExit can still collect it.
        if (Clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The output readers end when the program's end of the pipes closes.
    if (m_outReader.joinable()) {
        m_outReader.join();
    }
    if (m_errReader.joinable()) {
        m_errReader.join();
    }
    return m_exitCode;
}

std::string EmulatorProcess::ErrorOutput() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_errorOutput;
}

RunResult RunToEnd(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    EmulatorProcess process(arguments);
    RunResult result;
    // At a time-out exitCode is -1 and the result holds the output so far; the destructor then
    // kills the program on return.
    result.exitCode = process.WaitForExit(limit);
    for (const std::string& line : process.Lines()) {
        result.output += line + "\n";
    }
    result.errorOutput = process.ErrorOutput();
    return result;
}

}  // namespace test_support
