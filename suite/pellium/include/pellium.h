/* Pellium: the suite's current project and its error log.
 *
 * The project is the settings-style text file named by PELLIUM_PROJECT: one section a product,
 * [Product1], [Product2], ... numbered from 1 without a gap (the first missing number ends the list),
 * each with the keys
 *     Connection=connection.device   the connection and device the product is reached through
 *     TextA=, TextB=, TextC=         three texts of the product, which the suite passes on as they are
 * Section and key names are read without regard to letter case. Without a project there are no
 * products. The file is read once and again whenever its size or modification time has changed.
 *
 * The error log is the text file named by PELLIUM_ERROR_LOG, else "pellium/errors.log" in the user's
 * data directory ($XDG_DATA_HOME, or ~/.local/share). Each report is one line:
 *     2024-05-01 14:03:07.125 source: text
 * (local time to the millisecond). A control character in the source or the text (a line break among
 * them) is written as a space, so one report stays one line. */
#ifndef PELLIUM_H
#define PELLIUM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The size of GetProductCount's buffer and of the product text buffers. */
#define PELLIUM_COUNT_SIZE 12
#define PELLIUM_TEXT_SIZE 260

/* Writes the number of products as decimal text into buf (PELLIUM_COUNT_SIZE bytes); returns it. */
int32_t GetProductCount(char* buf);
/* Writes product p's "connection.device" text, cut to n bytes with its terminator; 1 when product p
 * exists, else 0 with buf empty. */
int32_t GetProductConnection(char* buf, int32_t p, int32_t n);
/* Write product p's text into buf (PELLIUM_TEXT_SIZE bytes), cut to fit; 1 when product p exists,
 * else 0 with buf empty. */
int32_t GetProductTextA(char* buf, int32_t p);
int32_t GetProductTextB(char* buf, int32_t p);
int32_t GetProductTextC(char* buf, int32_t p);

/* Appends one line to the error log; 1 when it was written. */
int32_t ReportError(const char* source, const char* text);

#ifdef __cplusplus
}
#endif

#endif
