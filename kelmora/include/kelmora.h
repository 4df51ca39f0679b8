/* Kelmora: reader of characterization files (".chr").
 *
 * A characterization file is an S-record file whose first data block is the characterization image.
 * Chr_Open reads the whole file once, into the S-record library; every query then reads the bytes it
 * needs from that copy at the moment of the call. The file itself is not read again: changing,
 * truncating or deleting it after Chr_Open does not change what the handle answers.
 *
 * Conventions shared by every query:
 *  - The Talvex handle returned by Chr_Open comes first. For a null, unknown or closed handle a query
 *    returns its invalid-handle value (0 unless noted) and reads nothing.
 *  - A value that cannot be produced (section absent, no such record, index out of range, image too
 *    short) gives the failure value: -1 for addresses, positions and identifiers, 0 for counts, sizes
 *    and flags, empty text, 0.0 for coefficients, unless noted.
 *  - Addresses are 24-bit, zero-extended. Booleans are 1 or 0.
 *  - Texts come in pairs: ...Length gives the number of characters; the copy function takes a buffer
 *    and its size, copies at most size characters (stopping at the text's first NUL), fills the rest
 *    of the buffer with NULs, and returns the smaller of size and the length. A text of size
 *    characters or more is written without a terminator: pass Length + 1 for a terminated string.
 *    With size 0 or below nothing is written. For an invalid handle the buffer is filled with NULs.
 *  - Labels and names are matched without regard to the case of ASCII letters (other bytes compare
 *    as they are) and to trailing blanks; leading blanks count. A label padded with NUL bytes is
 *    the text before the first NUL, for matching, copying and its length alike.
 *  - Memory blocks: window slots that hold 0xFFFFFF are unused and left out of the numbering. A
 *    window or extra-block table entry beyond the end of the image is counted and keeps its type;
 *    its start, size and flags give their failure values.
 *  - Status indicator flags: bit 3 of record byte 11 is the AIM flag, bit 4 the inverted flag.
 *
 * Threads: every function may be called from any thread. Handles are opened and closed safely from
 * several threads at once; a handle closed by one thread is invalid for every call that comes after
 * the close (handles are never given out twice), and a file is never released under a query that is
 * still reading it: Chr_Close waits for it. Calls on one handle are serialised, each running to its
 * end before the next starts; calls on different handles run side by side.
 */
#ifndef KELMORA_H
#define KELMORA_H

#include <stdint.h>

/* The calling convention of every export. Windows builds use the C convention with undecorated
 * names; a __stdcall build changes this one line and keeps the names of exports.def (the linker maps
 * the decorated names to them). Elsewhere there is one convention. */
#ifdef _WIN32
#define KELMORA_CALL __cdecl
#else
#define KELMORA_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Frame */
void* KELMORA_CALL Chr_Open(const char* fileName);   /* null on any failure */
void* KELMORA_CALL Chr_OpenEx(const char* fileName); /* identical to Chr_Open */
int32_t KELMORA_CALL Chr_Close(void* handle);        /* 1 closed, 0 not a valid handle */
int32_t KELMORA_CALL Chr_IsValidTalvexHandle(void* handle);

/* Identification */
int32_t KELMORA_CALL Chr_GetUniquenessIdentifierLength(void* handle); /* 16 for any open handle */
int32_t KELMORA_CALL Chr_GetUniquenessIdentifier(void* handle, char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetCharacterizationCodeNameLength(void* handle);
int32_t KELMORA_CALL Chr_GetCharacterizationCodeName(void* handle, char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetCharacterizationCodeRevisionLevel(void* handle); /* failure -1 */

/* Status indicators: number n counts records with a non-blank label; labels select any record */
int32_t KELMORA_CALL Chr_GetNumberofStatusIndicators(void* handle);
int32_t KELMORA_CALL Chr_GetStatusIndicatorLabelLength(void* handle, int32_t number);
int32_t KELMORA_CALL Chr_GetStatusIndicatorLabel(void* handle, int32_t number, char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetStatusIndicatorLabelList(void* handle, int32_t first, int32_t count, char* buffer,
                                                     int32_t size);
int32_t KELMORA_CALL Chr_IsStatusIndicator(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetStatusIndicatorAddress(void* handle,
                                                   const char* label); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetStatusIndicatorBitNumber(void* handle,
                                                     const char* label);        /* failure -1, invalid 0 */
int32_t KELMORA_CALL Chr_IsStatusIndicatorAIM(void* handle, const char* label); /* bit 3 of record byte 11 */
int32_t KELMORA_CALL Chr_IsStatusIndicatorInverted(void* handle,
                                                   const char* label); /* bit 4 of record byte 11 */
int32_t KELMORA_CALL Chr_GetStatusIndicatorDisplayTriggerSegmentNameLength(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetStatusIndicatorDisplayTriggerSegmentName(void* handle, const char* label,
                                                                     char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetStatusIndicatorNumberofDataAcquisitionTriggerSegments(void* handle,
                                                                                  const char* label);
int32_t KELMORA_CALL Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentNameLength(void* handle,
                                                                                   const char* label,
                                                                                   int32_t k);
int32_t KELMORA_CALL Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentName(void* handle, const char* label,
                                                                             int32_t k, char* buffer,
                                                                             int32_t size);

/* Parameters: number n is the record position, blank labels included */
int32_t KELMORA_CALL Chr_GetNumberofParameters(void* handle);
int32_t KELMORA_CALL Chr_GetParameterLabelLength(void* handle, int32_t number);
int32_t KELMORA_CALL Chr_GetParameterLabel(void* handle, int32_t number, char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetParameterLabelList(void* handle, int32_t first, int32_t count, char* buffer,
                                               int32_t size);
int32_t KELMORA_CALL Chr_IsParameter(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterAddress(void* handle, const char* label); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetParameterSize(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterDisplayTriggerSegmentNameLength(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterDisplayTriggerSegmentName(void* handle, const char* label, char* buffer,
                                                               int32_t size);
int32_t KELMORA_CALL Chr_GetParameterNumberofDataAcquisitionTriggerSegments(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterDataAcquisitionTriggerSegmentNameLength(void* handle, const char* label,
                                                                             int32_t k);
int32_t KELMORA_CALL Chr_GetParameterDataAcquisitionTriggerSegmentName(void* handle, const char* label,
                                                                       int32_t k, char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_IsParameterSigned(void* handle, const char* label);
int32_t KELMORA_CALL Chr_IsParameterAIM(void* handle, const char* label);
int32_t KELMORA_CALL Chr_IsParameterDisplayFloatingPoint(void* handle, const char* label); /* always 0 */
int32_t KELMORA_CALL Chr_GetParameterDisplayFixedPointPlaces(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterDisplayScalingMode(void* handle,
                                                        const char* label); /* failure -1, invalid 0 */
double KELMORA_CALL Chr_GetParameterDisplayScalingCoefficientA(void* handle, const char* label);
double KELMORA_CALL Chr_GetParameterDisplayScalingCoefficientB(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterDisplayScalingLinearizationTableNameLength(void* handle,
                                                                                const char* label);
int32_t KELMORA_CALL Chr_GetParameterDisplayScalingLinearizationTableName(void* handle, const char* label,
                                                                          char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetParameterAnalogScalingMode(void* handle,
                                                       const char* label); /* failure -1, invalid 0 */
double KELMORA_CALL Chr_GetParameterAnalogScalingCoefficientA(void* handle, const char* label);
double KELMORA_CALL Chr_GetParameterAnalogScalingCoefficientB(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterAnalogScalingLinearizationTableNameLength(void* handle,
                                                                               const char* label);
int32_t KELMORA_CALL Chr_GetParameterAnalogScalingLinearizationTableName(void* handle, const char* label,
                                                                         char* buffer, int32_t size);
/* The slew queries give their failure value for a parameter that is not slewable. */
int32_t KELMORA_CALL Chr_IsParameterSlewable(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterSlewCountMinimum(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterSlewCountMaximum(void* handle, const char* label);
int32_t KELMORA_CALL Chr_IsParameter2SpeedSlewable(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterSlewRate1(void* handle, const char* label); /* invalid 1 */
int32_t KELMORA_CALL Chr_GetParameterSlewRate2(void* handle, const char* label); /* invalid 1 */
int32_t KELMORA_CALL Chr_GetParameterSlewCountAddress(void* handle,
                                                      const char* label); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetParameterSlewModeFlagAddress(void* handle,
                                                         const char* label); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetParameterSlewScalingMode(void* handle,
                                                     const char* label); /* failure -1, invalid 0 */
double KELMORA_CALL Chr_GetParameterSlewScalingCoefficientA(void* handle, const char* label);
double KELMORA_CALL Chr_GetParameterSlewScalingCoefficientB(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterSlewScalingLinearizationTableNameLength(void* handle, const char* label);
int32_t KELMORA_CALL Chr_GetParameterSlewScalingLinearizationTableName(void* handle, const char* label,
                                                                       char* buffer, int32_t size);

/* Assignments: each reference resolves to a parameter or status indicator label */
int32_t KELMORA_CALL Chr_GetAnalogBarGraphNumberofAssignments(void* handle);
int32_t KELMORA_CALL Chr_GetAnalogBarGraphAssignmentLabelLength(void* handle, int32_t k);
int32_t KELMORA_CALL Chr_GetAnalogBarGraphAssignmentLabel(void* handle, int32_t k, char* buffer,
                                                          int32_t size);
int32_t KELMORA_CALL Chr_GetNumberofParameterAssignmentAreas(void* handle);
int32_t KELMORA_CALL Chr_GetParameterAssignmentAreaNumberofAssignments(void* handle, int32_t area);
int32_t KELMORA_CALL Chr_GetParameterAssignmentAreaAssignmentLabelLength(void* handle, int32_t area,
                                                                         int32_t k);
int32_t KELMORA_CALL Chr_GetParameterAssignmentAreaAssignmentLabel(void* handle, int32_t area, int32_t k,
                                                                   char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetNumberofStatusAssignmentScreens(void* handle);
int32_t KELMORA_CALL Chr_GetStatusAssignmentScreenNameLength(void* handle, int32_t screen);
int32_t KELMORA_CALL Chr_GetStatusAssignmentScreenName(void* handle, int32_t screen, char* buffer,
                                                       int32_t size);
int32_t KELMORA_CALL Chr_GetStatusAssignmentScreenNumberofAssignments(void* handle, const char* screenName);
int32_t KELMORA_CALL Chr_GetStatusAssignmentScreenAssignmentLabelLength(void* handle, const char* screenName,
                                                                        int32_t k);
int32_t KELMORA_CALL Chr_GetStatusAssignmentScreenAssignmentLabel(void* handle, const char* screenName,
                                                                  int32_t k, char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetAnalogConversionModuleNumberofAssignments(void* handle);
int32_t KELMORA_CALL Chr_GetAnalogConversionModuleAssignmentLabelLength(void* handle, int32_t k);
int32_t KELMORA_CALL Chr_GetAnalogConversionModuleAssignmentLabel(void* handle, int32_t k, char* buffer,
                                                                  int32_t size);
int32_t KELMORA_CALL Chr_GetNumberofCIBAssignmentLists(void* handle);
int32_t KELMORA_CALL Chr_GetCIBAssignmentListNameLength(void* handle, int32_t list);
int32_t KELMORA_CALL Chr_GetCIBAssignmentListName(void* handle, int32_t list, char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetCIBAssignmentListNumberofAssignments(void* handle, const char* listName);
int32_t KELMORA_CALL Chr_GetCIBAssignmentListAssignmentLabelLength(void* handle, const char* listName,
                                                                   int32_t k);
int32_t KELMORA_CALL Chr_GetCIBAssignmentListAssignmentLabel(void* handle, const char* listName, int32_t k,
                                                             char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetCIBAssignmentsGPIBTalkListenAddress(void* handle); /* failure 15, invalid 15 */

/* Triggers and segments */
int32_t KELMORA_CALL Chr_GetNumberofTriggers(void* handle);                       /* 8 */
int32_t KELMORA_CALL Chr_GetTriggerChannelAddress(void* handle, int32_t trigger); /* failure -1, invalid -1 */
int32_t KELMORA_CALL
Chr_GetTriggerSegmentIdentifierValueAddress(void* handle, int32_t trigger); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_IsTriggerTriggeredOnRead(void* handle, int32_t trigger);
int32_t KELMORA_CALL Chr_IsTriggerTriggeredOnWrite(void* handle, int32_t trigger);
int32_t KELMORA_CALL Chr_IsTriggerSegmentIdentifierValueFromProductsMappedWrite(void* handle,
                                                                                int32_t trigger);
int32_t KELMORA_CALL Chr_GetTriggerNumberofSegments(void* handle, int32_t trigger); /* 8 */
int32_t KELMORA_CALL Chr_GetTriggerSegmentIdentifierValue(void* handle, int32_t trigger,
                                                          int32_t segment); /* failure -1 */
int32_t KELMORA_CALL Chr_GetTriggerSegmentNameLength(void* handle, int32_t trigger, int32_t segment);
int32_t KELMORA_CALL Chr_GetTriggerSegmentName(void* handle, int32_t trigger, int32_t segment, char* buffer,
                                               int32_t size);
int32_t KELMORA_CALL Chr_GetEDAMTriggerIndex(void* handle); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetSlewRefreshTriggerSegmentNameLength(void* handle);
int32_t KELMORA_CALL Chr_GetSlewRefreshTriggerSegmentName(void* handle, char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetCIBAssignmentsBlockModeTriggerSegmentNameLength(void* handle);
int32_t KELMORA_CALL Chr_GetCIBAssignmentsBlockModeTriggerSegmentName(void* handle, char* buffer,
                                                                      int32_t size);
int32_t KELMORA_CALL Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentNameLength(void* handle);
int32_t KELMORA_CALL Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentName(void* handle, char* buffer,
                                                                                 int32_t size);
int32_t KELMORA_CALL Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentNameLength(void* handle);
int32_t KELMORA_CALL Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentName(void* handle,
                                                                                       char* buffer,
                                                                                       int32_t size);

/* Chip selects: by index for the number, by chip-select number for the rest */
int32_t KELMORA_CALL Chr_GetNumberofChipSelects(void* handle);
int32_t KELMORA_CALL Chr_GetChipSelectNumber(void* handle, int32_t index); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_IsChipSelectUpperByteUsed(void* handle, int32_t chipSelect);
int32_t KELMORA_CALL Chr_IsChipSelectLowerByteUsed(void* handle, int32_t chipSelect);
int32_t KELMORA_CALL Chr_GetChipSelectStartAddress(void* handle,
                                                   int32_t chipSelect); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetChipSelectBlockSize(void* handle, int32_t chipSelect); /* failure -1, invalid 0 */

/* Target program, target product and instrumentation addresses (failure -1, invalid -1 unless noted) */
int32_t KELMORA_CALL Chr_GetProcessorType(void* handle); /* signed; failure -1, invalid 0 */
int32_t KELMORA_CALL Chr_GetBESType(void* handle);       /* failure -1, invalid 15 */
int32_t KELMORA_CALL
Chr_GetTargetProgramLabelLength(void* handle); /* 10, no blank removal; failure 0, invalid 0 */
int32_t KELMORA_CALL Chr_GetTargetProgramLabel(void* handle, char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetTargetProgramLabelAddress(void* handle);
int32_t KELMORA_CALL Chr_GetTargetProgramRevisionLevel(void* handle);
uint8_t KELMORA_CALL Chr_GetTargetProgramMalfunctionMatchValue(void* handle); /* failure 0xFF, invalid 0 */
int32_t KELMORA_CALL Chr_GetTargetProgramMalfunctionMatchValueAddress(void* handle);
int32_t KELMORA_CALL Chr_IsTargetProductROMDISSignalAssertedHigh(void* handle); /* failure 0, invalid 0 */
int32_t KELMORA_CALL Chr_IsTargetProductB0SignalAssertedHigh(void* handle);     /* failure 0, invalid 0 */
int32_t KELMORA_CALL Chr_IsTargetProductB1SignalAssertedHigh(void* handle);     /* failure 0, invalid 0 */
int32_t KELMORA_CALL
Chr_GetTargetProductLabelLength(void* handle); /* 4, no blank removal; failure 0, invalid 0 */
int32_t KELMORA_CALL Chr_GetTargetProductLabel(void* handle, char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_GetInstrumentationPresencePatternAddress(void* handle);
uint16_t KELMORA_CALL Chr_GetInstrumentationPresencePattern(void* handle); /* failure 0, invalid 0 */
int32_t KELMORA_CALL Chr_GetInstrumentationFunctionCodeAddress(void* handle);
int32_t KELMORA_CALL Chr_GetTargetProductROMDISControlAddress(void* handle);
int32_t KELMORA_CALL Chr_GetABSwitchTriggerAddress(void* handle);
int32_t KELMORA_CALL Chr_GetCIBDataLoggingStatusAddress(void* handle);
int32_t KELMORA_CALL Chr_GetTargetProductResetStatusAddress(void* handle);
uint8_t KELMORA_CALL Chr_GetTargetProductResetStatusByte(void* handle); /* failure 0xFF, invalid 0 */
int32_t KELMORA_CALL Chr_GetAutodownloadDownloadBlockStartAddress(void* handle);
int32_t KELMORA_CALL Chr_GetAutodownloadDownloadBlockBlockSizeAddress(void* handle);
int32_t KELMORA_CALL Chr_GetAutodownloadDownloadBlockChecksumAddress(void* handle);
int32_t KELMORA_CALL Chr_GetAutodownloadDownloadBlockSubroutineCodeAddress(void* handle);
uint8_t KELMORA_CALL Chr_GetContentsofFFFF(void* handle);  /* failure 0, invalid 0xFF */
uint8_t KELMORA_CALL Chr_GetContentsof1FFFF(void* handle); /* failure 0, invalid 0xFF */
uint8_t KELMORA_CALL Chr_GetContentsof2FFFF(void* handle); /* failure 0, invalid 0xFF */
uint8_t KELMORA_CALL Chr_GetContentsof3FFFF(void* handle); /* failure 0, invalid 0xFF */

/* Semaphores (failure -1, invalid -1) */
int32_t KELMORA_CALL Chr_GetSlewRefreshCounterAddress(void* handle);
int32_t KELMORA_CALL Chr_GetSlewRefreshSemaphoreNumber(void* handle); /* signed */
int32_t KELMORA_CALL Chr_GetExternalDataBlockTransferCounterAddress(void* handle);
int32_t KELMORA_CALL Chr_GetExternalDataBlockTransferSemaphoreNumber(void* handle); /* signed */

/* User-defined subroutines (by index for the name, by name for the rest) and external data block transfer */
int32_t KELMORA_CALL Chr_GetNumberofUserDefinedSubroutines(void* handle);
int32_t KELMORA_CALL Chr_GetUserDefinedSubroutineNameLength(void* handle,
                                                            int32_t index); /* 8, no blank removal */
int32_t KELMORA_CALL Chr_GetUserDefinedSubroutineName(void* handle, int32_t index, char* buffer,
                                                      int32_t size);
int32_t KELMORA_CALL Chr_GetUserDefinedSubroutineStartAddress(void* handle,
                                                              const char* name); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetUserDefinedSubroutineExecutionTimeoutValue(
    void* handle, const char* name); /* failure 10, invalid -1 */
int32_t KELMORA_CALL Chr_GetExternalDataBlockTransferNumberofParameters(void* handle);
int32_t KELMORA_CALL
Chr_GetExternalDataBlockTransferBlockStartAddress(void* handle); /* failure -1, invalid -1 */
int32_t KELMORA_CALL
Chr_GetExternalDataBlockTransferValidDataFlagAddress(void* handle); /* failure -1, invalid -1 */

/* Controller RAM edit */
int32_t KELMORA_CALL Chr_GetControllerRAMEditSubroutineAddress(void* handle);   /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetControllerRAMEditBufferLocation(void* handle);      /* failure -1, invalid -1 */
uint16_t KELMORA_CALL Chr_GetControllerRAMEditBufferSize(void* handle);         /* failure 0, invalid 0 */
int32_t KELMORA_CALL Chr_GetControllerRAMEditStartAddressPointer(void* handle); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetControllerRAMEditBlockSizePointer(void* handle);    /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetControllerRAMEditAccessFlagAddress(void* handle);   /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetControllerRAMEditNumberofRAMEditBlocks(void* handle);
int32_t KELMORA_CALL Chr_GetControllerRAMEditBlockStartAddress(void* handle,
                                                               int32_t block); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetControllerRAMEditBlockSize(void* handle, int32_t block);

/* Communication subroutine blocks */
int32_t KELMORA_CALL Chr_GetNumberofCommunicationSubroutineBlocks(void* handle);
int32_t KELMORA_CALL Chr_GetCommunicationSubroutineBlockDestinationAddress(
    void* handle, int32_t block); /* failure -1, invalid -1 */
uint16_t KELMORA_CALL Chr_GetCommunicationSubroutineBlockSize(void* handle,
                                                              int32_t block); /* failure 0, invalid 0 */
/* Copies code bytes offset.. of the block, clipped to its end; all of them or 0 */
int32_t KELMORA_CALL Chr_GetCommunicationSubroutineBlockCode(void* handle, int32_t block, int32_t offset,
                                                             char* buffer, int32_t count);

/* Linearization tables (by index for the name, by name for the rest) */
int32_t KELMORA_CALL Chr_GetNumberofLinearizationTables(void* handle);
int32_t KELMORA_CALL Chr_GetLinearizationTableNameLength(void* handle, int32_t index);
int32_t KELMORA_CALL Chr_GetLinearizationTableName(void* handle, int32_t index, char* buffer, int32_t size);
int32_t KELMORA_CALL Chr_IsLinearizationTableEntries2Bytes(void* handle, const char* tableName);
int32_t KELMORA_CALL Chr_GetLinearizationTableNumberofSubtables(void* handle, const char* tableName);
int32_t KELMORA_CALL Chr_GetLinearizationTableSubtableNumberofEntries(void* handle, const char* tableName,
                                                                      int32_t subtable);
int32_t KELMORA_CALL Chr_GetLinearizationTableSubtableSpacing(void* handle, const char* tableName,
                                                              int32_t subtable);
/* Stores entries first.. of the subtable, clipped to its end, as 16-bit values; returns the number stored */
int32_t KELMORA_CALL Chr_GetLinearizationTableSubtableEntries(void* handle, const char* tableName,
                                                              int32_t subtable, int32_t first,
                                                              uint16_t* destination, int32_t count);

/* Memory blocks: type 0 blocks first, then types 1, 2 and 3 */
int32_t KELMORA_CALL Chr_GetNumberofMemoryBlocks(void* handle);
int32_t KELMORA_CALL Chr_GetMemoryBlockType(void* handle, int32_t block);         /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetMemoryBlockStartAddress(void* handle, int32_t block); /* failure -1, invalid -1 */
int32_t KELMORA_CALL Chr_GetMemoryBlockSize(void* handle, int32_t block);
int32_t KELMORA_CALL Chr_IsMemoryBlockReadAccessEnabled(void* handle, int32_t block);
int32_t KELMORA_CALL Chr_IsMemoryBlockWriteAccessEnabled(void* handle, int32_t block);
int32_t KELMORA_CALL Chr_IsMemoryBlockAutodownloadEnabled(void* handle, int32_t block);
int32_t KELMORA_CALL Chr_IsMemoryBlockWriteProtectEnabled(void* handle, int32_t block);
int32_t KELMORA_CALL Chr_IsMemoryBlockABCompareEnabled(void* handle, int32_t block);
int32_t KELMORA_CALL Chr_IsMemoryBlockROM1EmulationEnabled(void* handle, int32_t block);

#ifdef __cplusplus
}
#endif

#endif /* KELMORA_H */
