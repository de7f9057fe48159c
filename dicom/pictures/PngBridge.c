/* libpng behind setjmp: each entry point below sets its own jump target, so libpng's
   error callback lands back in the entry point that called it. */
#include "dicom/pictures/PngBridge.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <png.h>

enum { VpMessageSize = 512 };

/* Text of 512 characters or more is cut to 511; strncpy adds no terminator in that case, so the
   last byte is set by hand. */
static void vp_set_message(char* message, const char* text) {
    strncpy(message, text, VpMessageSize - 1);
    message[VpMessageSize - 1] = 0;
}

/* The parts the decoder and the encoder share; first in both, so libpng's error
   pointer serves either. */
typedef struct VpCommon {
    /* Filled anew by each entry point and usable only until that function returns, so a libpng
       call made outside an armed setjmp must not raise an error. */
    jmp_buf jump;
    VpWarningFunc warn;
    void* context;
    /* Once set it stays set: every later start, row or finish call returns -1 without touching
       libpng, whose state is undefined after a jump. */
    int failed;
    char message[VpMessageSize];
} VpCommon;

/* A message already present wins. When a read or write callback has filled the buffer with its own
   reason, the general "Read error" raised after it does not overwrite that. libpng requires that
   this function never return, hence the longjmp. */
static void vp_error(png_structp png, png_const_charp text) {
    VpCommon* c = (VpCommon*)png_get_error_ptr(png);
    if (c->message[0] == 0) vp_set_message(c->message, text ? text : "libpng error");
    longjmp(c->jump, 1);
}

/* Unlike vp_error this returns, and libpng carries on with the picture. */
static void vp_warning(png_structp png, png_const_charp text) {
    VpCommon* c = (VpCommon*)png_get_error_ptr(png);
    if (c->warn) c->warn(c->context, text ? text : "");
}

/* ---- decoder */

struct VpDecoder {
    VpCommon common;
    VpReadFunc read;
    png_structp png;
    png_infop info;
};

/* libpng wants exactly length bytes, while the callback may deliver fewer, so it is asked until
   the request is filled: 8192 bytes from a source giving 4096 at a time take two rounds. A count
   of 0 with bytes still owed means a truncated file. The callback must not return more than it was
   asked for, since length is unsigned. */
static void vp_read_data(png_structp png, png_bytep data, png_size_t length) {
    VpDecoder* d = (VpDecoder*)png_get_io_ptr(png);
    while (length > 0) {
        long n = d->read(d->common.context, data, length, d->common.message, sizeof d->common.message);
        if (n < 0) png_error(png, "Read error");
        if (n == 0) png_error(png, "Unexpected end of PNG file");
        data += n;
        length -= (png_size_t)n;
    }
}

/* The zero fill matters: a null png marks a decoder that has not read its header, and an empty
   message lets vp_error store the first one. */
VpDecoder* vp_decoder_create(VpReadFunc read, VpWarningFunc warn, void* context) {
    VpDecoder* d = (VpDecoder*)calloc(1, sizeof(VpDecoder));
    if (!d) return NULL;
    d->read = read;
    d->common.warn = warn;
    d->common.context = context;
    return d;
}

/* Copes with a decoder at any stage: null, without structures, or with png made but info not. */
void vp_decoder_destroy(VpDecoder* d) {
    if (!d) return;
    if (d->png) png_destroy_read_struct(&d->png, d->info ? &d->info : NULL, NULL);
    free(d);
}

/* The text lives inside the decoder, so copy it before vp_decoder_destroy. It is empty while
   nothing has failed. */
const char* vp_decoder_error(const VpDecoder* d) { return d->common.message; }

int vp_decoder_read_header(VpDecoder* d, VpHeader* h) {
    png_uint_32 width = 0, height = 0, xRes = 0, yRes = 0;
    int depth = 0, colorType = 0, interlace = 0, unit = 0, intent = 0;
    double gamma = 0;
    png_color_16p background = NULL;
    /* A non-null png means the header was already asked for; a decoder serves one file and is not
       reused. */
    if (d->common.failed || d->png) return -1;
    /* setjmp gives 0 when called directly and 1 when vp_error jumps back here. It must come before
       the first libpng call that could raise an error. */
    if (setjmp(d->common.jump)) {
        d->common.failed = 1;
        return -1;
    }
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d->common, vp_error, vp_warning);
    if (!d->png) {
        vp_set_message(d->common.message, "png_create_read_struct failed");
        d->common.failed = 1;
        return -1;
    }
    d->info = png_create_info_struct(d->png);
    if (!d->info) {
        vp_set_message(d->common.message, "png_create_info_struct failed");
        d->common.failed = 1;
        return -1;
    }
    png_set_read_fn(d->png, d, vp_read_data);
    /* The caller has consumed the signature, so libpng is told to go straight to the first chunk
       instead of looking for those 8 bytes again. */
    png_set_sig_bytes(d->png, VP_SIGNATURE_SIZE);
    png_read_info(d->png, d->info);
    png_get_IHDR(d->png, d->info, &width, &height, &depth, &colorType, &interlace, NULL, NULL);
    /* Chunks the file lacks leave their has-flags and values at 0. */
    memset(h, 0, sizeof *h);
    h->width = width;
    h->height = height;
    h->bitDepth = depth;
    h->colorType = colorType;
    h->interlace = interlace;
    if (png_get_gAMA(d->png, d->info, &gamma)) {
        h->hasGamma = 1;
        h->gamma = gamma;
    }
    if (png_get_sRGB(d->png, d->info, &intent)) {
        h->hasSrgb = 1;
        h->srgbIntent = intent;
    }
    /* Just the presence is reported; vp_decoder_start fetches the colour itself when the file's
       background is chosen. */
    h->hasBackground = png_get_bKGD(d->png, d->info, &background) ? 1 : 0;
    if (png_get_pHYs(d->png, d->info, &xRes, &yRes, &unit)) {
        h->hasPhys = 1;
        h->physUnit = unit;
        h->xPixelsPerUnit = xRes;
        h->yPixelsPerUnit = yRes;
    }
    return 0;
}

/* Needs a successful vp_decoder_read_header and runs once, before the first row. The
   transformations have to be requested before png_read_update_info, and the row size asked after
   it. */
int vp_decoder_start(VpDecoder* d, const VpReadSetup* s, int* passes, size_t* rowBytes, VpColor palette[256],
                     int* paletteCount) {
    png_colorp entries = NULL;
    png_color_16 given;
    png_color_16p fileBackground = NULL;
    int count = 0, i, colorType, depth;
    if (d->common.failed || !d->png) return -1;
    if (setjmp(d->common.jump)) {
        d->common.failed = 1;
        return -1;
    }
    colorType = png_get_color_type(d->png, d->info);
    depth = png_get_bit_depth(d->png, d->info);
    if (depth == 16) png_set_scale_16(d->png);
    /* The colour bit is also set for palette files, whose rows hold indices with no channel order
       to swap, so they are excluded. */
    if ((colorType & PNG_COLOR_MASK_COLOR) && colorType != PNG_COLOR_TYPE_PALETTE) png_set_bgr(d->png);
    if (s->gammaCorrect) png_set_gamma(d->png, s->screenGamma, s->fileGamma);
    /* The file's bKGD is in the file's own depth or is a palette index, so the 1 has libpng expand
       it; the given colour below is passed with 0. A file without bKGD falls back to the given
       colour. */
    if (s->background == VP_BACKGROUND_FILE && png_get_bKGD(d->png, d->info, &fileBackground)) {
        png_set_background(d->png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    } else {
        memset(&given, 0, sizeof given);
        /* A gray background for gray files, so that they stay gray. */
        if (colorType & PNG_COLOR_MASK_COLOR) {
            given.red = s->color.red;
            given.green = s->color.green;
            given.blue = s->color.blue;
        } else {
            given.red = given.green = given.blue = s->gray;
        }
        /* The scaling below rounds to nearest: gray 128 at 4 bits gives (128 * 15 + 127) / 255 =
           8, and at 1 bit 127 becomes 0 while 128 becomes 1. */
        given.gray = s->gray;
        /* Files of 1, 2 and 4 bits take the gray in their own depth. */
        if (depth < 8) given.gray = (png_uint_16)((s->gray * ((1u << depth) - 1) + 127) / 255);
        png_set_background(d->png, &given, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
    *passes = png_set_interlace_handling(d->png);
    /* From here libpng describes the output, not the file: a 16-bit RGBA row of 100 pixels takes
       800 bytes in the file but 300 here, as samples shrink to 8 bits and the background absorbs
       alpha. */
    png_read_update_info(d->png, d->info);
    *rowBytes = png_get_rowbytes(d->png, d->info);
    if (png_get_PLTE(d->png, d->info, &entries, &count) && entries) {
        if (count > 256) count = 256;
        for (i = 0; i < count; ++i) {
            palette[i].red = entries[i].red;
            palette[i].green = entries[i].green;
            palette[i].blue = entries[i].blue;
        }
    } else {
        count = 0;
    }
    *paletteCount = count;
    return 0;
}

/* Call it once per row in every pass, so 100 rows in 7 passes take 700 calls. The row needs the
   rowBytes given by vp_decoder_start, and an interlaced file needs the same row contents handed
   back in the next pass. */
int vp_decoder_read_row(VpDecoder* d, unsigned char* row) {
    if (d->common.failed || !d->png) return -1;
    if (setjmp(d->common.jump)) {
        d->common.failed = 1;
        return -1;
    }
    png_read_row(d->png, row, NULL);
    return 0;
}

/* Call it after the last row of the last pass. It can still fail on damaged trailing chunks
   although all rows were delivered. */
int vp_decoder_finish(VpDecoder* d) {
    if (d->common.failed || !d->png) return -1;
    if (setjmp(d->common.jump)) {
        d->common.failed = 1;
        return -1;
    }
    png_read_end(d->png, NULL);
    return 0;
}

/* ---- encoder */

struct VpEncoder {
    VpCommon common;
    VpWriteFunc write;
    png_structp png;
    png_infop info;
};

/* There is no loop as in vp_read_data: the callback must take the whole block in one call, and
   anything but 0 ends the encoding. */
static void vp_write_data(png_structp png, png_bytep data, png_size_t length) {
    VpEncoder* e = (VpEncoder*)png_get_io_ptr(png);
    if (e->write(e->common.context, data, length, e->common.message, sizeof e->common.message) != 0)
        png_error(png, "Write error");
}

/* Does nothing, but has to exist: given a null flush function, libpng may use its default, which
   treats the io pointer as a FILE. */
static void vp_flush(png_structp png) { (void)png; }

VpEncoder* vp_encoder_create(VpWriteFunc write, VpWarningFunc warn, void* context) {
    VpEncoder* e = (VpEncoder*)calloc(1, sizeof(VpEncoder));
    if (!e) return NULL;
    e->write = write;
    e->common.warn = warn;
    e->common.context = context;
    return e;
}

void vp_encoder_destroy(VpEncoder* e) {
    if (!e) return;
    if (e->png) png_destroy_write_struct(&e->png, e->info ? &e->info : NULL);
    free(e);
}

const char* vp_encoder_error(const VpEncoder* e) { return e->common.message; }

/* Runs once per encoder. The chunks are only collected in info until png_write_info sends them to
   the write callback. */
int vp_encoder_start(VpEncoder* e, const VpWriteParams* p, int* passes) {
    png_color entries[256];
    png_color_16 background, trans;
    int i;
    if (e->common.failed || e->png) return -1;
    if (setjmp(e->common.jump)) {
        e->common.failed = 1;
        return -1;
    }
    e->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e->common, vp_error, vp_warning);
    if (!e->png) {
        vp_set_message(e->common.message, "png_create_write_struct failed");
        e->common.failed = 1;
        return -1;
    }
    e->info = png_create_info_struct(e->png);
    if (!e->info) {
        vp_set_message(e->common.message, "png_create_info_struct failed");
        e->common.failed = 1;
        return -1;
    }
    png_set_write_fn(e->png, e, vp_write_data, vp_flush);
    png_set_IHDR(e->png, e->info, p->width, p->height, p->bitDepth, p->colorType,
                 p->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (p->colorType == PNG_COLOR_TYPE_PALETTE) {
        /* Copied field by field because the header keeps libpng's own types away from its users. */
        for (i = 0; i < p->paletteCount && i < 256; ++i) {
            entries[i].red = p->palette[i].red;
            entries[i].green = p->palette[i].green;
            entries[i].blue = p->palette[i].blue;
        }
        png_set_PLTE(e->png, e->info, entries, p->paletteCount);
    }
    png_set_pHYs(e->png, e->info, p->xPixelsPerMeter, p->yPixelsPerMeter, PNG_RESOLUTION_METER);
    png_set_gAMA(e->png, e->info, p->gamma);
    if (p->hasBackground) {
        memset(&background, 0, sizeof background);
        /* libpng picks the field that fits the colour type, so one number serves as palette index
           and as gray level. */
        background.index = (png_byte)p->backgroundIndex;
        background.gray = (png_uint_16)p->backgroundIndex;
        background.red = p->background.red;
        background.green = p->background.green;
        background.blue = p->background.blue;
        png_set_bKGD(e->png, e->info, &background);
    }
    /* Palette entries beyond transCount count as opaque. */
    if (p->transCount > 0) png_set_tRNS(e->png, e->info, p->transAlpha, p->transCount, NULL);
    if (p->hasTransColor) {
        /* The colour is given as red, green, blue even though the rows arrive as B, G, R; the swap
           below touches rows only. */
        memset(&trans, 0, sizeof trans);
        trans.red = p->transColor.red;
        trans.green = p->transColor.green;
        trans.blue = p->transColor.blue;
        png_set_tRNS(e->png, e->info, NULL, 0, &trans);
    }
    png_set_compression_level(e->png, p->compressionLevel);
    png_write_info(e->png, e->info);
    if (p->colorType == PNG_COLOR_TYPE_RGB) png_set_bgr(e->png);
    *passes = png_set_interlace_handling(e->png);
    return 0;
}

/* In an interlaced picture every pass takes all rows at full width, and libpng picks out the
   pixels that belong to the pass. */
int vp_encoder_write_row(VpEncoder* e, const unsigned char* row) {
    if (e->common.failed || !e->png) return -1;
    if (setjmp(e->common.jump)) {
        e->common.failed = 1;
        return -1;
    }
    png_write_row(e->png, row);
    return 0;
}

/* Writes the closing chunk, without which the file is incomplete; vp_encoder_destroy does not do
   it. */
int vp_encoder_finish(VpEncoder* e) {
    if (e->common.failed || !e->png) return -1;
    if (setjmp(e->common.jump)) {
        e->common.failed = 1;
        return -1;
    }
    png_write_end(e->png, NULL);
    return 0;
}
