// tessaly: the command-line patcher and the translators' tools, over the same core as the window.

#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "platform/console.h"
#include "platform/text.h"

namespace tessaly::cli {
namespace {

struct Command {
    const char* name;
    int (*run)(const Invocation&);
    const char* summary;
};

constexpr Command kCommands[] = {
    {"identify", RunIdentify, "tell which disc an image is"},
    {"patch", RunPatch, "build the translated image from a source image"},
    {"make-package", RunMakePackage, "make a patch package from an original and a translated image"},
    {"verify", RunVerify, "check a translated image against the patch package"},
    {"package-info", RunPackageInfo, "show the contents of a patch package"},
    {"archive-list", RunArchiveList, "list the member tree of a GPDA archive"},
};

void printOverview(std::ostream& out) {
    out << "tessaly - translation patcher for the game's first UMD disc\n\n"
           "usage: tessaly COMMAND [OPTIONS] [ARGUMENTS]\n\ncommands:\n";
    for (const Command& c : kCommands) {
        std::string name = c.name;
        name.resize(14, ' ');
        out << "  " << name << c.summary << "\n";
    }
    out << "\n'tessaly COMMAND --help' (or 'tessaly help COMMAND') explains a command;\n"
           "'tessaly --version' prints the version.\n";
}

int dispatch(const std::vector<std::string>& args) {
    if (args.empty()) {
        printOverview(std::cerr);
        return kExitUsage;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        std::cout << "tessaly " << TESSALY_VERSION_TEXT << "\n";
        return kExitOk;
    }
    // "help COMMAND" is "COMMAND --help".
    if ((args[0] == "help" && args.size() == 2) || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        if (args[0] != "help" || args.size() == 1) {
            printOverview(std::cout);
            return kExitOk;
        }
        return dispatch({args[1], "--help"});
    }
    for (const Command& c : kCommands) {
        if (args[0] == c.name) {
            Invocation call{std::vector<std::string>(args.begin() + 1, args.end()), std::cout, std::cerr};
            // Whatever a command lets escape ends it with a line and exit 5, never with a signal.
            int code = kExitOtherError;
            try {
                code = c.run(call);
            } catch (const std::exception& e) {
                std::cerr << "tessaly " << c.name << ": " << e.what() << "\n";
            } catch (...) {
                std::cerr << "tessaly " << c.name << ": an unexpected error ended the command\n";
            }
            std::cout.flush();
            return code;
        }
    }
    std::cerr << "tessaly: unknown command '" << args[0] << "'\n";
    std::cerr << "usage: tessaly COMMAND [OPTIONS] [ARGUMENTS]   (tessaly --help lists the commands)\n";
    return kExitUsage;
}

}  // namespace
}  // namespace tessaly::cli

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    tessaly::PrepareConsole();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(tessaly::Utf8FromWide(argv[i]));
    return tessaly::cli::dispatch(args);
}
#else
int main(int argc, char** argv) {
    tessaly::PrepareConsole();
    // A write past a file-size limit (ulimit -f) then fails with EFBIG, which the commands report
    // as a write error and clean up after, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that goes away (`tessaly package-info | head`) ends the output, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    return tessaly::cli::dispatch(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
