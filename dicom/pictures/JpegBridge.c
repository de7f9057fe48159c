/* libjpeg behind setjmp: each entry point below sets its own jump target, so libjpeg's
   error_exit lands back in the entry point that called it, and after the first error an
   object refuses further work. */
#include "dicom/pictures/JpegBridge.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jerror.h>
#include <jpeglib.h>

/* libjpeg's own messages take at most JMSG_LENGTH_MAX (200) bytes, so format_message can write
   straight into a buffer of VjMessageSize. */
enum { VjBufferSize = 65536, VjMessageSize = 512 };

/* libjpeg may need this much for its whole-image buffers (progressive files). */
static const long VjMaxMemory = 1L << 30;

static const char VjPrematureEnd[] = "Premature end of JPEG file";

/* pub must stay the first member: libjpeg hands back a jpeg_error_mgr pointer, and the callbacks
   cast it to VjErrorMgr. message points into the decoder or encoder that owns this struct. */
typedef struct VjErrorMgr {
    struct jpeg_error_mgr pub;
    jmp_buf jump;
    char* message;
    int decoding;  /* a decoder's: running out of entropy data ends the call */
    int hitEof;    /* the stream ended (the source gave a fake end-of-image marker) */
    int dataEnded; /* the entropy decoder ran out of data */
} VjErrorMgr;

/* strncpy leaves no terminator when the text fills the space, so the last byte is set by hand; a
   text of 600 characters is cut to 511. */
static void vj_set_message(char* message, const char* text) {
    strncpy(message, text, VjMessageSize - 1);
    message[VjMessageSize - 1] = 0;
}

/* libjpeg expects error_exit not to return, so this always ends in the longjmp. The first message
   wins: a text that a stream callback or vj_set_message has already stored is more exact than
   libjpeg's general one. */
static void vj_error_exit(j_common_ptr cinfo) {
    VjErrorMgr* err = (VjErrorMgr*)cinfo->err;
    if (err->message[0] == 0) (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

/* Warnings are counted, never printed. Entropy data that runs out is an error, raised
   at once: libjpeg would go on filling every row left (a progressive file's whole
   coefficient buffer) with zeros first. */
static void vj_emit_message(j_common_ptr cinfo, int msgLevel) {
    VjErrorMgr* err = (VjErrorMgr*)cinfo->err;
    /* Negative levels are warnings and the others are trace output, which is dropped. The macros
       store msg_code before they call this, so it names the warning at hand. */
    if (msgLevel < 0) {
        err->pub.num_warnings++;
        if (err->pub.msg_code == JWRN_HIT_MARKER) {
            err->dataEnded = 1;
            if (err->decoding) {
                /* This replaces an earlier text, and hitEof tells a stream that was cut off from
                   one with a stray marker inside its data. */
                vj_set_message(err->message,
                               err->hitEof ? VjPrematureEnd : "Corrupt JPEG data: premature end of data segment");
                longjmp(err->jump, 1);
            }
        }
    }
}

/* libjpeg's default would print to stderr. */
static void vj_output_message(j_common_ptr cinfo) { (void)cinfo; }

/* jpeg_std_error fills in the whole method table, so the overrides must follow it. The message
   buffer has to be empty on entry, because vj_error_exit takes a non-empty one as already set. */
static void vj_init_error(VjErrorMgr* err, char* message) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = vj_error_exit;
    err->pub.emit_message = vj_emit_message;
    err->pub.output_message = vj_output_message;
    err->message = message;
    err->decoding = 0;
    err->hitEof = 0;
    err->dataEnded = 0;
}

/* ---- decoder */

struct VjDecoder {
    /* client_data of cinfo points back to this struct, which is how the source callbacks find the
       buffer and the reader. calloc clears it, so failed, inHeader and the message start out
       empty. */
    struct jpeg_decompress_struct cinfo;
    VjErrorMgr err;
    struct jpeg_source_mgr src;
    VjReadFunc read;
    void* context;
    int failed;
    int inHeader;
    char message[VjMessageSize];
    unsigned char buffer[VjBufferSize];
};

/* Nothing to prepare: bytes_in_buffer is still 0 from calloc, so libjpeg's first access calls
   vj_fill_input_buffer. */
static void vj_init_source(j_decompress_ptr cinfo) { (void)cinfo; }

/* Either delivers at least one byte or jumps out through ERREXIT. It never returns FALSE, so
   libjpeg never suspends and the entry points need no retry. */
static boolean vj_fill_input_buffer(j_decompress_ptr cinfo) {
    VjDecoder* d = (VjDecoder*)cinfo->client_data;
    /* The reader writes its error text straight into the decoder's message, where vj_error_exit
       finds and keeps it. */
    long n = d->read(d->context, d->buffer, sizeof d->buffer, d->message, sizeof d->message);
    if (n < 0) {
        if (d->message[0] == 0) vj_set_message(d->message, "Read error");
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (n == 0) {
        if (d->inHeader) {
            vj_set_message(d->message, VjPrematureEnd);
            ERREXIT(cinfo, JERR_INPUT_EOF);
        }
        /* A fake end-of-image marker: a file that lacks only its own still reads. */
        d->err.hitEof = 1;
        /* vj_emit_message only counts this warning. If the entropy decoder still needs data when
           it meets the fake marker, it raises JWRN_HIT_MARKER, and that ends the call. */
        WARNMS(cinfo, JWRN_JPEG_EOF);
        d->buffer[0] = 0xFF;
        d->buffer[1] = JPEG_EOI;
        n = 2;
    }
    d->src.next_input_byte = d->buffer;
    d->src.bytes_in_buffer = (size_t)n;
    return TRUE;
}

/* Skips across refills: with 1000 bytes buffered and count 70000, 69000 are left after the first
   pass, a full refill of 65536 leaves 3464, and these are taken from the next buffer. */
static void vj_skip_input_data(j_decompress_ptr cinfo, long count) {
    struct jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    while (count > (long)src->bytes_in_buffer) {
        count -= (long)src->bytes_in_buffer;
        (void)(*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += (size_t)count;
    src->bytes_in_buffer -= (size_t)count;
}

/* The stream belongs to the caller, so nothing is closed. Input is read in blocks, so the stream
   may stand behind the end of the image afterwards. */
static void vj_term_source(j_decompress_ptr cinfo) { (void)cinfo; }

/* Rows the entropy data does not reach are an error, not a grey remainder. */
static int vj_decoder_data_ended(VjDecoder* d) {
    if (!d->err.dataEnded) return 0;
    vj_set_message(d->message, d->err.hitEof ? VjPrematureEnd : "Corrupt JPEG data: premature end of data segment");
    d->failed = 1;
    return 1;
}

/* Has its own setjmp because jpeg_create_decompress can already fail, for instance for lack of
   memory. That call clears cinfo except for err and client_data, so the source and the memory
   limit are set after it. */
static int vj_decoder_init(VjDecoder* d) {
    if (setjmp(d->err.jump)) return -1;
    jpeg_create_decompress(&d->cinfo);
    d->cinfo.err = &d->err.pub;
    d->cinfo.client_data = d;
    d->cinfo.mem->max_memory_to_use = VjMaxMemory;
    d->src.init_source = vj_init_source;
    d->src.fill_input_buffer = vj_fill_input_buffer;
    d->src.skip_input_data = vj_skip_input_data;
    d->src.resync_to_restart = jpeg_resync_to_restart;
    d->src.term_source = vj_term_source;
    d->cinfo.src = &d->src;
    return 0;
}

VjDecoder* vj_decoder_create(VjReadFunc read, void* context) {
    VjDecoder* d = (VjDecoder*)calloc(1, sizeof(VjDecoder));
    if (!d) return NULL;
    d->read = read;
    d->context = context;
    /* The error manager must be in place before jpeg_create_decompress, which reports its own
       failures through it. */
    d->cinfo.err = &d->err.pub;
    vj_init_error(&d->err, d->message);
    d->err.decoding = 1;
    if (vj_decoder_init(d) != 0) {
        /* jpeg_destroy accepts a cinfo whose mem is still NULL, as calloc left it, so a creation
           that failed early can be cleaned up too. */
        jpeg_destroy_decompress(&d->cinfo);
        free(d);
        return NULL;
    }
    return d;
}

void vj_decoder_destroy(VjDecoder* d) {
    if (!d) return;
    jpeg_destroy_decompress(&d->cinfo);
    free(d);
}

/* The text lives inside the decoder and goes with it; it is empty until something fails. */
const char* vj_decoder_error(const VjDecoder* d) { return d->message; }

static int vj_color_space(J_COLOR_SPACE cs) {
    switch (cs) {
    case JCS_GRAYSCALE: return VJ_CS_GRAY;
    case JCS_RGB: return VJ_CS_RGB;
    case JCS_YCbCr: return VJ_CS_YCBCR;
    case JCS_CMYK: return VJ_CS_CMYK;
    case JCS_YCCK: return VJ_CS_YCCK;
    case JCS_EXT_BGR: return VJ_CS_BGR;
    default: return VJ_CS_UNKNOWN;
    }
}

int vj_decoder_read_header(VjDecoder* d, VjHeader* header) {
    int i;
    if (d->failed) return -1;
    /* A jmp_buf is dead once the function that filled it returns, so the target of an earlier call
       cannot serve this one. */
    if (setjmp(d->err.jump)) {
        d->failed = 1;
        return -1;
    }
    /* While this is set, the end of the stream is a hard error; afterwards it yields the fake
       end-of-image marker. */
    d->inHeader = 1;
    jpeg_read_header(&d->cinfo, TRUE);
    d->inHeader = 0;
    header->width = d->cinfo.image_width;
    header->height = d->cinfo.image_height;
    header->colorSpace = vj_color_space(d->cinfo.jpeg_color_space);
    header->components = d->cinfo.num_components;
    header->densityUnit = d->cinfo.density_unit;
    header->xDensity = d->cinfo.X_density;
    header->yDensity = d->cinfo.Y_density;
    /* The header ends at the first scan's SOS, whose components are known now. */
    if (d->cinfo.arith_code) ERREXIT(&d->cinfo, JERR_ARITH_NOTIMPL);
    /* Ss is the first coefficient of the scan; anything but 0 means that the file starts with an
       AC scan. */
    if (d->cinfo.progressive_mode && d->cinfo.Ss != 0)
        ERREXIT2(&d->cinfo, JWRN_BOGUS_PROGRESSION, d->cinfo.cur_comp_info[0]->component_index, 0);
    /* For a 16 x 16 picture with colour halved both ways, the sum is 4 luminance blocks + 1 + 1 =
       6. */
    header->firstScanBlocks = 0;
    for (i = 0; i < d->cinfo.comps_in_scan; ++i) {
        const jpeg_component_info* c = d->cinfo.cur_comp_info[i];
        header->firstScanBlocks += (unsigned long long)c->width_in_blocks * c->height_in_blocks;
    }
    header->progressive = d->cinfo.progressive_mode ? 1 : 0;
    return 0;
}

int vj_decoder_start(VjDecoder* d, int outColorSpace, unsigned* width, unsigned* height, int* components) {
    if (d->failed) return -1;
    if (setjmp(d->err.jump)) {
        d->failed = 1;
        return -1;
    }
    /* The output colour space must be chosen between the header and jpeg_start_decompress, which
       sets up the conversion. libjpeg has none from CMYK or YCCK to these two, so such files fail
       in this call. */
    d->cinfo.out_color_space = outColorSpace == VJ_CS_GRAY ? JCS_GRAYSCALE : JCS_EXT_BGR;
    /* For a progressive file this reads all scans into the coefficient buffer, so damaged data
       shows up here and not at a row. */
    jpeg_start_decompress(&d->cinfo);
    if (vj_decoder_data_ended(d)) return -1;
    *width = d->cinfo.output_width;
    *height = d->cinfo.output_height;
    *components = d->cinfo.output_components;
    return 0;
}

int vj_decoder_read_row(VjDecoder* d, unsigned char* row) {
    JSAMPROW rows[1];
    if (d->failed) return -1;
    if (setjmp(d->err.jump)) {
        d->failed = 1;
        return -1;
    }
    rows[0] = row;
    /* Past the last row jpeg_read_scanlines would only warn and return 0; here one row too many is
       an error. */
    if (d->cinfo.output_scanline >= d->cinfo.output_height ||
        jpeg_read_scanlines(&d->cinfo, rows, 1) != 1) {
        vj_set_message(d->message, VjPrematureEnd);
        d->failed = 1;
        return -1;
    }
    return vj_decoder_data_ended(d) ? -1 : 0;
}

int vj_decoder_finish(VjDecoder* d) {
    if (d->failed) return -1;
    if (setjmp(d->err.jump)) {
        d->failed = 1;
        return -1;
    }
    /* Needs every row to have been read, otherwise libjpeg raises an error. It reads on to the
       end-of-image marker. */
    jpeg_finish_decompress(&d->cinfo);
    return vj_decoder_data_ended(d) ? -1 : 0;
}

/* ---- encoder */

struct VjEncoder {
    /* Laid out like VjDecoder: client_data of cinfo leads the destination callbacks back here, and
       buffer collects output until vj_flush passes it on. */
    struct jpeg_compress_struct cinfo;
    VjErrorMgr err;
    struct jpeg_destination_mgr dest;
    VjWriteFunc write;
    void* context;
    int failed;
    char message[VjMessageSize];
    unsigned char buffer[VjBufferSize];
};

static void vj_init_destination(j_compress_ptr cinfo) {
    VjEncoder* e = (VjEncoder*)cinfo->client_data;
    e->dest.next_output_byte = e->buffer;
    e->dest.free_in_buffer = sizeof e->buffer;
}

/* Nothing pending means no call to the writer. A failed write jumps out, keeping the writer's own
   message if it left one. */
static void vj_flush(j_compress_ptr cinfo, size_t count) {
    VjEncoder* e = (VjEncoder*)cinfo->client_data;
    if (count == 0) return;
    if (e->write(e->context, e->buffer, count, e->message, sizeof e->message) != 0) {
        if (e->message[0] == 0) vj_set_message(e->message, "Write error");
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

static boolean vj_empty_output_buffer(j_compress_ptr cinfo) {
    VjEncoder* e = (VjEncoder*)cinfo->client_data;
    /* The whole buffer is written whatever free_in_buffer says: libjpeg does not keep that field
       up to date when it makes this call. */
    vj_flush(cinfo, sizeof e->buffer);
    e->dest.next_output_byte = e->buffer;
    e->dest.free_in_buffer = sizeof e->buffer;
    return TRUE;
}

static void vj_term_destination(j_compress_ptr cinfo) {
    VjEncoder* e = (VjEncoder*)cinfo->client_data;
    /* Only the used part remains to be written: with 65000 bytes free, 65536 - 65000 = 536. */
    vj_flush(cinfo, sizeof e->buffer - e->dest.free_in_buffer);
}

static int vj_encoder_init(VjEncoder* e) {
    if (setjmp(e->err.jump)) return -1;
    jpeg_create_compress(&e->cinfo);
    e->cinfo.err = &e->err.pub;
    e->cinfo.client_data = e;
    e->dest.init_destination = vj_init_destination;
    e->dest.empty_output_buffer = vj_empty_output_buffer;
    e->dest.term_destination = vj_term_destination;
    e->cinfo.dest = &e->dest;
    return 0;
}

VjEncoder* vj_encoder_create(VjWriteFunc write, void* context) {
    VjEncoder* e = (VjEncoder*)calloc(1, sizeof(VjEncoder));
    if (!e) return NULL;
    e->write = write;
    e->context = context;
    e->cinfo.err = &e->err.pub;
    vj_init_error(&e->err, e->message);
    if (vj_encoder_init(e) != 0) {
        jpeg_destroy_compress(&e->cinfo);
        free(e);
        return NULL;
    }
    return e;
}

void vj_encoder_destroy(VjEncoder* e) {
    if (!e) return;
    jpeg_destroy_compress(&e->cinfo);
    free(e);
}

const char* vj_encoder_error(const VjEncoder* e) { return e->message; }

/* The order matters: jpeg_set_defaults needs the input colour space and resets density, quality
   and coding options, so those are set after it. */
int vj_encoder_start(VjEncoder* e, const VjEncodeParams* p) {
    if (e->failed) return -1;
    if (setjmp(e->err.jump)) {
        e->failed = 1;
        return -1;
    }
    e->cinfo.image_width = p->width;
    e->cinfo.image_height = p->height;
    e->cinfo.input_components = p->components;
    e->cinfo.in_color_space = p->components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&e->cinfo);
    e->cinfo.density_unit = 1;
    /* The file stores densities in 16 bits; 70000 is written as 65535. */
    e->cinfo.X_density = (UINT16)(p->xDensity > 65535 ? 65535 : p->xDensity);
    e->cinfo.Y_density = (UINT16)(p->yDensity > 65535 ? 65535 : p->yDensity);
    jpeg_set_quality(&e->cinfo, p->quality, TRUE);
    if (p->progressive) jpeg_simple_progression(&e->cinfo);
    /* libjpeg builds optimised tables for a progressive file whatever is set here. */
    e->cinfo.optimize_coding = p->optimizeCoding ? TRUE : FALSE;
    jpeg_start_compress(&e->cinfo, TRUE);
    return 0;
}

int vj_encoder_write_row(VjEncoder* e, const unsigned char* row) {
    JSAMPROW rows[1];
    if (e->failed) return -1;
    if (setjmp(e->err.jump)) {
        e->failed = 1;
        return -1;
    }
    rows[0] = (JSAMPROW)row; /* libjpeg only reads input rows */
    /* The destination never suspends, so a result other than 1 means that all image_height rows
       were already written. */
    if (jpeg_write_scanlines(&e->cinfo, rows, 1) != 1) {
        vj_set_message(e->message, "Too many rows written");
        e->failed = 1;
        return -1;
    }
    return 0;
}

int vj_encoder_finish(VjEncoder* e) {
    if (e->failed) return -1;
    if (setjmp(e->err.jump)) {
        e->failed = 1;
        return -1;
    }
    /* Fails when rows are missing. With optimised or progressive coding the remaining passes run
       here, and the last partial buffer is written here, so a file is complete only after this
       call. */
    jpeg_finish_compress(&e->cinfo);
    return 0;
}
