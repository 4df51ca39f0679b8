#pragma once
// The writes that the code under test makes to the database, in order: this test program defines
// Dorvane's writing functions itself, logs each call and hands it on to the library.
#include <string>
#include <vector>

namespace connect_test {

// "DbOpen", "DbClose", "AddConnection Bench UAXPORT.DLL UAX.DLL", "AddDevice Bench F4 5", ...
std::vector<std::string>& DorvaneCalls();

// While set, the logged writes are refused (they return 0 and reach nothing), as a database that can
// be read but not written refuses them.
void RefuseWrites(bool refuse);

// The calls naming a connection (the first argument), in order.
std::vector<std::string> CallsFor(const std::string& connection);

}  // namespace connect_test
