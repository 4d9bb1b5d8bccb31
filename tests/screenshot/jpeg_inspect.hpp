#pragma once

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvin::screenshot::testing {

// The JPEG standard's example tables (Annex K.1), natural order.
inline constexpr std::array<int, 64> annex_k_luminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
inline constexpr std::array<int, 64> annex_k_chrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A table scaled for a quality already clamped into 1..100.
inline std::array<int, 64> scaled_table(const std::array<int, 64>& base, int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<int, 64> out{};
    for (int i = 0; i < 64; ++i)
        out[i] = std::clamp((base[i] * scale + 50) / 100, 1, 255);
    return out;
}

// What a decoder reads from a JPEG: header, components, tables and the pixels (RGB).
struct DecodedJpeg {
    bool ok = false;
    bool saw_jfif = false;
    int jfif_major = 0, jfif_minor = 0, density_unit = -1, x_density = 0, y_density = 0;
    bool progressive = false, arithmetic = false;
    int components = 0;
    J_COLOR_SPACE color_space = JCS_UNKNOWN;
    std::vector<std::pair<int, int>> sampling;  // h, v per component
    std::vector<int> table_of_component;
    std::array<std::array<int, 64>, 2> quant{};
    std::array<std::array<int, 17>, 4> huffman_bits{};  // DC0, AC0, DC1, AC1
    unsigned restart_interval = 0;
    long warnings = 0;  // e.g. restart markers out of sequence, data cut short
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

inline DecodedJpeg decode_jpeg(std::span<const std::uint8_t> bytes) {
    DecodedJpeg out;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = [](j_common_ptr) { throw std::runtime_error("corrupt JPEG"); };
    jpeg_create_decompress(&cinfo);
    try {
        jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        out.saw_jfif = cinfo.saw_JFIF_marker;
        out.jfif_major = cinfo.JFIF_major_version;
        out.jfif_minor = cinfo.JFIF_minor_version;
        out.density_unit = cinfo.density_unit;
        out.x_density = cinfo.X_density;
        out.y_density = cinfo.Y_density;
        out.progressive = cinfo.progressive_mode;
        out.arithmetic = cinfo.arith_code;
        out.components = cinfo.num_components;
        out.color_space = cinfo.jpeg_color_space;
        for (int c = 0; c < cinfo.num_components; ++c) {
            out.sampling.emplace_back(cinfo.comp_info[c].h_samp_factor,
                                      cinfo.comp_info[c].v_samp_factor);
            out.table_of_component.push_back(cinfo.comp_info[c].quant_tbl_no);
        }
        for (int t = 0; t < 2; ++t)
            if (cinfo.quant_tbl_ptrs[t])
                for (int i = 0; i < 64; ++i)
                    out.quant[t][i] = cinfo.quant_tbl_ptrs[t]->quantval[i];
        JHUFF_TBL* tables[4] = {cinfo.dc_huff_tbl_ptrs[0], cinfo.ac_huff_tbl_ptrs[0],
                                cinfo.dc_huff_tbl_ptrs[1], cinfo.ac_huff_tbl_ptrs[1]};
        for (int t = 0; t < 4; ++t)
            if (tables[t])
                for (int i = 0; i < 17; ++i)
                    out.huffman_bits[t][i] = tables[t]->bits[i];
        out.restart_interval = cinfo.restart_interval;
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        out.width = cinfo.output_width;
        out.height = cinfo.output_height;
        out.rgb.resize(std::size_t(out.width) * out.height * 3);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.rgb.data() + std::size_t(cinfo.output_scanline) * out.width * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        out.warnings = errors.num_warnings;
        out.ok = true;
    } catch (const std::runtime_error&) {
        out.ok = false;
    }
    jpeg_destroy_decompress(&cinfo);
    return out;
}

}  // namespace quorvin::screenshot::testing
