/* Morlin: S-record and binary images kept as handle-owned sets of address-ordered data blocks.
 *
 * A handle is valid from MorlinNew, MorlinFileOpen or MorlinFileOpenEx until MorlinClose; every
 * function checks it and returns 0 for a handle it does not know (0 included). Block indexes count
 * from 0 in address order. Nothing here raises an error: results are integers.
 *
 * Threads: every function may be called from any thread. Handles are created and closed safely
 * from several threads at once; a handle closed by one thread is unknown to every call that comes
 * after the close, and a set is never freed under a call that is still using it. Calls on one set
 * are serialised: each runs to its end before the next call on that set starts (calls on different
 * sets run side by side). A progress function runs inside the call that invokes it, holding its
 * set: it may query that set from its own thread, but must not wait for another thread that uses
 * the same set. */
#ifndef MORLIN_H
#define MORLIN_H

#include <stdint.h>

/* The calling convention of every export and of the progress function. Windows builds use the C
 * convention with undecorated names; a __stdcall build changes this one line and keeps the names of
 * exports.def (the linker maps the decorated names to them). Elsewhere there is one convention. */
#ifdef _WIN32
#define MORLIN_CALL __cdecl
#else
#define MORLIN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the Ex variants; returning 0 cancels the operation, any other value lets it go on. */
typedef int(MORLIN_CALL* MorlinProgressFunction)(intptr_t user, int32_t position, int32_t total);

/* New empty set; 0 when memory runs out. */
void* MORLIN_CALL MorlinNew(void);
/* Set read from a Motorola S-record file; 0 when the file cannot be read or is malformed. */
void* MORLIN_CALL MorlinFileOpen(const char* path);
/* As MorlinFileOpen, calling progress(user, characters consumed, file size) before each record. */
void* MORLIN_CALL MorlinFileOpenEx(const char* path, MorlinProgressFunction progress, intptr_t user);
/* 1 closed, 0 unknown handle. */
int32_t MORLIN_CALL MorlinClose(void* handle);
/* 1 when the handle is open, else 0. */
int32_t MORLIN_CALL IsValidMorlinHandle(void* handle);

/* S-record file (S1, S2 or S3 by the address of each record's last byte, at most 16 data bytes a
 * record, ending with S9030000FC): 1 saved, 0 not. */
int32_t MORLIN_CALL MorlinSave(void* handle, const char* path);
int32_t MORLIN_CALL MorlinSaveEx(void* handle, const char* path, MorlinProgressFunction progress,
                                 intptr_t user);
/* Flat image from the lowest block start to the highest block end, gaps filled with 0xFF. */
int32_t MORLIN_CALL MorlinSaveAsBin(void* handle, const char* path);
int32_t MORLIN_CALL MorlinSaveAsBinEx(void* handle, const char* path, MorlinProgressFunction progress,
                                      intptr_t user);

int32_t MORLIN_CALL GetMorlinNumberofDataBlocks(void* handle);
/* 0xFFFFFFFF for a bad index, 0 for an unknown handle. */
uint32_t MORLIN_CALL GetMorlinDataBlockStartAddress(void* handle, int32_t index);
int32_t MORLIN_CALL GetMorlinDataBlockLength(void* handle, int32_t index);
/* Copies up to length bytes of the block from offset into buffer; returns the number copied. */
int32_t MORLIN_CALL GetMorlinDataBlockData(void* handle, int32_t index, int32_t offset, void* buffer,
                                           int32_t length);

/* Stores length bytes at address, replacing what was there and merging touching blocks. */
int32_t MORLIN_CALL AddMorlinData(void* handle, uint32_t address, const void* data, int32_t length);
int32_t MORLIN_CALL RemoveMorlinBlock(void* handle, int32_t index);
int32_t MORLIN_CALL RemoveMorlinData(void* handle, uint32_t address, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
