#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// The emulator program run as a subprocess, its standard output collected line by line.
class EmulatorProcess {
public:
    explicit EmulatorProcess(std::vector<std::string> arguments);
    // Kills the program if it still runs.
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The program's resident memory in KiB, from /proc; 0 when it cannot be read.
    long ResidentKiB() const;

    // The log lines so far, and their texts without the "MM:SS:mmm  " stamp.
    std::vector<std::string> Lines();
    std::vector<std::string> Texts();
    // Waits until a line's text satisfies the test (or equals text), counting from line `from`; the
    // index of that line, or nothing at the time-out.
    std::optional<size_t> WaitForText(const std::function<bool(const std::string&)>& test,
                                      std::chrono::milliseconds limit, size_t from = 0);
    std::optional<size_t> WaitForText(const std::string& text, std::chrono::milliseconds limit,
                                      size_t from = 0);

    // Sends the signal and waits for the exit; the exit code, or -1 when it did not exit normally
    // within the limit.
    int Stop(int signalNumber, std::chrono::milliseconds limit);
    // Waits for the program to end by itself.
    int WaitForExit(std::chrono::milliseconds limit);
    std::string ErrorOutput();

private:
    void ReadOutput(int fd, bool isError);

    pid_t m_pid = -1;
    int m_exitCode = -1;
    bool m_exited = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::string m_partial;
    std::string m_errorOutput;
    std::thread m_outReader;
    std::thread m_errReader;
};

// The text of a log line: what follows the "MM:SS:mmm  " stamp.
std::string TextOf(const std::string& line);

// Runs the program to its end and returns its exit code and standard output.
struct RunResult {
    int exitCode = -1;
    std::string output;
    std::string errorOutput;
};
RunResult RunToEnd(const std::vector<std::string>& arguments, std::chrono::milliseconds limit);

}  // namespace test_support
