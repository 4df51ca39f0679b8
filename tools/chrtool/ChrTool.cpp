// chrtool: inspect and make characterization files.
//   chrtool dump FILE.chr [--json]
//   chrtool build DESCRIPTION.json -o FILE.chr
//   chrtool --help | --version
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kelmora.h"
#include "tools/chrtool/ChrBuilder.h"
#include "tools/chrtool/ChrDump.h"
#include "tools/chrtool/ChrFile.h"

namespace {

// Exit codes: 1 a file cannot be read, opened or written; 2 a bad command line or description.
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

// The short form follows a complaint on standard error; kHelp is the full text that --help prints
// to standard output.
constexpr const char* kUsage =
    "usage: chrtool dump FILE.chr [--json]\n"
    "       chrtool build DESCRIPTION.json -o FILE.chr\n"
    "       chrtool --help | --version\n";

constexpr const char* kHelp =
    "chrtool: inspect and make characterization files (.chr)\n"
    "\n"
    "usage: chrtool dump FILE.chr [--json]\n"
    "       chrtool build DESCRIPTION.json -o FILE.chr\n"
    "       chrtool --help | --version\n"
    "\n"
    "commands:\n"
    "  dump FILE.chr        print everything the characterization queries report about FILE.chr,\n"
    "                       as indented text (unused trigger segments left out)\n"
    "    --json             print it instead as a JSON description that build accepts; building it\n"
    "                       again gives the same dump (default: text)\n"
    "  build DESCRIPTION.json\n"
    "                       make a characterization file from a JSON description; a fault names\n"
    "                       its field and nothing is written\n"
    "    -o FILE.chr        the file to write (required; replaced when it exists)\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "exit codes: 0 done, 1 a file cannot be read, opened or written, 2 a bad command line or\n"
    "description\n";

// Reports a command line fault and returns the exit code, so callers can write "return
// Usage(...)".
int Usage(const std::string& problem) {
    std::cerr << "chrtool: " << problem << "\n" << kUsage;
    return kExitUsage;
}

// Prints the description of one file. Options and the file name may come in either order, but a
// second file name or an unknown option ends in the usage message.
int Dump(const std::vector<std::string>& args) {
    std::string path;
    bool asJson = false;
    for (const std::string& arg : args) {
        if (arg == "--json") {
            asJson = true;
        } else if (path.empty() && !arg.empty() && arg[0] != '-') {
            path = arg;
        } else {
            return Usage("unexpected argument '" + arg + "'");
        }
    }
    if (path.empty()) {
        return Usage("dump needs a file");
    }
    // Tried first so that a file that cannot be opened gets the system's reason; a null handle
    // from Chr_Open then gets the message about the file's content.
    if (!std::ifstream(path, std::ios::binary)) {
        std::cerr << "chrtool: " << path << ": cannot be read: " << std::strerror(errno) << "\n";
        return kExitFile;
    }
    void* handle = Chr_Open(path.c_str());
    if (handle == nullptr) {
        std::cerr << "chrtool: " << path
                  << ": not a characterization file (not an S-record file, or its first data block does not "
                     "begin with a known code name)\n";
        return kExitFile;
    }
    const nlohmann::ordered_json dump = chrtool::DumpCharacterization(handle);
    // The dump is a JSON value of its own, so the handle can be closed before anything is printed.
    Chr_Close(handle);
    if (asJson) {
        // Strings taken from the file may hold bytes that are not UTF-8. With the replace handler
        // they come out as replacement characters, where the default handler would throw.
        std::cout << dump.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    } else {
        std::cout << chrtool::RenderDumpText(dump);
    }
    return 0;
}

// Reads the description, builds the image in memory and only then touches the output file, so a
// faulty description leaves an existing output as it was.
int Build(const std::vector<std::string>& args) {
    std::string input, output;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) {
                return Usage("-o needs a file");
            }
            // Takes the next argument whatever it looks like, even with a leading dash, and steps
            // over it. When -o is repeated the last one counts.
            output = args[++i];
        } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
            input = args[i];
        } else {
            return Usage("unexpected argument '" + args[i] + "'");
        }
    }
    if (input.empty() || output.empty()) {
        return Usage("build needs a description and -o FILE");
    }
    std::ifstream stream(input, std::ios::binary);
    if (!stream) {
        std::cerr << "chrtool: " << input << ": cannot be read: " << std::strerror(errno) << "\n";
        return kExitFile;
    }
    std::ostringstream text;
    // An empty input file gives an empty text, which the JSON parser refuses, so it ends as a bad
    // description with exit code 2.
    text << stream.rdbuf();
    std::vector<uint8_t> image;
    std::string error;
    // The error already names the field or the JSON position, so only the input's name is put
    // before it.
    if (!chrtool::BuildImage(text.str(), &image, &error)) {
        std::cerr << "chrtool: " << input << ": " << error << "\n";
        return kExitUsage;
    }
    // This error begins with the output path, so no file name is added here.
    if (!chrtool::WriteImageFile(image, output, &error)) {
        std::cerr << "chrtool: " << error << "\n";
        return kExitFile;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage("no command");
    }
    const std::string command = argv[1];
    // The check of argc above guarantees that argv + 2 is not past argv + argc; with a command
    // alone the list is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h") {
        std::cout << kHelp;
        return 0;
    }
    if (command == "--version") {
        std::cout << "chrtool " << TARVIK_VERSION << "\n";
        return 0;
    }
    if (command == "dump") {
        return Dump(args);
    }
    if (command == "build") {
        return Build(args);
    }
    return Usage("unknown command '" + command + "'");
}
