/* Signing library: signs and checks data files, buffers and tags.
 *
 * Every entry point ends with a pointer to a one-byte success flag, set to 1 on
 * success and 0 otherwise; the functions also return that value.
 * Signatures are keyed by the key that SecurityLoadKEY loaded; without a key,
 * signing fails and every check answers "bad".
 *
 * A signed file carries its 16-byte signature in its last 16 bytes, computed
 * over all the bytes before them (the log files' signature block, the
 * parameter files' Signature field).
 */
#ifndef KIV_SIM_SIGNING_CORVASEC_H
#define KIV_SIM_SIGNING_CORVASEC_H

#ifdef __cplusplus
extern "C" {
#endif

#define SECURITY_API __attribute__((visibility("default")))

#define SECURITY_FILE_SIGNATURE_SIZE 16 /* signature of a file or file buffer */
#define SECURITY_DATA_MAC_SIZE 8        /* MAC of a card data block */

/* Loads the key file (text: the key in hexadecimal, 16 to 64 bytes; blanks and
 * line ends ignored). A failed load leaves no key loaded. */
SECURITY_API int SecurityLoadKEY(const char* keyPath, unsigned char* success);

/* Writes the signature of the file's leading bytes into its last 16 bytes. */
SECURITY_API int SecuritySignFile(const char* filePath, unsigned char* success);
/* Succeeds when the file's last 16 bytes are the signature of the bytes before. */
SECURITY_API int SecurityCheckFile(const char* filePath, unsigned char* success);

/* 16-byte signature of a buffer, as a file of those bytes would carry it. */
SECURITY_API int SecuritySignFileBuffer(const unsigned char* buffer, unsigned int length,
                                        unsigned char signature[SECURITY_FILE_SIGNATURE_SIZE], unsigned char* success);
SECURITY_API int SecurityCheckFileBuffer(const unsigned char* buffer, unsigned int length,
                                         const unsigned char signature[SECURITY_FILE_SIGNATURE_SIZE],
                                         unsigned char* success);

/* 8-byte MAC of a card data block. */
SECURITY_API int SecuritySignData(const unsigned char* data, unsigned int length,
                                  unsigned char mac[SECURITY_DATA_MAC_SIZE], unsigned char* success);
SECURITY_API int SecurityCheckData(const unsigned char* data, unsigned int length,
                                   const unsigned char mac[SECURITY_DATA_MAC_SIZE], unsigned char* success);

#ifdef __cplusplus
}
#endif

#endif
