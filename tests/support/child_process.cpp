/*
 * Starts a program with fork and execve, sending its output and error to log files. A test can
 * then wait for it to stop itself, resume it, kill it or collect its exit code. The exit code is
 * kept in m_exit once the child is reaped, so Kill, Wait and the destructor do nothing further to
 * a finished child.
 */
#include "support/child_process.h"

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaly::test {

namespace {
// Exit code of a child that could not open its logs or exec the program.
constexpr int kCannotStart = 127;

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A normal exit gives its status; a child ended by a signal gives 128 plus the signal number, so
// SIGKILL gives 137.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& logs, const std::string& pauseAt)
    : m_out(logs / "child.out"), m_err(logs / "child.err") {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // The environment is made before the fork: the child of a threaded process only calls what is
    // safe there.
    const std::string pauseVariable = "TESSALY_TEST_PAUSE_AT=";
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind(pauseVariable, 0) != 0) environment.emplace_back(*e);
    if (!pauseAt.empty()) environment.push_back(pauseVariable + pauseAt);
    std::vector<char*> environmentPointers;
    for (auto& e : environment) environmentPointers.push_back(e.data());
    environmentPointers.push_back(nullptr);
    m_pid = ::fork();
    // The parent returns here with the child's pid; only the child runs the rest.
    if (m_pid != 0) return;
    const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(kCannotStart);
    ::execve(pointers[0], pointers.data(), environmentPointers.data());
    ::_exit(kCannotStart);
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && m_exit < 0) Kill();
}

bool ChildProcess::WaitUntilStopped() {
    int status = 0;
    // WUNTRACED makes waitpid also report the child stopping, not only ending.
    if (::waitpid(m_pid, &status, WUNTRACED) != m_pid) return false;
    if (WIFSTOPPED(status)) return true;
    m_exit = exitCodeOf(status);
    return false;
}

void ChildProcess::Continue() { ::kill(m_pid, SIGCONT); }

void ChildProcess::Kill() {
    if (m_exit >= 0) return;
    ::kill(m_pid, SIGKILL);
    Wait();
}

int ChildProcess::Wait() {
    if (m_exit >= 0) return m_exit;
    int status = 0;
    // Stop reports are skipped; only an exit or a fatal signal ends the wait.
    while (::waitpid(m_pid, &status, 0) == m_pid) {
        if (!WIFSTOPPED(status)) {
            m_exit = exitCodeOf(status);
            break;
        }
    }
    return m_exit;
}

std::string ChildProcess::Out() const { return readText(m_out); }
std::string ChildProcess::Err() const { return readText(m_err); }

}  // namespace tessaly::test
#endif
