#pragma once
/* The only door to libjpeg (8-bit). Every call catches libjpeg's errors with setjmp
   inside this C module and returns -1 with the message in vj_*_error; nothing longjmps
   through the caller, and the callbacks below must not throw. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads up to size bytes; returns the count, 0 at the end of the stream, or -1 after
   writing a message of at most errorSize bytes (terminated) into error. */
typedef long (*VjReadFunc)(void* context, unsigned char* buffer, size_t size, char* error, size_t errorSize);
/* Writes exactly size bytes; returns 0, or -1 with a message as above. */
typedef int (*VjWriteFunc)(void* context, const unsigned char* buffer, size_t size, char* error,
                           size_t errorSize);

enum VjColorSpace { VJ_CS_UNKNOWN, VJ_CS_GRAY, VJ_CS_RGB, VJ_CS_YCBCR, VJ_CS_CMYK, VJ_CS_YCCK, VJ_CS_BGR };

typedef struct VjHeader {
    unsigned width;
    unsigned height;
    int colorSpace; /* VjColorSpace of the file */
    int components;
    int densityUnit; /* 0 none, 1 per inch, 2 per centimetre */
    unsigned xDensity;
    unsigned yDensity;
    /* The blocks of the first scan's components, which its entropy data codes in at
       least one bit each (progressive: the DC scan) or two (sequential). */
    unsigned long long firstScanBlocks;
    int progressive;
} VjHeader;

typedef struct VjDecoder VjDecoder;

/* NULL when out of memory. */
VjDecoder* vj_decoder_create(VjReadFunc read, void* context);
void vj_decoder_destroy(VjDecoder* decoder);
const char* vj_decoder_error(const VjDecoder* decoder);
/* A stream that ends inside the header or before the image data is complete fails with
   "Premature end of JPEG file"; entropy data that stops early at a marker fails too.
   Arithmetic coding (which libjpeg 6b never decoded, and whose data can stop early
   unnoticed) and progressive files that do not start with a DC scan are refused. */
int vj_decoder_read_header(VjDecoder* decoder, VjHeader* header);
/* outColorSpace VJ_CS_GRAY or VJ_CS_BGR; gives the output size and component count. */
int vj_decoder_start(VjDecoder* decoder, int outColorSpace, unsigned* width, unsigned* height,
                     int* components);
/* The next row, width * components bytes. */
int vj_decoder_read_row(VjDecoder* decoder, unsigned char* row);
int vj_decoder_finish(VjDecoder* decoder);

typedef struct VjEncodeParams {
    unsigned width;
    unsigned height;
    int components;  /* 1: gray rows, 3: blue-green-red rows */
    unsigned xDensity; /* dots per inch */
    unsigned yDensity;
    int quality;     /* 0..100, baseline tables */
    int progressive;
    int optimizeCoding;
} VjEncodeParams;

typedef struct VjEncoder VjEncoder;

VjEncoder* vj_encoder_create(VjWriteFunc write, void* context);
void vj_encoder_destroy(VjEncoder* encoder);
const char* vj_encoder_error(const VjEncoder* encoder);
int vj_encoder_start(VjEncoder* encoder, const VjEncodeParams* params);
int vj_encoder_write_row(VjEncoder* encoder, const unsigned char* row);
int vj_encoder_finish(VjEncoder* encoder);

#ifdef __cplusplus
}
#endif
