#include <windows.h>
#include <io.h>

#include <iostream>
#include <streambuf>
#include <string>

#include "platform/console.h"
#include "platform/text.h"

namespace tessaly {

namespace {
// Atomic: the system calls the handler on a thread of its own, while another thread installs or
// removes the flag.
std::atomic<std::atomic<bool>*> s_interruptFlag{nullptr};
// The system allows a close handler about five seconds.
constexpr int kCloseWaitSteps = 90;
constexpr DWORD kCloseWaitStepMs = 50;
BOOL WINAPI onControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        std::atomic<bool>* flag = s_interruptFlag.load();
        if (flag != nullptr) flag->store(true);
        // The process ends when this returns from a close event: give the build its few seconds
        // to stop and remove what it wrote (the flag is removed once that is done).
        for (int wait = 0; event == CTRL_CLOSE_EVENT && wait < kCloseWaitSteps && s_interruptFlag.load() != nullptr;
             ++wait)
            Sleep(kCloseWaitStepMs);
        return TRUE;
    }
    return FALSE;
}

// UTF-8 text to a console window as UTF-16: a console shows a UTF-8 byte stream only as well as
// its code page and font allow (Wine's not at all), while WriteConsoleW always shows the text.
// Whole lines are written at once, so no character is ever split between two writes.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        m_pending.push_back(traits_type::to_char_type(c));
        if (c == '\n') flushPending();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        m_pending.append(text, static_cast<size_t>(count));
        if (m_pending.find('\n') != std::string::npos) flushPending();
        return count;
    }
    int sync() override {
        flushPending();
        return 0;
    }

private:
    void flushPending() {
        if (m_pending.empty()) return;
        const std::wstring wide = WideFromUtf8(m_pending);
        m_pending.clear();
        DWORD written = 0;
        WriteConsoleW(m_console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }

    HANDLE m_console;
    std::string m_pending;
};

// The stream's buffer becomes a console buffer when its handle is a console.
void ToConsole(std::ostream& stream, DWORD handleId) {
    const HANDLE handle = GetStdHandle(handleId);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return;
    static ConsoleBuffer* buffers[2] = {};  // live to the end of the program, as the streams do
    ConsoleBuffer*& buffer = buffers[handleId == STD_OUTPUT_HANDLE ? 0 : 1];
    if (buffer == nullptr) buffer = new ConsoleBuffer(handle);
    stream.flush();
    stream.rdbuf(buffer);
}
}  // namespace

void PrepareConsole() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    ToConsole(std::cout, STD_OUTPUT_HANDLE);
    ToConsole(std::cerr, STD_ERROR_HANDLE);
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

unsigned TerminalColumns(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
    return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

void InstallInterruptFlag(std::atomic<bool>* flag) {
    s_interruptFlag.store(flag);
    SetConsoleCtrlHandler(onControl, TRUE);
}

}  // namespace tessaly
