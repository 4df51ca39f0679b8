/*
 * Answers the connection queries by joining the connection database with the project's products.
 * Each query that needs the database opens a CDatabaseSession of its own, which closes on return,
 * and reports the library's reason and returns 0 when it does not open. Results go into records
 * the caller owns. The two list queries empty the records and the count before opening, so a
 * failed open leaves an empty list rather than old data.
 */
#include "connect/src/ConnectionStore.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "connect/src/ConnectApp.h"
#include "connect/src/Database.h"
#include "connect/src/Project.h"
#include "connect/src/Text.h"
#include "dorvane.h"
#include "pellium.h"

namespace connect::store {

namespace {

// Sources and texts of the reports in the project's error log.
constexpr const char* kLibrarySource = "Connect DLL";
constexpr const char* kShellSource = "Shell";
constexpr const char* kUnableToOpenDatabase = ": Unable to open database";
constexpr const char* kNoSuchConnection = "Product %d contains non-existant connection %s.%s";
constexpr const char* kNoSuchDevice = "Product %d contains non-existant device %s.%s";

// The default connection: the PC itself through the whole-connection type.
constexpr const char* kDefaultName = "VYX";
constexpr const char* kDefaultTransactionLibrary = "VYX.DLL";
constexpr const char* kDefaultPortLibrary = "ZUREZEZEZA.DLL";

// Formats twice: the first pass only measures, the second writes into a string of that size.
// Product 3 with the text "Main.5" is reported as "5.Main".
void ReportProduct(const char* format, int p, const QualifiedName& parts) {
    // The device part comes before the connection part in these reports.
    const int length = std::snprintf(nullptr, 0, format, p, parts.device.c_str(), parts.connection.c_str());
    // One byte more for the terminator that snprintf writes; a negative length, its failure value,
    // counts as zero.
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, p, parts.device.c_str(), parts.connection.c_str());
    // Drops the terminator again, so that the string's size is that of its text.
    text.resize(text.size() - 1);
    ReportError(kShellSource, text.c_str());
}

// With the database library's reason after it, so that a locked or damaged file is not mistaken for
// an empty one.
void ReportUnableToOpen(const char* exportName) {
    std::string text = std::string(exportName) + kUnableToOpenDatabase;
    const std::string why = CDatabaseSession::OpenError();
    if (!why.empty()) {
        text += " (" + why + ")";
    }
    ReportError(kLibrarySource, text.c_str());
}

// The first four fields of every record go empty; the product fields stay as the caller left them.
void ClearRecords(ConnectionRecord* records) {
    for (int i = 0; i < CONNECT_RECORD_CAPACITY; ++i) {
        CopyText(records[i].name, "");
        CopyText(records[i].serverAddress, "");
        CopyText(records[i].transactionLibrary, "");
        CopyText(records[i].portLibrary, "");
    }
}

// The device check: the device is one of the connection's selected devices, or the connection has
// none selected. Each connection's selection is read once per export, however many products name it.
class CDeviceCheck {
public:
    // The first question about a connection reads its selection, and later ones use the kept copy.
    // The comparison ignores letter case.
    bool Usable(const std::string& connection, const std::string& device) {
        auto found = m_selections.find(connection);
        if (found == m_selections.end()) {
            Selection selection{GetSelectedDeviceCount(connection.c_str()),
                                CDatabaseSession::SelectedDevices(connection)};
            found = m_selections.emplace(connection, std::move(selection)).first;
        }
        const Selection& selection = found->second;
        for (const std::string& id : selection.devices) {
            if (EqualNoCase(id, device)) {
                return true;
            }
        }
        // The count is the database's own, not the size of the list, because SelectedDevices
        // leaves out IDs it could not read. With a count of 2 and an empty list the connection
        // does have a selection, so the device is refused.
        return selection.count <= 0;
    }

private:
    struct Selection {
        int32_t count;
        std::vector<std::string> devices;
    };
    // Keyed by the exact spelling passed in, so two spellings of one name would be read
    // separately.
    std::map<std::string, Selection> m_selections;
};

void FillFromDatabase(ConnectionRecord& record, const std::string& name, const std::string& connection,
                      const std::string& transactionLibrary) {
    std::string text;
    CopyText(record.name, name);
    CDatabaseSession::Read(GetServerAddress, connection, &text);
    CopyText(record.serverAddress, text);
    CopyText(record.transactionLibrary, transactionLibrary);
    // Read empties the text when it fails, so a missing port library cannot repeat the server
    // address read just before.
    CDatabaseSession::Read(GetPortLibrary, connection, &text);
    CopyText(record.portLibrary, text);
}

// The count is optional for callers, hence the null test here rather than at each use.
void Store(uint16_t* count, int filled) {
    if (count != nullptr) {
        *count = static_cast<uint16_t>(filled);
    }
}

}  // namespace

// Walks the products in order and returns the number of records filled. A product whose text does
// not split is skipped silently; one whose connection or device is not found is reported and
// skipped, and the walk goes on.
int32_t GetInstrumentConnections(uint16_t* count, ConnectionRecord* records, int32_t* flag) {
    if (records == nullptr) {
        return 0;
    }
    ClearRecords(records);
    Store(count, 0);
    int32_t perDevice = 0;
    if (flag != nullptr) {
        *flag = 0;
    }
    const CDatabaseSession database;
    if (!database.IsOpen()) {
        ReportUnableToOpen("GetInstrumentConnections");
        return 0;
    }
    const int products = project::ProductCount();
    // A list of its own, because whole connections are taken out of it as they are met.
    std::vector<std::string> names = database.ConnectionNames();
    CDeviceCheck devices;
    int filled = 0;
    // The capacity test keeps filled a valid index for the record taken below; products after a
    // full list are not looked at.
    for (int p = 1; p <= products && filled < CONNECT_RECORD_CAPACITY; ++p) {
        const std::string text = project::ProductConnection(p);
        const auto parts = project::SplitProductConnection(text);
        if (!parts) {
            continue;
        }
        const std::string* found = FindConnection(names, parts->connection);
        if (found == nullptr) {
            ReportProduct(kNoSuchConnection, p, *parts);
            continue;
        }
        // A copy, since found points into names and the erase below would leave it dangling.
        const std::string connection = *found;
        std::string transactionLibrary;
        CDatabaseSession::Read(GetTransactionLibrary, connection, &transactionLibrary);
        std::string recordName;
        // The name is taken out before the device check. If the first product naming a whole
        // connection has an unusable device, a later product no longer finds that name either,
        // even with a usable one.
        if (EqualNoCase(TypeWord(transactionLibrary), kVyxWord)) {
            // A whole connection is returned once; a later product naming it finds no connection.
            names.erase(std::find(names.begin(), names.end(), connection));
            // The trailing dot stands for an empty device part: "Main.5" gives "Main.", which
            // GetInstrumentConnectionByName accepts because it contains a dot.
            recordName = connection + ".";
        } else {
            perDevice = 1;
            // The product's own spelling is kept here, while the reads use the database's
            // spelling.
            recordName = text;
        }
        if (!devices.Usable(connection, parts->device)) {
            ReportProduct(kNoSuchDevice, p, *parts);
            continue;
        }
        ConnectionRecord& record = records[filled++];
        FillFromDatabase(record, recordName, connection, transactionLibrary);
        project::CopyProductTexts(p, record);
    }
    // One whole connection alone gives 0, two or more records give 1. A per-device product also
    // gives 1, even when its device was refused and no record came of it.
    if (flag != nullptr) {
        *flag = filled >= 2 ? 1 : perDevice;
    }
    Store(count, filled);
    return filled;
}

// Lists what the database holds without looking at the project, so the product text fields stay as
// the caller left them and the flag is 1 whatever is found.
int32_t SAGetInstrumentConnections(uint16_t* count, ConnectionRecord* records, int32_t* flag) {
    if (records == nullptr) {
        return 0;
    }
    ClearRecords(records);
    Store(count, 0);
    if (flag != nullptr) {
        *flag = 1;
    }
    const CDatabaseSession database;
    if (!database.IsOpen()) {
        ReportUnableToOpen("SAGetInstrumentConnections");
        return 0;
    }
    int filled = 0;
    for (const std::string& connection : database.ConnectionNames()) {
        std::string transactionLibrary;
        CDatabaseSession::Read(GetTransactionLibrary, connection, &transactionLibrary);
        // A failed read leaves the text empty, so a connection without a readable transaction
        // library is skipped here too.
        if (transactionLibrary.find('.') == std::string::npos) {
            continue;
        }
        std::vector<std::string> names;
        // A whole connection gives one record under its plain name, with no trailing dot.
        // Otherwise there is one record per selected device: "Main" with devices 1 and 2 gives
        // "Main.1" and "Main.2", and with none selected it gives nothing.
        if (EqualNoCase(TypeWord(transactionLibrary), kVyxWord)) {
            names.push_back(connection);
        } else {
            for (const std::string& device : CDatabaseSession::SelectedDevices(connection)) {
                names.push_back(connection + "." + device);
            }
        }
        for (const std::string& name : names) {
            FillFromDatabase(records[filled++], name, connection, transactionLibrary);
            // Tested right after the fill, so the next index cannot pass the end of the array.
            if (filled == CONNECT_RECORD_CAPACITY) {
                Store(count, filled);
                return filled;
            }
        }
    }
    Store(count, filled);
    return filled;
}

// Looks up "connection.device", split at the first dot, and returns 1 when the record was filled.
// A name without a dot is refused before the record is touched.
int32_t GetInstrumentConnectionByName(const char* name, ConnectionRecord* record) {
    if (name == nullptr || record == nullptr) {
        return 0;
    }
    const std::string qualified = name;
    const size_t dot = qualified.find('.');
    if (dot == std::string::npos) {
        return 0;
    }
    // Written before the database is opened, so the name is set even when the call then returns 0.
    CopyText(record->name, qualified);
    const CDatabaseSession database;
    if (!database.IsOpen()) {
        ReportUnableToOpen("GetInstrumentConnectionByName");
        return 0;
    }
    const std::vector<std::string> names = database.ConnectionNames();
    const std::string* found = FindConnection(names, qualified.substr(0, dot));
    // An unknown name is still tried as given; the reads below decide whether it exists.
    const std::string connection = found != nullptr ? *found : qualified.substr(0, dot);
    std::string serverAddress, transactionLibrary, portLibrary;
    // All three reads must succeed before a field is copied, so a failure leaves the record's
    // address and libraries as they were.
    if (!CDatabaseSession::Read(GetServerAddress, connection, &serverAddress) ||
        !CDatabaseSession::Read(GetTransactionLibrary, connection, &transactionLibrary) ||
        !CDatabaseSession::Read(GetPortLibrary, connection, &portLibrary)) {
        return 0;
    }
    CopyText(record->serverAddress, serverAddress);
    CopyText(record->transactionLibrary, transactionLibrary);
    CopyText(record->portLibrary, portLibrary);
    // Here the type is told by the first three characters, in their exact case.
    if (transactionLibrary.compare(0, kVyxWord.size(), kVyxWord) == 0) {
        // Returns before the product texts are touched: for this type they keep what the caller
        // had in them.
        return 1;
    }
    // Emptied first, because no product may match; otherwise the first product with this full
    // name, in either letter case, supplies them.
    CopyText(record->productTextA, "");
    CopyText(record->productTextB, "");
    CopyText(record->productTextC, "");
    const int products = project::ProductCount();
    for (int p = 1; p <= products; ++p) {
        if (EqualNoCase(project::ProductConnection(p), qualified)) {
            project::CopyProductTexts(p, *record);
            break;
        }
    }
    return 1;
}

// No capacity is passed in, so the array needs room for as many records as there are products.
// Records past the returned number are not written.
int32_t GetInstrumentDeviceList(DeviceListRecord* records) {
    if (records == nullptr) {
        return 0;
    }
    const CDatabaseSession database;
    if (!database.IsOpen()) {
        ReportUnableToOpen("GetInstrumentDeviceList");
        return 0;
    }
    const int products = project::ProductCount();
    const std::vector<std::string> names = database.ConnectionNames();
    CDeviceCheck devices;
    int filled = 0;
    for (int p = 1; p <= products; ++p) {
        const auto parts = project::SplitProductConnection(project::ProductConnection(p));
        if (!parts) {
            continue;
        }
        const std::string* found = FindConnection(names, parts->connection);
        // Unlike GetInstrumentConnections, a connection missing from the database is not dropped
        // or reported here. Its selection is asked for under the product's spelling, and a count
        // of zero or less lets the device through.
        if (!devices.Usable(found != nullptr ? *found : parts->connection, parts->device)) {
            continue;
        }
        CopyText(records[filled].connection, parts->connection);
        CopyText(records[filled].device, parts->device);
        ++filled;
    }
    return filled;
}

// Needs neither database nor project, and leaves the product text fields alone.
void GetInstrumentDefaultConnection(ConnectionRecord* record) {
    if (record == nullptr) {
        return;
    }
    CopyText(record->name, kDefaultName);
    CopyText(record->serverAddress, CConnectApp::Instance().PcAddress());
    CopyText(record->transactionLibrary, kDefaultTransactionLibrary);
    CopyText(record->portLibrary, kDefaultPortLibrary);
}

}  // namespace connect::store
