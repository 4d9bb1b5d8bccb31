#include "screenshot/jpeg_encoder.hpp"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <new>

namespace quorvin::screenshot {
namespace {

constexpr std::size_t initial_output = 256 * 1024;
constexpr JDIMENSION rows_per_call = 16;

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// setjmp in compress(). Everything on that path is a plain C struct, so nothing is skipped.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void no_message(j_common_ptr) {}

// Writes straight into a vector, growing it when libjpeg fills it.
struct Destination {
    jpeg_destination_mgr base;
    std::vector<std::uint8_t>* out;
};

Destination* destination(j_compress_ptr cinfo) {
    return reinterpret_cast<Destination*>(cinfo->dest);
}

void init_destination(j_compress_ptr cinfo) {
    auto* dest = destination(cinfo);
    dest->out->resize(initial_output);
    dest->base.next_output_byte = dest->out->data();
    dest->base.free_in_buffer = dest->out->size();
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
    auto* dest = destination(cinfo);
    const std::size_t used = dest->out->size();
    try {
        dest->out->resize(used * 2);
    } catch (const std::bad_alloc&) {
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest->base.next_output_byte = dest->out->data() + used;
    dest->base.free_in_buffer = dest->out->size() - used;
    return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
    auto* dest = destination(cinfo);
    dest->out->resize(dest->out->size() - dest->base.free_in_buffer);
}

bool compress(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, int quality,
              std::vector<std::uint8_t>* out) {
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    Destination dest;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.output_message = no_message;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.base.init_destination = init_destination;
    dest.base.empty_output_buffer = empty_output_buffer;
    dest.base.term_destination = term_destination;
    dest.out = out;
    cinfo.dest = &dest.base;

    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;  // the fourth byte (alpha) is skipped
    jpeg_set_defaults(&cinfo);
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 2;
    cinfo.density_unit = 0;  // aspect ratio only
    cinfo.X_density = 1;
    cinfo.Y_density = 1;
    cinfo.write_Adobe_marker = FALSE;
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    // Annex K tables scaled by 5000/q below 50 and 200-2q above, clamped into 1..255.
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = FALSE;
    cinfo.dct_method = JDCT_ISLOW;

    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t(width) * 4;
    JSAMPROW rows[rows_per_call];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION count =
            std::min<JDIMENSION>(rows_per_call, cinfo.image_height - cinfo.next_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(rgba + (cinfo.next_scanline + i) * stride);
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::uint8_t clamp_jpeg_quality(std::uint8_t quality) {
    return std::clamp<std::uint8_t>(quality, 1, 100);
}

Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgba,
                                              std::uint32_t width, std::uint32_t height,
                                              std::uint8_t quality) {
    if (width == 0 || height == 0 || width > 65535 || height > 65535 ||
        rgba.size() < std::size_t(width) * height * 4)
        return fail("JPEG encode failed");
    std::vector<std::uint8_t> out;
    if (!compress(rgba.data(), width, height, clamp_jpeg_quality(quality), &out))
        return fail("JPEG encode failed");
    return out;
}

}  // namespace quorvin::screenshot
