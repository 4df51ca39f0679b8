#pragma once
// A library's outward face for its tests: the names and ordinals of its Windows-style export table,
// and the names its dynamic symbol table defines (through nm).
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace test_support {

// "Name @ordinal" lines after EXPORTS; a name listed twice is reported through duplicates.
inline std::map<std::string, int> ReadExportTable(const std::string& path,
                                                  std::set<std::string>* duplicates) {
    std::ifstream file(path);
    std::map<std::string, int> found;
    std::string line;
    bool inExports = false;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string name;
        if (!(words >> name) || name[0] == ';') {
            continue;
        }
        if (name == "EXPORTS") {
            inExports = true;
            continue;
        }
        if (!inExports) {
            continue;
        }
        std::string ordinal;
        words >> ordinal;
        if (ordinal == "@") {
            words >> ordinal;
        } else if (!ordinal.empty() && ordinal[0] == '@') {
            ordinal.erase(0, 1);
        }
        if (!found.emplace(name, std::stoi(ordinal)).second && duplicates != nullptr) {
            duplicates->insert(name);
        }
    }
    return found;
}

// Every name the library's dynamic symbol table defines; false in *ok when nm could not be run.
inline std::set<std::string> DefinedDynamicSymbols(const std::string& nm, const std::string& library,
                                                   bool* ok) {
    const std::string command = "'" + nm + "' -D --defined-only '" + library + "'";
    std::set<std::string> defined;
    *ok = false;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return defined;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream words(line);
        std::string address, type, name;
        if (words >> address >> type >> name) {
            defined.insert(name.substr(0, name.find('@')));
        }
    }
    *ok = pclose(pipe.release()) == 0;
    return defined;
}

// The names of an export table.
inline std::set<std::string> Names(const std::map<std::string, int>& table) {
    std::set<std::string> names;
    for (const auto& entry : table) {
        names.insert(entry.first);
    }
    return names;
}

}  // namespace test_support
