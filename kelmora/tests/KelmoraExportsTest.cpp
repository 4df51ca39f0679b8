// The library exports exactly the names of its export table, each with its own ordinal, and the
// public header declares the same names.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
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

bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Name to ordinal, from the "Name @ordinal" lines after EXPORTS in the module definition file.
std::map<std::string, int> ExportTable() {
    std::map<std::string, int> table;
    std::istringstream lines(ReadFile(KELMORA_EXPORTS_DEF));
    std::string line;
    bool inExports = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, ordinal;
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
        EXPECT_TRUE(words >> ordinal && ordinal.size() > 1 && ordinal[0] == '@') << line;
        EXPECT_TRUE(table.emplace(name, std::stoi(ordinal.substr(1))).second) << "twice: " << name;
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
#ifdef _WIN32
    GTEST_SKIP()
        << "a DLL's export table is read with objdump -p on the build machine: kelmora_dll_table_test";
#endif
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
    std::set<std::string> declared;
    // Every "Chr_Name(" in the header is a declaration: the comments name no queries.
    for (size_t at = header.find("Chr_"); at != std::string::npos; at = header.find("Chr_", at + 1)) {
        size_t end = at;
        while (end < header.size() && IsNameCharacter(header[end])) {
            ++end;
        }
        if (end < header.size() && header[end] == '(') {
            declared.insert(header.substr(at, end - at));
        }
    }
    std::set<std::string> names;
    for (const auto& entry : table) {
        names.insert(entry.first);
    }
    EXPECT_EQ(declared, names);
}

}  // namespace
