#include "screenshot/jpeg_encoder.hpp"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <new>

#include "screenshot/jpeg_strips.hpp"

namespace quorvin::screenshot {
namespace {

constexpr std::size_t initial_output = 256 * 1024;
constexpr std::uint32_t rows_per_call = 16;

void no_message(j_common_ptr) {}

}  // namespace

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// setjmp of the JpegWriter call that is running. Everything on that path is a plain C struct,
// so nothing is skipped; the writer is then failed and ignores further calls.
struct JpegWriter::State {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    jpeg_destination_mgr dest;
    std::vector<std::uint8_t> out;
    bool created = false;
    bool failed = false;

    static State& of(j_common_ptr cinfo) { return *static_cast<State*>(cinfo->client_data); }
    static State& of(j_compress_ptr cinfo) { return *static_cast<State*>(cinfo->client_data); }

    [[noreturn]] static void on_error(j_common_ptr cinfo) { std::longjmp(of(cinfo).jump, 1); }

    // Writes straight into `out`, growing it when libjpeg fills it.
    static void init_destination(j_compress_ptr cinfo) {
        State& s = of(cinfo);
        s.out.resize(initial_output);
        s.dest.next_output_byte = s.out.data();
        s.dest.free_in_buffer = s.out.size();
    }

    static boolean empty_output_buffer(j_compress_ptr cinfo) {
        State& s = of(cinfo);
        const std::size_t used = s.out.size();
        try {
            s.out.resize(used * 2);
        } catch (const std::bad_alloc&) {
            cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
            cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
        }
        s.dest.next_output_byte = s.out.data() + used;
        s.dest.free_in_buffer = s.out.size() - used;
        return TRUE;
    }

    static void term_destination(j_compress_ptr cinfo) {
        State& s = of(cinfo);
        s.out.resize(s.out.size() - s.dest.free_in_buffer);
    }

    void start(std::uint32_t width, std::uint32_t height, int quality,
               std::uint16_t restart_interval) {
        jpeg_create_compress(&cinfo);  // keeps err and client_data
        created = true;
        dest.init_destination = init_destination;
        dest.empty_output_buffer = empty_output_buffer;
        dest.term_destination = term_destination;
        cinfo.dest = &dest;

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
        cinfo.restart_interval = restart_interval;
        jpeg_start_compress(&cinfo, TRUE);
    }

    void write(const std::uint8_t* rows, std::uint32_t count, std::size_t stride) {
        JSAMPROW pointers[rows_per_call];
        while (count > 0) {
            const std::uint32_t n = std::min(count, rows_per_call);
            for (std::uint32_t i = 0; i < n; ++i)
                pointers[i] = const_cast<JSAMPROW>(rows + i * stride);
            jpeg_write_scanlines(&cinfo, pointers, n);
            rows += n * stride;
            count -= n;
        }
    }
};

JpegWriter::JpegWriter(std::uint32_t width, std::uint32_t height, std::uint8_t quality,
                       std::uint16_t restart_interval)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.cinfo.err = jpeg_std_error(&s.errors);
    s.cinfo.client_data = &s;
    s.errors.error_exit = State::on_error;
    s.errors.output_message = no_message;
    if (setjmp(s.jump)) {
        s.failed = true;
        return;
    }
    s.start(width, height, quality, restart_interval);
}

JpegWriter::~JpegWriter() {
    if (state_->created)
        jpeg_destroy_compress(&state_->cinfo);
}

void JpegWriter::write(const std::uint8_t* rows, std::uint32_t count, std::size_t stride) {
    State& s = *state_;
    if (s.failed)
        return;
    if (setjmp(s.jump)) {
        s.failed = true;
        return;
    }
    s.write(rows, count, stride);
}

bool JpegWriter::finish(std::vector<std::uint8_t>& out) {
    State& s = *state_;
    if (s.failed)
        return false;
    if (setjmp(s.jump)) {
        s.failed = true;
        return false;
    }
    // Rows left unwritten would make libjpeg fail here.
    jpeg_finish_compress(&s.cinfo);
    out = std::move(s.out);
    return true;
}

std::uint8_t clamp_jpeg_quality(std::uint8_t quality) {
    return std::clamp<std::uint8_t>(quality, 1, 100);
}

Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgba,
                                              std::uint32_t width, std::uint32_t height,
                                              std::uint8_t quality, unsigned threads) {
    const std::size_t stride = std::size_t(width) * 4;
    return encode_image(rgba, width, height, quality, threads,
                        [&](std::uint32_t first, std::uint32_t count, JpegWriter& writer) {
                            writer.write(rgba.data() + first * stride, count, stride);
                        });
}

}  // namespace quorvin::screenshot
