#pragma once
// A program run as a child process that a test can stop at a named point and kill there
// (POSIX only: the point is reached by the program stopping itself, see FaultInjection::PauseAt).

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>

namespace tessaly::test {

class ChildProcess {
public:
    // Starts `program` with `args`; with `pauseAt`, it stops itself at that point. Its standard
    // output and error go to files under `logs`.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& logs, const std::string& pauseAt = "");
    ~ChildProcess();  // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until the child stops itself (true) or ends (false).
    bool WaitUntilStopped();
    void Continue();
    void Kill();  // kill -9, and waits for it to be gone
    // Waits for the end: the exit code, or 128 + the signal that ended it.
    int Wait();

    std::string Out() const;
    std::string Err() const;

private:
    pid_t m_pid = -1;
    int m_exit = -1;
    std::filesystem::path m_out, m_err;
};

}  // namespace tessaly::test
#endif
