/* Ostrand: the suite's remote communication with an instrument. In this form it knows one request:
 * the names of the devices that the instrument has booted.
 *
 * OstrandNew takes the qualified name "connection.device" of a connection in the instrumentation
 * database (Dorvane), reads that connection's server address there and opens a TCP connection to the
 * instrument at that address, port OSTRAND_PORT (the environment variable OSTRAND_PORT, when set, names
 * another port: for tests). It returns 0 when the connection has no address or the instrument does not
 * answer within OSTRAND_TIMEOUT_MS.
 *
 * What goes over the connection is lines of text ending in LF:
 *     -> "DEVICES"
 *     <- "DEVICE <name>" for each device, then "END"
 *     <- or "UNSUPPORTED" when the instrument does not list its devices
 *
 * OstrandSystemGetDaqDevices asks for the list and calls callback(user, index, name) for each device
 * in the instrument's order, whatever the callback returns. It returns the number of devices, or -1
 * when the instrument does not list them, cannot be asked, or does not answer in time. */
#ifndef OSTRAND_H
#define OSTRAND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OSTRAND_PORT 7405
#define OSTRAND_TIMEOUT_MS 2000

typedef int32_t (*OstrandDeviceFunction)(void* user, int32_t index, const char* name);

void* OstrandNew(const char* qualifiedName, int32_t flags);
int32_t OstrandSystemGetDaqDevices(void* handle, OstrandDeviceFunction callback, void* user);
void OstrandDelete(void* handle);

#ifdef __cplusplus
}
#endif

#endif
