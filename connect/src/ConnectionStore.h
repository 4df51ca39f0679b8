#pragma once
#include <cstdint>

#include "connect.h"

namespace connect {

// The queries behind the exports that read connections: the database and the project through the
// suite's libraries, opened around each call.
namespace store {

int32_t GetInstrumentConnections(uint16_t* count, ConnectionRecord* records, int32_t* flag);
int32_t SAGetInstrumentConnections(uint16_t* count, ConnectionRecord* records, int32_t* flag);
int32_t GetInstrumentConnectionByName(const char* name, ConnectionRecord* record);
int32_t GetInstrumentDeviceList(DeviceListRecord* records);
void GetInstrumentDefaultConnection(ConnectionRecord* record);

}  // namespace store

}  // namespace connect
