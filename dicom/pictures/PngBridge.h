#pragma once
/* The only door to libpng. Every call catches libpng's errors with setjmp inside this C
   module and returns -1 with the message in vp_*_error; nothing longjmps through the
   caller, and the callbacks below must not throw. After an error an object refuses
   further work; destroying it always frees libpng's structures. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads up to size bytes; returns the count, 0 at the end of the stream, or -1 after
   writing a message of at most errorSize bytes (terminated) into error. */
typedef long (*VpReadFunc)(void* context, unsigned char* buffer, size_t size, char* error, size_t errorSize);
/* Writes exactly size bytes; returns 0, or -1 with a message as above. */
typedef int (*VpWriteFunc)(void* context, const unsigned char* buffer, size_t size, char* error,
                           size_t errorSize);
/* One of libpng's warnings. */
typedef void (*VpWarningFunc)(void* context, const char* message);

enum { VP_SIGNATURE_SIZE = 8 };

typedef struct VpColor {
    unsigned char red, green, blue;
} VpColor;

/* The header chunks as the file has them. */
typedef struct VpHeader {
    unsigned width;
    unsigned height;
    int bitDepth;
    int colorType;  /* 0 gray, 2 RGB, 3 palette, 4 gray + alpha, 6 RGB + alpha */
    int interlace;  /* 0 none, 1 Adam7 */
    int hasGamma;
    double gamma;
    int hasSrgb;
    int srgbIntent;
    int hasBackground;
    int hasPhys;
    int physUnit;   /* 1: the metre */
    unsigned xPixelsPerUnit;
    unsigned yPixelsPerUnit;
} VpHeader;

enum VpBackground {
    VP_BACKGROUND_GIVEN, /* the colour of VpReadSetup, screen gamma */
    VP_BACKGROUND_FILE   /* the file's bKGD, file gamma */
};

typedef struct VpReadSetup {
    int gammaCorrect;
    double screenGamma;
    double fileGamma;
    int background;       /* VpBackground */
    VpColor color;        /* for VP_BACKGROUND_GIVEN */
    unsigned char gray;   /* the same for gray files */
} VpReadSetup;

typedef struct VpDecoder VpDecoder;

/* NULL when out of memory. The stream must be past the 8 signature bytes. */
VpDecoder* vp_decoder_create(VpReadFunc read, VpWarningFunc warn, void* context);
void vp_decoder_destroy(VpDecoder* decoder);
const char* vp_decoder_error(const VpDecoder* decoder);
/* Makes the read and info structures and reads the chunks up to the image data. */
int vp_decoder_read_header(VpDecoder* decoder, VpHeader* header);
/* 16-bit samples scaled to 8, RGB delivered B, G, R, gamma and background as set up;
   gives the pass count, the bytes of an output row and the palette (at most 256
   entries; count 0 without PLTE). */
int vp_decoder_start(VpDecoder* decoder, const VpReadSetup* setup, int* passes, size_t* rowBytes,
                     VpColor palette[256], int* paletteCount);
/* The next row of the current pass; interlaced passes combine into the row's contents. */
int vp_decoder_read_row(VpDecoder* decoder, unsigned char* row);
/* Reads the chunks after the image data. */
int vp_decoder_finish(VpDecoder* decoder);

typedef struct VpWriteParams {
    unsigned width;
    unsigned height;
    int colorType;  /* 0 gray, 2 RGB (rows B, G, R), 3 palette */
    int bitDepth;
    int interlaced;
    int paletteCount;
    VpColor palette[256];
    unsigned xPixelsPerMeter;
    unsigned yPixelsPerMeter;
    double gamma;
    int hasBackground;
    int backgroundIndex;  /* palette index or gray level */
    VpColor background;   /* RGB */
    int transCount;       /* palette: alpha values */
    unsigned char transAlpha[256];
    int hasTransColor;    /* RGB */
    VpColor transColor;
    int compressionLevel; /* zlib level */
} VpWriteParams;

typedef struct VpEncoder VpEncoder;

VpEncoder* vp_encoder_create(VpWriteFunc write, VpWarningFunc warn, void* context);
void vp_encoder_destroy(VpEncoder* encoder);
const char* vp_encoder_error(const VpEncoder* encoder);
/* Makes the write and info structures and writes the header chunks; gives the pass count. */
int vp_encoder_start(VpEncoder* encoder, const VpWriteParams* params, int* passes);
int vp_encoder_write_row(VpEncoder* encoder, const unsigned char* row);
int vp_encoder_finish(VpEncoder* encoder);

#ifdef __cplusplus
}
#endif
