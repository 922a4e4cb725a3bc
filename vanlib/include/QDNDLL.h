/* VAN terminal library: the exports callers load by name.
 *
 * Conventions: every output is a caller buffer (at least 4096 bytes for host
 * transactions); outputs are NUL-terminated code page 949 text unless noted.
 * No export throws; every failure is a result code with a text.
 */
#ifndef QDNDLL_H
#define QDNDLL_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QDNDLL_API __attribute__((visibility("default")))
#else
#define QDNDLL_API
#endif

/* Host transactions: 1 ok (answer in response), 0 failure (text in response). */
QDNDLL_API int DataProcess_QDN(const char* host, int port, const char* request, char* response);
QDNDLL_API int QDNDataProcPos(const char* host, int port, const char* request, char* response);

/* Terminal-ID list: 1 removed, 0 otherwise; message in out. */
QDNDLL_API int POS_BIZDelete_Req(const char* bizNo, const char* tid, char* out);

/* Card-data ciphers: mode 1 encrypt, 2 decrypt; 0 ok, -1 other mode (out untouched). */
QDNDLL_API int cryptCard(int mode, const char* track, char* out);
QDNDLL_API int cryptCard_QDN(int mode, const char* cardData, char* out);
QDNDLL_API int cryptCard_QDN_IC(int mode, const char* icCardData, char* out);
QDNDLL_API int cryptCard_QDN_Cash(int mode, const char* identity, char* out);
QDNDLL_API int cryptAppCard_QDN(int mode, const char* appCardData, char* out);

/* PIN block (ISO 9564-1 format 0): 0 with "0016" and 16 hex characters, -1 with an error text. */
QDNDLL_API int PinEncCrypt_QDN(int cardLength, const char* cardDigits, int pinLength, const char* pinDigits,
                               char* outLength, char* outBlock);

#ifdef __cplusplus
}
#endif

#endif
