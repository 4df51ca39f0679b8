#pragma once
// A database, a project and an error log of the test's own, made through the suite's libraries.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "connect.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace connect_test {

struct Device {
    std::string id;
    bool selected;
};

struct Connection {
    std::string name;
    std::string transactionLibrary;
    std::string portLibrary;
    std::string serverAddress;
    std::vector<Device> devices;
};

struct Product {
    Product(std::string connectionText, std::string a = "", std::string b = "", std::string c = "")
        : connection(std::move(connectionText)),
          textA(std::move(a)),
          textB(std::move(b)),
          textC(std::move(c)) {}
    std::string connection;  // the "connection.device" text
    std::string textA;
    std::string textB;
    std::string textC;
};

class ConnectFixture : public ::testing::Test {
protected:
    ConnectFixture();

    // Adds the connections to the database in one transaction.
    void AddConnections(const std::vector<Connection>& connections);
    void WriteProject(const std::vector<Product>& products);
    // The error log's lines without their time stamps: "source: text".
    std::vector<std::string> LogLines() const;
    // Points the database at a file that cannot be opened.
    void BreakDatabase();
    bool DatabaseFileExists() const;

    test_support::TempDirectory m_dir;
    test_support::ScopedEnvironment m_database;
    test_support::ScopedEnvironment m_project;
    test_support::ScopedEnvironment m_log;
};

// Records with every byte set to fill, so that what an export leaves alone can be told apart.
std::vector<ConnectionRecord> FilledRecords(char fill);

}  // namespace connect_test
