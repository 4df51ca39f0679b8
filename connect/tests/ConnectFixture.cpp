/*
 * Gives each test a database, project file and error log in its own temporary folder, by pointing
 * the environment variables for them there. Tests fill the database and project through the
 * helpers before running the code under test and read the log afterwards. The ASSERT checks sit in
 * a void helper, so a failure ends that helper and not the test that called it.
 */
#include "connect/tests/ConnectFixture.h"

#include <cstring>
#include <filesystem>
#include <sstream>

#include "dorvane.h"

namespace connect_test {

using test_support::ReadText;
using test_support::WriteText;

// The folder member is declared before the variables, so it exists when these initialisers ask it
// for paths.
ConnectFixture::ConnectFixture()
    : m_database("DORVANE_DATABASE", m_dir.File("instruments.db")),
      m_project("PELLIUM_PROJECT", m_dir.File("project.ini")),
      m_log("PELLIUM_ERROR_LOG", m_dir.File("errors.log")) {}

void ConnectFixture::AddConnections(const std::vector<Connection>& connections) {
    ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
    for (const Connection& c : connections) {
        ASSERT_EQ(AddConnection(c.name.c_str(), c.portLibrary.c_str(), c.transactionLibrary.c_str()), 1)
            << c.name;
        ASSERT_EQ(SetServerAddress(c.name.c_str(), c.serverAddress.c_str()), 1);
        for (const Device& d : c.devices) {
            ASSERT_EQ(AddDevice(c.name.c_str(), d.id.c_str(), nullptr, 0), 1) << d.id;
            if (d.selected) {
                ASSERT_EQ(SelectDevice(c.name.c_str(), d.id.c_str()), 1);
            }
        }
    }
    ASSERT_EQ(DbClose(), 1);
}

void ConnectFixture::WriteProject(const std::vector<Product>& products) {
    std::ostringstream text;
    for (size_t i = 0; i < products.size(); ++i) {
        const Product& p = products[i];
        // Sections count from 1: the first product becomes [Product1].
        text << "[Product" << i + 1 << "]\r\nConnection=" << p.connection << "\r\nTextA=" << p.textA
             << "\r\nTextB=" << p.textB << "\r\nTextC=" << p.textC << "\r\n";
    }
    WriteText(m_dir.File("project.ini"), text.str());
}

std::vector<std::string> ConnectFixture::LogLines() const {
    std::vector<std::string> lines;
    std::istringstream log(ReadText(m_dir.File("errors.log")));
    std::string line;
    // sizeof counts the terminator, so one is taken off: 24 characters, up to and including the
    // space before the source.
    constexpr size_t kStamp = sizeof "2024-05-01 14:03:07.125 " - 1;
    while (std::getline(log, line)) {
        lines.push_back(line.size() >= kStamp ? line.substr(kStamp) : "<short line> " + line);
    }
    return lines;
}

void ConnectFixture::BreakDatabase() {
    // The parent folders are not created here, so opening for writing cannot create the file
    // either.
    setenv("DORVANE_DATABASE", m_dir.File("missing/folder/x.db").c_str(), 1);
}

bool ConnectFixture::DatabaseFileExists() const {
    const char* path = getenv("DORVANE_DATABASE");
    return path != nullptr && std::filesystem::exists(path);
}

std::vector<ConnectionRecord> FilledRecords(char fill) {
    std::vector<ConnectionRecord> records(CONNECT_RECORD_CAPACITY);
    std::memset(records.data(), fill, records.size() * sizeof(ConnectionRecord));
    return records;
}

}  // namespace connect_test
