/*
 * MORAVKIT: helper functions for POS programs.
 *
 * C interface of libMORAVKIT.so. Every function is synchronous, never throws
 * and reports each failure through its return value. Texts are 8-bit
 * (code page 949 on the systems served) and NUL-terminated unless a length
 * is given. See docs/MORAVKIT.md for the device-name rule and the settings.
 */
#ifndef MORAVKIT_H
#define MORAVKIT_H

#if defined(_WIN32)
#  define MORAVKIT_CALL __stdcall
#  if defined(MORAVKIT_BUILDING)
#    define MORAVKIT_API __declspec(dllexport)
#  else
#    define MORAVKIT_API __declspec(dllimport)
#  endif
#else
#  define MORAVKIT_CALL
#  define MORAVKIT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the working areas of the cipher functions: out must hold this many bytes. */
#define MORAVKIT_CIPHER_AREA 2048
/* GetProcessNameByID writes at most this many bytes, NUL included. */
#define MORAVKIT_NAME_AREA 260

/* SEED-CBC with PKCS#7 padding and Base64 text. Result: length written to out
 * (no NUL added), -1 on a null pointer, a key or vector of the wrong size,
 * malformed Base64 or an input too long for the working area. */
MORAVKIT_API int MORAVKIT_CALL ZervEncrypt(const char* plain, char* out);
MORAVKIT_API int MORAVKIT_CALL ZervDecrypt(const char* base64, char* out);
MORAVKIT_API int MORAVKIT_CALL OrimbelEncrypt(const char* plain, char* out);
MORAVKIT_API int MORAVKIT_CALL OrimbelDecrypt(const char* base64, char* out);
MORAVKIT_API int MORAVKIT_CALL SeedEncryptBase64(const char* plain, char* out,
                                                 const char* keyBase64, const char* iv);
MORAVKIT_API int MORAVKIT_CALL SeedDecryptBase64(const char* base64, char* out,
                                                 const char* keyBase64, const char* iv);

/* CRC-16/ARC of length bytes; out (at least 5 bytes) receives "%02x%02x" and a NUL.
 * Result: the CRC, -1 on a null data pointer with a length or a negative length. */
MORAVKIT_API int MORAVKIT_CALL CalcCRC_Smartro(const unsigned char* data, int length, char* out);

/* Raw writers. Result: bytes written, -1 when the device can't be opened
 * (or an argument is missing), -2 when it can't be closed. */
MORAVKIT_API int MORAVKIT_CALL MPort_PrintMsg(const char* device, const char* text);
MORAVKIT_API int MORAVKIT_CALL MPort_PrintMsgBlob(const char* device, const unsigned char* data,
                                                  int length);
MORAVKIT_API int MORAVKIT_CALL MPort_PrintMsgWithParse(const char* device, const char* text,
                                                       const char* token,
                                                       const char* replacement);
MORAVKIT_API int MORAVKIT_CALL MPort_PrintMsgTransNull(const char* device, const char* text,
                                                       const char* token);
MORAVKIT_API int MORAVKIT_CALL MPort_SendMessagePRT(void);

/* Serial set-up. -2 selects the default of a setting, -1 leaves it unchanged
 * (flow, queues, time-outs). Parity 0 none, 1 odd, 2 even, 3 mark, 4 space;
 * stop bits 0 one, 1 one and a half, 2 two. Result: 1 success, 0 failure. */
MORAVKIT_API int MORAVKIT_CALL MPort_SetSerialState(const char* port, int speed, int parity,
                                                    int byteSize, int stopBits, int ctsFlow,
                                                    int dsrFlow, int inQueue, int outQueue,
                                                    int writeTimeoutConstant,
                                                    int writeTimeoutMultiplier);

/* 0 when "COM"/"com"/"LPT"/"lpt" + number opens, else -1. */
MORAVKIT_API int MORAVKIT_CALL CheckDevice(const char* prefix, int number);

/* One-bit bitmap to a "GS *" download image (mode 1 only). Result: bytes
 * written to out; -9 other mode, -1 file can't be opened, -2 read error or
 * truncated file, -3 not a usable one-bit bitmap, -8 out of memory. */
MORAVKIT_API int MORAVKIT_CALL BmpToPrnBlob(int mode, const char* path, unsigned char* out,
                                            int capacity);

/* String converters. */
MORAVKIT_API int MORAVKIT_CALL MakeHexConvert(const char* source, char* out);
MORAVKIT_API int MORAVKIT_CALL MakeNullConvert(const char* source, char* out, int length,
                                               char replacement);
MORAVKIT_API int MORAVKIT_CALL MakeNullConvStr(const char* source, char* out, int length,
                                               const char* replacement);

/* Processes and system. */
MORAVKIT_API int MORAVKIT_CALL FindProcess(const char* exeName);
MORAVKIT_API int MORAVKIT_CALL GetProcessNameByID(int processId, char* out);
MORAVKIT_API int MORAVKIT_CALL ExitWin(unsigned int flags);

#ifdef __cplusplus
}
#endif

#endif /* MORAVKIT_H */
