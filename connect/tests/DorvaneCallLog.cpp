/*
 * Stands in front of a set of Dorvane database functions to record their calls. Each wrapper has
 * the same C name as the real function, adds a line with its name and arguments to one list, and
 * then passes the call on to the next definition the dynamic linker finds. While writes are
 * refused, the writing wrappers return 0 without passing the call on, which lets a test see how a
 * dialog copes with a failed write. The list and the switch last for the whole process, so tests
 * must reset them.
 */
#include "connect/tests/DorvaneCallLog.h"

#include <dlfcn.h>

#include <cstdint>
#include <sstream>

#include "dorvane.h"

namespace connect_test {

// Returns the list itself, so callers can clear it as well as read it.
std::vector<std::string>& DorvaneCalls() {
    static std::vector<std::string> calls;
    return calls;
}

namespace {
bool g_refuseWrites = false;
}

void RefuseWrites(bool refuse) {
    g_refuseWrites = refuse;
}

bool WritesRefused() {
    return g_refuseWrites;
}

// Compares the second word of a line: "SetStartup Bench 1" belongs to Bench. A name containing a
// space never matches, because the line is split at spaces.
std::vector<std::string> CallsFor(const std::string& connection) {
    std::vector<std::string> calls;
    for (const std::string& call : DorvaneCalls()) {
        std::istringstream words(call);
        std::string function, first;
        words >> function >> first;
        if (first == connection) {
            calls.push_back(call);
        }
    }
    return calls;
}

}  // namespace connect_test

namespace connect_test {
bool WritesRefused();
}

namespace {

using connect_test::WritesRefused;

// RTLD_NEXT starts the search after the object holding this code; a plain lookup could find the
// wrapper again and call it without end. The type given must match the real function, as the cast
// checks nothing.
template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Log(std::string call) {
    connect_test::DorvaneCalls().push_back(std::move(call));
}

// Building a std::string from a null pointer is undefined, so null gets a visible mark.
std::string Text(const char* text) {
    return text == nullptr ? "<null>" : text;
}

}  // namespace

// The call is logged before the refusal is tested, so a refused write still appears in the list.
#define CALL_LOG_TEXT1(name)                             \
    int32_t name(const char* a) {                        \
        Log(std::string(#name " ") + Text(a));           \
        if (WritesRefused()) {                           \
            return 0;                                    \
        }                                                \
        return Next<int32_t (*)(const char*)>(#name)(a); \
    }
#define CALL_LOG_TEXT2(name)                                             \
    int32_t name(const char* a, const char* b) {                         \
        Log(std::string(#name " ") + Text(a) + " " + Text(b));           \
        if (WritesRefused()) {                                           \
            return 0;                                                    \
        }                                                                \
        return Next<int32_t (*)(const char*, const char*)>(#name)(a, b); \
    }
// Only the size of the block is logged, not its bytes.
#define CALL_LOG_BLOCK(name)                                                                               \
    int32_t name(const char* a, const char* b, const void* data, int32_t size) {                           \
        Log(std::string(#name " ") + Text(a) + " " + Text(b) + " " + std::to_string(size));                \
        if (WritesRefused()) {                                                                             \
            return 0;                                                                                      \
        }                                                                                                  \
        return Next<int32_t (*)(const char*, const char*, const void*, int32_t)>(#name)(a, b, data, size); \
    }

extern "C" {

// Opening and closing are never refused, so the database can still be read while writes fail.
int32_t DbOpen(int32_t mode) {
    Log("DbOpen");
    return Next<int32_t (*)(int32_t)>("DbOpen")(mode);
}

int32_t DbClose(void) {
    Log("DbClose");
    return Next<int32_t (*)()>("DbClose")();
}

int32_t AddConnection(const char* c, const char* port, const char* transaction) {
    Log("AddConnection " + Text(c) + " " + Text(port) + " " + Text(transaction));
    if (WritesRefused()) {
        return 0;
    }
    return Next<int32_t (*)(const char*, const char*, const char*)>("AddConnection")(c, port, transaction);
}

int32_t SetStartup(const char* c, int32_t flag) {
    Log("SetStartup " + Text(c) + " " + std::to_string(flag));
    if (WritesRefused()) {
        return 0;
    }
    return Next<int32_t (*)(const char*, int32_t)>("SetStartup")(c, flag);
}

int32_t WriteSettings(const char* name, const void* data, int32_t size) {
    Log("WriteSettings " + Text(name) + " " + std::to_string(size));
    if (WritesRefused()) {
        return 0;
    }
    return Next<int32_t (*)(const char*, const void*, int32_t)>("WriteSettings")(name, data, size);
}

// These must stay inside the extern "C" block: with C++ names they would not take the place of the
// real functions.
CALL_LOG_TEXT1(DeleteConnection)
CALL_LOG_TEXT1(AddAddress)
CALL_LOG_TEXT1(DeleteAddress)
CALL_LOG_TEXT1(DeleteSettings)
CALL_LOG_TEXT2(SetDescription)
CALL_LOG_TEXT2(SetServerAddress)
CALL_LOG_TEXT2(SelectDevice)
CALL_LOG_TEXT2(UnselectDevice)
CALL_LOG_TEXT2(DeleteDevice)
CALL_LOG_BLOCK(AddDevice)
CALL_LOG_BLOCK(WriteDeviceSettings)

}  // extern "C"
