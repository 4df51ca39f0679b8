/* Quenlow: the suite's label-name filter. It reduces the qualified name of a label's connection to the
 * parts that a comparison at some mask cares about.
 *
 * A qualified name has up to three parts separated by dots:
 *     product.connection.device    (two dots or more: the device is everything after the second dot)
 *     connection.device            (one dot: no product)
 *     connection                   (no dot: no product, an empty device)
 * A missing part is empty. Connection names hold no dot; device IDs may.
 *
 * The filter mode is a set of bits, each dropping one part (other bits mean nothing):
 *     QUENLOW_DROP_PRODUCT     1
 *     QUENLOW_DROP_DEVICE      4
 *     QUENLOW_DROP_CONNECTION  8
 * FilterName writes the parts that are kept, in the order product, connection, device, joined by dots
 * (an empty kept part keeps its dot). The masks the suite uses:
 *     1    "connection.device"   the connection as shown: "Bench.F4", "VYX." for a whole connection
 *     8    "product.device"      the same device under any connection
 *    -11   "connection"          the connection whatever the device
 * Two names whose filtered texts are equal at a mask agree in every part that mask keeps, and only
 * then: at mask 1 they name the same connection and device. The text at mask 1 always holds a dot, so
 * "X." followed by it is a qualified name again with the same connection and device, and filtering that
 * at mask 1 gives the same text back.
 *
 * The letter case of the parts is kept; callers that ignore it compare the filtered texts so. The mode
 * is one for the whole process and starts at 1. */
#ifndef QUENLOW_H
#define QUENLOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUENLOW_DROP_PRODUCT 1
#define QUENLOW_DROP_DEVICE 4
#define QUENLOW_DROP_CONNECTION 8

/* The size of FilterName's buffer. */
#define QUENLOW_NAME_SIZE 260

/* Sets the mode for the following FilterName calls; returns the mode before. */
int32_t SetFilterMode(int32_t mask);
/* Writes the kept parts of name into buf (QUENLOW_NAME_SIZE bytes), cut to fit with the terminator;
 * returns the length written. A null name filters as an empty one. */
int32_t FilterName(const char* name, char* buf);

#ifdef __cplusplus
}
#endif

#endif
