#pragma once
// The writes that the code under test makes to the database, in order: this test program defines
// Dorvane's writing functions itself, logs each call and hands it on to the library.
#include <string>
#include <vector>

namespace connect_test {

// "DbOpen", "DbClose", "AddConnection Bench UAXPORT.DLL UAX.DLL", "AddDevice Bench F4 5", ...
std::vector<std::string>& DorvaneCalls();

// The calls naming a connection (the first argument), in order.
std::vector<std::string> CallsFor(const std::string& connection);

}  // namespace connect_test
