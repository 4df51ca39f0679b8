// The library exports exactly the names of its export table, each with its own ordinal, and the
// public header declares the same names.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Name to ordinal, from the EXPORTS lines of the module definition file.
std::map<std::string, int> ExportTable() {
    std::map<std::string, int> table;
    std::istringstream lines(ReadFile(KELMORA_EXPORTS_DEF));
    const std::regex entry(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s+@\s*([0-9]+)\s*$)");
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, entry)) {
            EXPECT_TRUE(table.emplace(match[1], std::stoi(match[2])).second) << "twice: " << match[1];
        }
    }
    return table;
}

// Names of the symbols the shared library defines in its dynamic symbol table.
std::set<std::string> DynamicSymbols() {
    std::set<std::string> symbols;
    const std::string command = std::string(KELMORA_NM) + " -D --defined-only " + KELMORA_LIBRARY;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return symbols;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) {
            // nm marks a versioned name with "@"; the library defines no versions.
            symbols.insert(name);
        }
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return symbols;
}

TEST(KelmoraExportsTest, TableHas182NamesWithDistinctOrdinals) {
    const std::map<std::string, int> table = ExportTable();
    EXPECT_EQ(table.size(), 182u);
    std::set<int> ordinals;
    for (const auto& [name, ordinal] : table) {
        EXPECT_TRUE(ordinals.insert(ordinal).second) << name << " shares ordinal " << ordinal;
        EXPECT_EQ(name.rfind("Chr_", 0), 0u) << name;
    }
}

TEST(KelmoraExportsTest, LibraryExportsExactlyTheTable) {
    const std::map<std::string, int> table = ExportTable();
    const std::set<std::string> symbols = DynamicSymbols();
    for (const auto& [name, ordinal] : table) {
        EXPECT_EQ(symbols.count(name), 1u) << name << " (@" << ordinal << ") is not exported";
    }
    for (const std::string& symbol : symbols) {
        EXPECT_EQ(table.count(symbol), 1u) << symbol << " is exported but not in the table";
    }
}

TEST(KelmoraExportsTest, HeaderDeclaresExactlyTheTable) {
    const std::map<std::string, int> table = ExportTable();
    const std::string header = ReadFile(KELMORA_HEADER);
    const std::regex declaration(R"(\b(Chr_[A-Za-z0-9_]+)\s*\()");
    std::set<std::string> declared;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration);
         it != std::sregex_iterator(); ++it) {
        declared.insert((*it)[1]);
    }
    std::set<std::string> names;
    for (const auto& entry : table) {
        names.insert(entry.first);
    }
    EXPECT_EQ(declared, names);
}

}  // namespace
