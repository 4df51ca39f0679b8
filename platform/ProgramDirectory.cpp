#include "platform/ProgramDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/UserDataDirectory.h"

// The build tree this program was compiled in: a program there keeps its settings beside itself.
#ifndef TARVIK_BUILD_TREE
#define TARVIK_BUILD_TREE ""
#endif

namespace platform {

std::string ProgramDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return "./";
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(length));
            const size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);  // the path may have been cut: try again with more room
    }
}

bool KeepsSettingsBesideProgram(const std::string& programDirectory, const std::string& buildTree,
                                uid_t user) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::weakly_canonical(programDirectory, error);
    if (error) {
        return false;
    }
    if (!buildTree.empty()) {
        fs::path tree = fs::weakly_canonical(buildTree, error);
        if (!tree.has_filename()) {
            tree = tree.parent_path();  // "/a/b/" would also ask for an empty last name
        }
        if (!error) {
            const auto [treeEnd, programAt] =
                std::mismatch(tree.begin(), tree.end(), program.begin(), program.end());
            if (treeEnd == tree.end()) {
                return true;
            }
        }
    }
    struct stat status {};
    return user != 0 && stat(program.c_str(), &status) == 0 && status.st_uid == user;
}

std::string SettingsFilePath(const std::string& fileName) {
    const std::string programDirectory = ProgramDirectory();
    if (KeepsSettingsBesideProgram(programDirectory, TARVIK_BUILD_TREE, geteuid())) {
        return programDirectory + fileName;
    }
    const std::string userFile = UserConfigFile(kUserSettingsFolder, fileName);
    // Without a home for the user's settings the program's folder is the one place left; writing
    // there then fails with its reason, as any unwritable settings file does.
    return userFile.empty() ? programDirectory + fileName : userFile;
}

}  // namespace platform
