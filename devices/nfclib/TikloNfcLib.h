/*
 * TikloNfcLib: control library of the shop's NFC/BLE card reader ("dongle").
 *
 * The library finds the reader's serial port, opens it in raw mode, writes the
 * frames its caller builds and hands every frame the reader sends back to one
 * registered receiver. Frames are passed through as they arrive, bad ones
 * included (wrong LRC, cut short, stray bytes): checking them is the caller's job.
 *
 * Port names are device paths (for example /dev/ttyUSB0). Discovery tries the
 * candidates set with TikloNfc_SetPortCandidates.
 *
 * Functions are not re-entrant: call them from one thread. The receiver runs
 * on the library's own reader thread and must not call back into the library.
 */
#ifndef TIKLO_NFC_LIB_H
#define TIKLO_NFC_LIB_H

#ifdef __cplusplus
extern "C" {
#endif

#define TIKLO_NFC_API __attribute__((visibility("default")))

/* Size of each text field of a port record. */
#define TIKLO_NFC_TEXT_BYTES 128
#define TIKLO_NFC_PATH_BYTES 256

/* One port found by discovery. */
typedef struct TikloNfcPortInfo {
  int port;                                  /* index of the port in the candidate list */
  char fwVersion[TIKLO_NFC_TEXT_BYTES];      /* firmware version text the reader reported */
  char hwId[TIKLO_NFC_TEXT_BYTES];           /* hardware id (the device's kernel name) */
  char description[TIKLO_NFC_TEXT_BYTES];    /* port description */
  char path[TIKLO_NFC_PATH_BYTES];           /* port name to pass to TikloNfc_Connect */
} TikloNfcPortInfo;

/* Receiver events. */
#define TIKLO_NFC_EVENT_FRAME 0     /* data/length: one frame as received */
#define TIKLO_NFC_EVENT_LINK_LOST 1 /* the port hung up (reader unplugged); data NULL, length 0 */

typedef void (*TikloNfcReceiver)(void* context, int event, const unsigned char* data, int length);

/* Download types of TikloNfc_Start_Download. */
#define TIKLO_NFC_DOWNLOAD_STM32 0
#define TIKLO_NFC_DOWNLOAD_XMODEM_1K 3
#define TIKLO_NFC_DOWNLOAD_RF 5

/* Debug output on standard error: mask 0 switches it off. Lines name each
 * frame's command, status and length; frame data is never written. Returns 1. */
TIKLO_NFC_API int TikloNfc_SetDebugParams(int mask, int level, int toStderr);

/* Writes the library version text (NUL-terminated, cut to size). Returns 1,
 * or 0 when the buffer is missing or smaller than 15 bytes. */
TIKLO_NFC_API int TikloNfc_GetVersion(char* buffer, int size);

/* Candidate ports for discovery: device paths or glob patterns separated by
 * ';' (for example "/dev/ttyUSB*;/dev/ttyACM*"). Returns 1. */
TIKLO_NFC_API int TikloNfc_SetPortCandidates(const char* list);

/* Time limits in milliseconds: how long discovery and connect wait for the
 * reader's answer, and how long a frame may stay incomplete before it is
 * passed on as it is. Values <= 0 keep the current setting. Returns 1. */
TIKLO_NFC_API int TikloNfc_SetTimeouts(int probeMs, int frameMs);

/* Discovery. mode 1: list only the ports where a reader answered the
 * firmware-version request; mode 0: list every candidate port that opens.
 * On success returns 1, *list points to *count records owned by the library
 * (valid until the next call) and *count > 0. Returns 0 when nothing was found. */
TIKLO_NFC_API int TikloNfc_Query_SerialPorts(TikloNfcPortInfo** list, int mode, int baudRate, int* count);

/* Opens the port and checks that a reader answers. Returns 1 when connected,
 * 2 when already connected to that port, 0 when the port cannot be opened or
 * nothing answers, -1 for bad arguments (unknown baud rate). */
TIKLO_NFC_API int TikloNfc_Connect(const char* portName, int baudRate);

/* Closes the port. Returns 1 when a port was open, 0 otherwise. */
TIKLO_NFC_API int TikloNfc_Disconnect(void);

/* Registers the receiver of incoming frames (NULL unregisters). Only the
 * receiver registered last gets frames. Returns once no earlier receiver is
 * still running, so the caller may free the old context afterwards. Returns 1. */
TIKLO_NFC_API int TikloNfc_SetRevHandle(TikloNfcReceiver receiver, void* context);

/* Writes one frame. Returns 1 when every byte was written, 0 otherwise. */
TIKLO_NFC_API int TikloNfc_SendCommand(const unsigned char* frame, int length);

/* Starts flashing an image into the reader on its own thread. The reader must
 * be disconnected first. *progress is updated from 0 to 100 (done) or set to
 * -1 (failed). Returns 1 when flashing started, 0 otherwise. */
TIKLO_NFC_API int TikloNfc_Start_Download(int downloadType, const char* portName, int baudRate,
                                          const char* imagePath, int* progress);

#ifdef __cplusplus
}
#endif

#endif /* TIKLO_NFC_LIB_H */
