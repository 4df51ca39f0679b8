// connecttool: a small host for libconnect. It loads the library by name, as the suite's programs do,
// calls one export and prints what came back, so a person can look at a setup from a terminal.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "connect.h"
#include "dorvane.h"
#include "tools/connecttool/ConnectionsFile.h"

namespace {

// Goes to standard output when asked for and to standard error after misuse. The commands named
// here are matched one by one in main, so the two have to change together.
constexpr const char* kUsage =
    "usage: connecttool [--library PATH] COMMAND | --version | --help\n"
    "  project          the connections the current project's products use (GetInstrumentConnections)\n"
    "  all              every connection in the database (SAGetInstrumentConnections)\n"
    "  devices          the usable device of each product (GetInstrumentDeviceList)\n"
    "  name CONN.DEV    one connection by name (GetInstrumentConnectionByName)\n"
    "  default          the default connection (GetInstrumentDefaultConnection)\n"
    "  mode [VALUE]     read or set the shared connection mode\n"
    "  status [VALUE]   read or set the shared connect status\n"
    "  setup            the Connection Setup dialog; exit code 0 when it was closed with OK\n"
    "  resolve          the Connection Mismatch dialog: the project's connections onto the database's\n"
    "  set [--quiet]    the Connection Setup dialog through SetInstrumentConnections\n"
    "  export FILE      the database's connections, addresses and settings blocks as JSON (- for\n"
    "                   standard output)\n"
    "  import FILE      adds the connections, addresses and settings blocks of such a file, replacing\n"
    "                   connections of the same names; all of it or, on any error, nothing\n"
    "The database, project and error log are those of DORVANE_DATABASE, PELLIUM_PROJECT and\n"
    "PELLIUM_ERROR_LOG. Exit code 0 when the export succeeded (a list also when it is empty), 1 when it\n"
    "failed or the database could not be opened, 2 on misuse.\n";

// The library stays loaded until the program ends, as it does in the suite's hosts: the Qt libraries
// it brings along keep state of their own that must not be unmapped while it is still referred to.
class CLibrary {
public:
    // RTLD_NOW resolves the library's functions at once, so an unusable library fails here, where
    // Load can try the next path, and not at some later call. RTLD_LOCAL keeps its names out of
    // the global lookup, which is why the tool reaches them through the handle.
    explicit CLibrary(const std::string& path)
        : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}

    bool IsLoaded() const { return m_handle != nullptr; }

    // The caller names the exact pointer type, and the cast below checks nothing: a wrong
    // signature compiles and fails only in the call. dlsym also searches the libraries that the
    // handle's library depends on, which is how the database and project calls are found without
    // loading those libraries separately.
    template <typename Function>
    Function Find(const char* name) const {
        void* symbol = dlsym(m_handle, name);
        if (symbol == nullptr) {
            // Ends the program instead of returning null, so callers use the result without a
            // test. Look functions up before opening a transaction, not in the middle of one.
            std::fprintf(stderr, "connecttool: the library has no %s\n", name);
            std::exit(2);
        }
        return reinterpret_cast<Function>(symbol);
    }

private:
    void* m_handle;
};

// The library as given, else by name as a host finds it, else beside this program's lib folder.
std::unique_ptr<CLibrary> Load(const std::string& given) {
    // A path given by the user is tried alone: falling back to another copy would hide that the
    // wanted one did not load.
    std::vector<std::string> tries;
    if (!given.empty()) {
        tries.push_back(given);
    } else {
        tries.push_back("libconnect.so");
        std::error_code error;
        // The link leads to the running program, and two parents up is its installation folder:
        // /opt/x/bin/connecttool gives /opt/x/lib/libconnect.so. With the error argument a link
        // that cannot be read does not throw; this candidate is just left out.
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            tries.push_back((self.parent_path().parent_path() / "lib" / "libconnect.so").string());
        }
    }
    for (const std::string& path : tries) {
        auto library = std::make_unique<CLibrary>(path);
        if (library->IsLoaded()) {
            return library;
        }
    }
    std::fprintf(stderr, "connecttool: cannot load %s: %s\n", tries.front().c_str(), dlerror());
    return nullptr;
}

// The precision stops the output at CONNECT_TEXT_SIZE characters, so a field that fills its array
// without a closing zero is not read past its end.
void PrintField(const char* label, const char* field) {
    std::printf("    %-20s %.*s\n", label, CONNECT_TEXT_SIZE, field);
}

void PrintRecord(int index, const ConnectionRecord& record) {
    std::printf("[%d] %.*s\n", index, CONNECT_TEXT_SIZE, record.name);
    PrintField("server address:", record.serverAddress);
    PrintField("transaction library:", record.transactionLibrary);
    PrintField("port library:", record.portLibrary);
    PrintField("product text A:", record.productTextA);
    PrintField("product text B:", record.productTextB);
    PrintField("product text C:", record.productTextC);
}

// Base 0 takes decimal, hexadecimal with 0x and octal with a leading 0, so "010" is 8. The range
// spans signed and unsigned 32-bit numbers together: "0xFFFFFFFF" is accepted and becomes -1.
// Empty text, trailing characters and numbers out of range return false and leave the value alone.
bool ParseValue(const char* text, int32_t* value) {
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 0);
    if (end == text || *end != '\0' || parsed < INT32_MIN || parsed > UINT32_MAX) {
        return false;
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

using ListFunction = int32_t (*)(uint16_t*, ConnectionRecord*, int32_t*);

// The lists answer 0 both for nothing to list and for a database that did not open: the tool tries
// the database first (through the library's own database library), so that the two are told apart.
bool DatabaseOpens(const CLibrary& library) {
    // Closed again at once: this is only a probe, and the call that follows it opens the database
    // for itself.
    if (library.Find<int32_t (*)(int32_t)>("DbOpen")(0) != 0) {
        library.Find<int32_t (*)()>("DbClose")();
        return true;
    }
    // Starts empty so that a call which leaves no text is reported as "unknown".
    char why[CONNECT_TEXT_SIZE] = "";
    library.Find<int32_t (*)(char*, int32_t)>("DbGetLastError")(why, sizeof why);
    std::fprintf(stderr, "connecttool: cannot open the database: %s\n", why[0] != '\0' ? why : "unknown");
    return false;
}

// The project's list has a flag (whether records are per device); the list of the whole database has
// it always set, so it is not shown there.
int RunList(const CLibrary& library, const char* name, bool showFlag) {
    if (!DatabaseOpens(library)) {
        return 1;
    }
    const auto list = library.Find<ListFunction>(name);
    // The export is given no capacity, so the array has the full CONNECT_RECORD_CAPACITY however
    // few connections there are. It is cleared first, so that fields the library leaves alone
    // print as empty.
    std::vector<ConnectionRecord> records(CONNECT_RECORD_CAPACITY);
    std::memset(records.data(), 0, records.size() * sizeof(ConnectionRecord));
    uint16_t count = 0;
    int32_t flag = 0;
    const int32_t result = list(&count, records.data(), &flag);
    std::printf("%d record%s, count %u", result, result == 1 ? "" : "s", count);
    if (showFlag) {
        std::printf(", flag %d", flag);
    }
    std::printf("\n");
    // Bounded by the array as well as by the result, so a larger result cannot lead the loop past
    // the last record.
    for (int i = 0; i < result && i < CONNECT_RECORD_CAPACITY; ++i) {
        PrintRecord(i, records[static_cast<size_t>(i)]);
    }
    // An empty list is a success too; a database that does not open has already returned 1 above.
    return 0;
}

int RunDevices(const CLibrary& library) {
    if (!DatabaseOpens(library)) {
        return 1;
    }
    // The caller gives one record per product: the project library says how many there are.
    const auto productCount = library.Find<int32_t (*)(char*)>("GetProductCount");
    char countText[12] = "";
    const int32_t products = productCount(countText);
    // One record more than there are products keeps the vector from being empty, so data() points
    // at a real record: 3 products give 4 records, 0 or a negative count gives 1.
    std::vector<DeviceListRecord> records(static_cast<size_t>(products > 0 ? products : 0) + 1);
    const int32_t result =
        library.Find<int32_t (*)(DeviceListRecord*)>("GetInstrumentDeviceList")(records.data());
    std::printf("%d device%s of %d product%s\n", result, result == 1 ? "" : "s", products,
                products == 1 ? "" : "s");
    for (int i = 0; i < result; ++i) {
        const DeviceListRecord& record = records[static_cast<size_t>(i)];
        std::printf("[%d] connection %.*s, device %.*s\n", i, CONNECT_TEXT_SIZE, record.connection,
                    CONNECT_TEXT_SIZE, record.device);
    }
    return 0;
}

// Serves both shared words, the mode and the status; only the label and the names of the two
// exports differ. Without an argument it just reads. It does not probe the database first, unlike
// the lists.
int RunWord(const CLibrary& library, const char* label, const char* get, const char* set,
            const std::vector<std::string>& arguments) {
    if (arguments.size() > 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (arguments.size() == 1) {
        int32_t value = 0;
        if (!ParseValue(arguments[0].c_str(), &value)) {
            std::fprintf(stderr, "connecttool: not a number: %s\n", arguments[0].c_str());
            return 2;
        }
        // Set before the read below, so the line printed shows what the library returns afterwards
        // and not what was typed. Text that is no number has returned by now, with the word
        // unchanged.
        library.Find<int32_t (*)(int32_t)>(set)(value);
    }
    std::printf("%s %d\n", label, library.Find<int32_t (*)()>(get)());
    return 0;
}

// Looks only at the environment and does not try to connect. QT_QPA_PLATFORM counts because Qt can
// run without a display server, as with "offscreen". A variable that is set but empty counts as
// absent.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

// Handed to ResolveConnections as a callback, so its parameters have to match
// ConnectionChangedFunction. The user pointer is not needed, and RunResolve passes null for it.
void PrintChanged(const char* oldName, const char* newName, void* /*user*/) {
    std::printf("changed %s -> %s\n", oldName, newName);
}

void PrintCopied(void* /*user*/) {
    std::printf("records copied\n");
}

// The connections the project's products name (the sources) onto every connection of the database
// (the system), with the database's records handed through.
int RunResolve(const CLibrary& library) {
    const auto productCount = library.Find<int32_t (*)(char*)>("GetProductCount");
    const auto productConnection = library.Find<int32_t (*)(char*, int32_t, int32_t)>("GetProductConnection");
    char countText[12] = "";
    productCount(countText);
    std::vector<std::string> sources;
    // Products are numbered from 1 here, unlike the connections and devices in ReadDatabase, which
    // start at 0. The number comes from the text the call filled in; if that stays empty, atoi
    // gives 0 and there are no sources.
    for (int p = 1; p <= std::atoi(countText); ++p) {
        // Cleared for each product, so a call that writes nothing adds an empty name and not the
        // previous product's. The list keeps one entry per product, in product order.
        char text[CONNECT_TEXT_SIZE] = "";
        productConnection(text, p, sizeof text);
        sources.emplace_back(text);
    }
    std::vector<ConnectionRecord> records(CONNECT_RECORD_CAPACITY);
    std::memset(records.data(), 0, records.size() * sizeof(ConnectionRecord));
    uint16_t count = 0;
    int32_t flag = 0;
    library.Find<ListFunction>("SAGetInstrumentConnections")(&count, records.data(), &flag);
    std::vector<std::string> systems;
    for (uint16_t i = 0; i < count; ++i) {
        // The length is limited because a name may fill its array without a closing zero; the
        // string made from it has one, as the plain pointers below need.
        systems.emplace_back(records[i].name, strnlen(records[i].name, CONNECT_TEXT_SIZE));
    }
    // These pointers borrow the text of the strings in sources and systems. They are taken only
    // after both lists are complete, since a growing vector moves its strings and would leave the
    // pointers dangling. Neither list may change before ResolveConnections returns.
    std::vector<const char*> sourceNames;
    for (const std::string& s : sources) {
        sourceNames.push_back(s.c_str());
    }
    std::vector<const char*> systemNames;
    for (const std::string& s : systems) {
        systemNames.push_back(s.c_str());
    }
    std::vector<ConnectionRecord> out(CONNECT_RECORD_CAPACITY);
    uint16_t outCount = 0;
    using ResolveFunction =
        int32_t (*)(uint32_t, const char* const*, uint32_t, const char* const*, uint16_t*, ConnectionRecord*,
                    const uint16_t*, const ConnectionRecord*, const char*, const char*,
                    ConnectionChangedFunction, ConnectionsCopiedFunction, void*);
    // The database's records and their count go in as constants, while the outcome lands in the
    // separate out array and outCount. The callbacks can print their lines during this call, so
    // those come before the result line.
    const int32_t result = library.Find<ResolveFunction>("ResolveConnections")(
        static_cast<uint32_t>(sourceNames.size()), sourceNames.data(),
        static_cast<uint32_t>(systemNames.size()), systemNames.data(), &outCount, out.data(), &count,
        records.data(), nullptr, nullptr, PrintChanged, PrintCopied, nullptr);
    std::printf("result %d, %u record%s\n", result, outCount, outCount == 1 ? "" : "s");
    // The export reports success with a nonzero result and the shell expects 0, so the sense is
    // turned round here, as it is for the other commands that print a result.
    return result != 0 ? 0 : 1;
}

// The database library's calls, as libconnect has it loaded.
struct CDorvane {
    // Looks up the whole set at once, so a missing function ends the program before RunExport or
    // RunImport has opened the database. The types come from the declarations in dorvane.h and
    // follow them when they change, but the name in quotes is not checked against them: both have
    // to name the same function.
    explicit CDorvane(const CLibrary& library)
        : open(library.Find<decltype(&DbOpen)>("DbOpen")),
          close(library.Find<decltype(&DbClose)>("DbClose")),
          abort(library.Find<decltype(&DbAbort)>("DbAbort")),
          connectionCount(library.Find<decltype(&GetConnectionCount)>("GetConnectionCount")),
          connectionName(library.Find<decltype(&GetConnectionName)>("GetConnectionName")),
          addConnection(library.Find<decltype(&AddConnection)>("AddConnection")),
          deleteConnection(library.Find<decltype(&DeleteConnection)>("DeleteConnection")),
          descriptionLength(library.Find<decltype(&GetDescriptionLength)>("GetDescriptionLength")),
          description(library.Find<decltype(&GetDescription)>("GetDescription")),
          setDescription(library.Find<decltype(&SetDescription)>("SetDescription")),
          startup(library.Find<decltype(&GetStartup)>("GetStartup")),
          setStartup(library.Find<decltype(&SetStartup)>("SetStartup")),
          serverAddress(library.Find<decltype(&GetServerAddress)>("GetServerAddress")),
          setServerAddress(library.Find<decltype(&SetServerAddress)>("SetServerAddress")),
          transactionLibrary(library.Find<decltype(&GetTransactionLibrary)>("GetTransactionLibrary")),
          portLibrary(library.Find<decltype(&GetPortLibrary)>("GetPortLibrary")),
          selectedCount(library.Find<decltype(&GetSelectedDeviceCount)>("GetSelectedDeviceCount")),
          selected(library.Find<decltype(&GetSelectedDevice)>("GetSelectedDevice")),
          selectDevice(library.Find<decltype(&SelectDevice)>("SelectDevice")),
          deviceCount(library.Find<decltype(&GetDeviceCount)>("GetDeviceCount")),
          device(library.Find<decltype(&GetDevice)>("GetDevice")),
          addDevice(library.Find<decltype(&AddDevice)>("AddDevice")),
          deviceSettingsSize(library.Find<decltype(&GetDeviceSettingsSize)>("GetDeviceSettingsSize")),
          readDeviceSettings(library.Find<decltype(&ReadDeviceSettings)>("ReadDeviceSettings")),
          settingsCount(library.Find<decltype(&GetSettingsCount)>("GetSettingsCount")),
          settingsName(library.Find<decltype(&GetSettingsName)>("GetSettingsName")),
          settingsSize(library.Find<decltype(&GetSettingsSize)>("GetSettingsSize")),
          readSettings(library.Find<decltype(&ReadSettings)>("ReadSettings")),
          writeSettings(library.Find<decltype(&WriteSettings)>("WriteSettings")),
          addressCount(library.Find<decltype(&GetAddressCount)>("GetAddressCount")),
          address(library.Find<decltype(&GetAddress)>("GetAddress")),
          addAddress(library.Find<decltype(&AddAddress)>("AddAddress")) {}

    // A new call needs a member here and its lookup in the constructor. The pointers outlive the
    // CLibrary object, as the library is never unmapped.
    decltype(&DbOpen) open;
    decltype(&DbClose) close;
    decltype(&DbAbort) abort;
    decltype(&GetConnectionCount) connectionCount;
    decltype(&GetConnectionName) connectionName;
    decltype(&AddConnection) addConnection;
    decltype(&DeleteConnection) deleteConnection;
    decltype(&GetDescriptionLength) descriptionLength;
    decltype(&GetDescription) description;
    decltype(&SetDescription) setDescription;
    decltype(&GetStartup) startup;
    decltype(&SetStartup) setStartup;
    decltype(&GetServerAddress) serverAddress;
    decltype(&SetServerAddress) setServerAddress;
    decltype(&GetTransactionLibrary) transactionLibrary;
    decltype(&GetPortLibrary) portLibrary;
    decltype(&GetSelectedDeviceCount) selectedCount;
    decltype(&GetSelectedDevice) selected;
    decltype(&SelectDevice) selectDevice;
    decltype(&GetDeviceCount) deviceCount;
    decltype(&GetDevice) device;
    decltype(&AddDevice) addDevice;
    decltype(&GetDeviceSettingsSize) deviceSettingsSize;
    decltype(&ReadDeviceSettings) readDeviceSettings;
    decltype(&GetSettingsCount) settingsCount;
    decltype(&GetSettingsName) settingsName;
    decltype(&GetSettingsSize) settingsSize;
    decltype(&ReadSettings) readSettings;
    decltype(&WriteSettings) writeSettings;
    decltype(&GetAddressCount) addressCount;
    decltype(&GetAddress) address;
    decltype(&AddAddress) addAddress;
};

// Reads one text of a connection through whichever of the address and library getters it is given.
// The getter's result is not looked at: the buffer starts cleared, so a read that writes nothing
// yields an empty string.
std::string Text(int32_t (*read)(const char*, char*, int32_t), const std::string& connection) {
    char text[CONNECT_TEXT_SIZE] = "";
    read(connection.c_str(), text, sizeof text);
    return std::string(text, strnlen(text, sizeof text));
}

// Has to run between open and close, as it calls the database throughout. It returns copies, so
// the result can be used after the database is closed.
connecttool::DatabaseData ReadDatabase(const CDorvane& db) {
    connecttool::DatabaseData data;
    for (int32_t i = 0; i < db.connectionCount(); ++i) {
        char name[CONNECT_TEXT_SIZE] = "";
        if (db.connectionName(i, name, sizeof name) == 0) {
            // A connection whose name cannot be read is left out, since the name is the key for
            // the reads below.
            continue;
        }
        connecttool::ConnectionData c;
        c.name = name;
        c.transactionLibrary = Text(db.transactionLibrary, c.name);
        c.portLibrary = Text(db.portLibrary, c.name);
        c.serverAddress = Text(db.serverAddress, c.name);
        // One byte more than the reported length leaves room for the closing zero, and a negative
        // length counts as 0. A length of 5 gives a buffer of 6; the assignment from c_str() below
        // then drops the spare byte and ends the text at its first zero.
        std::string description(static_cast<size_t>(std::max(db.descriptionLength(name), 0)) + 1, '\0');
        db.description(name, description.data(), static_cast<int32_t>(description.size()));
        c.description = description.c_str();
        c.startup = db.startup(name);
        // The selected devices are collected first so that the next loop can mark them. An id that
        // is selected but not among the connection's devices does not reach the result.
        std::vector<std::string> selected;
        for (int32_t k = 0; k < db.selectedCount(name); ++k) {
            char id[CONNECT_TEXT_SIZE] = "";
            db.selected(name, k, id, sizeof id);
            selected.emplace_back(id);
        }
        for (int32_t k = 0; k < db.deviceCount(name); ++k) {
            char id[CONNECT_TEXT_SIZE] = "";
            db.device(name, k, id, sizeof id);
            // The size is asked for first, then the block is read and cut to the length the read
            // reports: 40 bytes announced and 36 read leave 36, and a negative result leaves none.
            // The block is kept with its length and not as zero-ended text, so zero bytes inside
            // it survive.
            std::string settings(static_cast<size_t>(std::max(db.deviceSettingsSize(name, id), 0)), '\0');
            settings.resize(static_cast<size_t>(std::max(
                db.readDeviceSettings(name, id, settings.data(), static_cast<int32_t>(settings.size())), 0)));
            const bool on = std::find(selected.begin(), selected.end(), id) != selected.end();
            c.devices.push_back({id, on, settings});
        }
        data.connections.push_back(std::move(c));
    }
    for (int32_t i = 0; i < db.addressCount(); ++i) {
        char address[CONNECT_TEXT_SIZE] = "";
        if (db.address(i, address, sizeof address) != 0) {
            data.addresses.emplace_back(address);
        }
    }
    for (int32_t i = 0; i < db.settingsCount(); ++i) {
        char name[CONNECT_TEXT_SIZE] = "";
        db.settingsName(i, name, sizeof name);
        // Sized and cut the same way as a device's settings above, but these blocks belong to the
        // database as a whole and are found by name.
        std::string block(static_cast<size_t>(std::max(db.settingsSize(name), 0)), '\0');
        block.resize(static_cast<size_t>(
            std::max(db.readSettings(name, block.data(), static_cast<int32_t>(block.size())), 0)));
        data.settings.push_back({name, block});
    }
    return data;
}

// Everything in one transaction; false as soon as the database refuses a write.
bool WriteDatabase(const CDorvane& db, const connecttool::DatabaseData& data) {
    // A refused write returns at once and leaves the earlier ones in the open transaction, so the
    // caller has to abort it. Connections in the database that the data does not name are not
    // touched.
    for (const connecttool::ConnectionData& c : data.connections) {
        const char* name = c.name.c_str();
        db.deleteConnection(name);  // a connection of that name is replaced whole; none may be there
        // The port library comes before the transaction library in this call. Both are plain text,
        // so exchanging them would still compile. The connection is added first because the calls
        // after it refer to it by name, and the chain stops at the first one that returns 0.
        if (db.addConnection(name, c.portLibrary.c_str(), c.transactionLibrary.c_str()) == 0 ||
            db.setServerAddress(name, c.serverAddress.c_str()) == 0 ||
            db.setDescription(name, c.description.c_str()) == 0 || db.setStartup(name, c.startup) == 0) {
            return false;
        }
        for (const connecttool::DeviceData& d : c.devices) {
            // A device is added before it is selected, and the selection is attempted only when
            // the data marks it. The settings go with their size, so zero bytes in them are
            // written too.
            if (db.addDevice(name, d.id.c_str(), d.settings.data(),
                             static_cast<int32_t>(d.settings.size())) == 0 ||
                (d.selected && db.selectDevice(name, d.id.c_str()) == 0)) {
                return false;
            }
        }
    }
    // Addresses are only added: nothing here removes those the database already has.
    for (const std::string& address : data.addresses) {
        if (db.addAddress(address.c_str()) == 0) {
            return false;
        }
    }
    for (const connecttool::SettingsData& s : data.settings) {
        if (db.writeSettings(s.name.c_str(), s.data.data(), static_cast<int32_t>(s.data.size())) == 0) {
            return false;
        }
    }
    return true;
}

int RunExport(const CLibrary& library, const std::string& path) {
    if (!DatabaseOpens(library)) {
        return 1;
    }
    const CDorvane db(library);
    // The probe above has closed the database again, so it is opened anew for the reading.
    if (db.open(DORVANE_READ) == 0) {
        std::fprintf(stderr, "connecttool: cannot open the database\n");
        return 1;
    }
    // The text is complete before the output file is opened, so a database that cannot be opened
    // leaves an existing file as it was.
    const std::string text = connecttool::FormatDatabase(ReadDatabase(db));
    db.close();
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closed before the test because the stream buffers: a full disk may show only when the last
    // bytes are written out, and close() records that failure in the stream's state.
    file.close();
    if (!file) {
        std::fprintf(stderr, "connecttool: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

int RunImport(const CLibrary& library, const std::string& path) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        // Binary, as on export, so the parser gets the bytes exactly as they are stored.
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "connecttool: cannot read %s\n", path.c_str());
            return 1;
        }
        std::ostringstream content;
        content << file.rdbuf();
        text = content.str();
    }
    connecttool::DatabaseData data;
    std::string error;
    // The whole text is parsed before the database is touched, so a malformed file cannot leave a
    // partial import.
    if (!connecttool::ParseDatabase(text, &data, &error)) {
        std::fprintf(stderr, "connecttool: %s: %s; nothing imported\n", path.c_str(), error.c_str());
        return 1;
    }
    if (!DatabaseOpens(library)) {
        return 1;
    }
    const CDorvane db(library);
    if (db.open(DORVANE_WRITE) == 0) {
        std::fprintf(stderr, "connecttool: cannot open the database for writing\n");
        return 1;
    }
    // The failure is not reported here: the function goes on to close(), which is needed in either
    // case, and relies on it returning 0 after an abort as well as when the writes could not be
    // kept. Success is printed only after close() has accepted them.
    if (!WriteDatabase(db, data)) {
        db.abort();
    }
    if (db.close() == 0) {
        std::fprintf(stderr, "connecttool: the database refused the import; nothing imported\n");
        return 1;
    }
    // These are the numbers in the file, so a connection that replaced one of the same name is
    // counted like a new one.
    std::printf("%zu connection%s, %zu address%s, %zu settings block%s imported\n", data.connections.size(),
                data.connections.size() == 1 ? "" : "s", data.addresses.size(),
                data.addresses.size() == 1 ? "" : "es", data.settings.size(),
                data.settings.size() == 1 ? "" : "s");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string libraryPath;
    // Recognised only in first place and with a path after it. The pair is removed, so the tests
    // below find the command at index 0 either way.
    if (arguments.size() >= 2 && arguments[0] == "--library") {
        libraryPath = arguments[1];
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    // Asking for help is a success; giving no command is misuse and ends with 2. This and the
    // version come before Load, so they work without the library.
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        std::fputs(kUsage, arguments.empty() ? stderr : stdout);
        return arguments.empty() ? 2 : 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::printf("connecttool %s\n", TARVIK_VERSION);
        return 0;
    }
    const std::string command = arguments[0];
    arguments.erase(arguments.begin());
    const auto library = Load(libraryPath);
    if (!library) {
        return 2;
    }
    // A command with the wrong number of arguments matches none of the tests below and ends at the
    // usage text. "mode" and "status" are matched by name alone, since RunWord checks their count.
    const bool noArguments = arguments.empty();
    if (command == "project" && noArguments) {
        return RunList(*library, "GetInstrumentConnections", true);
    }
    if (command == "all" && noArguments) {
        return RunList(*library, "SAGetInstrumentConnections", false);
    }
    if (command == "devices" && noArguments) {
        return RunDevices(*library);
    }
    if (command == "name" && arguments.size() == 1) {
        ConnectionRecord record{};
        const int32_t result = library->Find<int32_t (*)(const char*, ConnectionRecord*)>(
            "GetInstrumentConnectionByName")(arguments[0].c_str(), &record);
        std::printf("result %d\n", result);
        // The record is printed only when the connection was found; otherwise it could show just
        // empty fields.
        if (result != 0) {
            PrintRecord(0, record);
        }
        return result != 0 ? 0 : 1;
    }
    if (command == "default" && noArguments) {
        ConnectionRecord record{};
        const int32_t result =
            library->Find<int32_t (*)(ConnectionRecord*)>("GetInstrumentDefaultConnection")(&record);
        std::printf("result %d\n", result);
        // Printed whatever the result, unlike for "name". The record starts cleared, so fields the
        // call did not fill show as empty.
        PrintRecord(0, record);
        return result != 0 ? 0 : 1;
    }
    if (command == "mode") {
        return RunWord(*library, "connection mode", "GetConnectionMode", "SetConnectionMode", arguments);
    }
    if (command == "status") {
        return RunWord(*library, "connect status", "IsConnected", "SetConnectStatus", arguments);
    }
    // Checked before the library is asked for a dialog, because Qt ends the whole process when it
    // cannot start a platform; this way the user gets a message and exit code 2.
    if ((command == "setup" || command == "resolve") && noArguments && !HasDisplay()) {
        std::fputs(
            "connecttool: no display to show the dialog on (set DISPLAY, or QT_QPA_PLATFORM=offscreen)\n",
            stderr);
        return 2;
    }
    if (command == "setup" && noArguments) {
        // As ConnectSetupConnections shows it, through the export that tells how it was closed.
        const int32_t result = library->Find<int32_t (*)(uint16_t)>("SetInstrumentConnections")(0);
        std::printf("result %d\n", result);
        return result != 0 ? 0 : 1;
    }
    if (command == "resolve" && noArguments) {
        return RunResolve(*library);
    }
    if (command == "export" && arguments.size() == 1) {
        return RunExport(*library, arguments[0]);
    }
    if (command == "import" && arguments.size() == 1) {
        return RunImport(*library, arguments[0]);
    }
    // Without "--quiet" this makes the same call as "setup", with 0; the option changes the
    // argument to 1.
    if (command == "set" && (noArguments || (arguments.size() == 1 && arguments[0] == "--quiet"))) {
        const int32_t result =
            library->Find<int32_t (*)(uint16_t)>("SetInstrumentConnections")(noArguments ? 0 : 1);
        std::printf("result %d\n", result);
        return result != 0 ? 0 : 1;
    }
    // Reached by an unknown command or a wrong number of arguments. The library has been loaded by
    // then, so if it cannot be, that is reported in place of the misuse.
    std::fputs(kUsage, stderr);
    return 2;
}
