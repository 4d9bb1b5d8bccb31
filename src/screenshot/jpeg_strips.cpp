#include "screenshot/jpeg_strips.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "screenshot/image_threads.hpp"

namespace quorvin::screenshot {
namespace {

// A strip shorter than this many MCU rows costs more in thread start than it saves.
constexpr std::uint32_t min_strip_mcu_rows = 8;
constexpr std::uint8_t marker_sof0 = 0xC0, marker_sos = 0xDA, marker_rst0 = 0xD0;

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) {
    return (a + b - 1) / b;
}

// Where the frame height sits and where the entropy-coded data begins in a file written by
// JpegWriter: markers with a length up to the start of scan.
struct Layout {
    std::size_t height_at = 0;
    std::size_t scan_begin = 0;
};

std::optional<Layout> layout_of(const std::vector<std::uint8_t>& jpeg) {
    Layout layout;
    for (std::size_t i = 2; i + 4 <= jpeg.size();) {
        if (jpeg[i] != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = jpeg[i + 1];
        const std::size_t length = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (marker == marker_sof0)
            layout.height_at = i + 5;  // after the length and the sample precision
        if (marker == marker_sos) {
            layout.scan_begin = i + 2 + length;
            if (layout.height_at == 0 || layout.scan_begin + 2 > jpeg.size())
                return std::nullopt;
            return layout;
        }
        i += 2 + length;
    }
    return std::nullopt;
}

bool ends_with_eoi(const std::vector<std::uint8_t>& jpeg) {
    return jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9;
}

// Restart markers count 0..7 over the whole scan; a strip coded on its own counts from 0.
// Stuffed 0xFF bytes of the data are followed by 0, so an 0xFF followed by D0..D7 is a marker.
void shift_restart_numbers(std::uint8_t* data, std::size_t size, unsigned shift) {
    if (shift % 8 == 0)
        return;
    for (std::uint8_t* p = data; size > 1;) {
        auto* ff = static_cast<std::uint8_t*>(std::memchr(p, 0xFF, size - 1));
        if (!ff)
            break;
        if ((ff[1] & 0xF8) == marker_rst0)
            ff[1] = std::uint8_t(marker_rst0 | ((ff[1] - marker_rst0 + shift) & 7));
        size -= std::size_t(ff + 2 - p);
        p = ff + 2;
    }
}

// The first strip's file up to the end of its data, with the whole image's height; then, for
// each further strip, the restart marker that ends the previous interval and the strip's data.
std::optional<std::vector<std::uint8_t>> join(std::vector<std::vector<std::uint8_t>>& parts,
                                              const StripPlan& plan) {
    std::vector<std::uint8_t> out = std::move(parts[0]);
    const auto first = layout_of(out);
    if (!first || !ends_with_eoi(out))
        return std::nullopt;
    out[first->height_at] = std::uint8_t(plan.height >> 8);
    out[first->height_at + 1] = std::uint8_t(plan.height);
    out.resize(out.size() - 2);
    for (std::uint32_t k = 1; k < parts.size(); ++k) {
        const auto& part = parts[k];
        const auto layout = layout_of(part);
        if (!layout || !ends_with_eoi(part))
            return std::nullopt;
        const unsigned intervals_before = k * plan.intervals_per_strip;
        out.push_back(0xFF);
        out.push_back(std::uint8_t(marker_rst0 | ((intervals_before - 1) & 7)));
        const std::size_t at = out.size();
        out.insert(out.end(), part.begin() + std::ptrdiff_t(layout->scan_begin), part.end() - 2);
        shift_restart_numbers(out.data() + at, out.size() - at, intervals_before);
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

}  // namespace

std::uint32_t StripPlan::rows(std::uint32_t strip) const {
    return std::min(strip_rows, height - first_row(strip));
}

StripPlan plan_strips(std::uint32_t width, std::uint32_t height, unsigned threads,
                      std::uint32_t max_interval) {
    const StripPlan single{width, height, height, 1, 0, 1};
    if (width == 0 || height == 0)
        return single;
    max_interval = std::min<std::uint32_t>(max_interval, 65535);  // a 16-bit field
    const std::uint32_t mcu_rows = ceil_div(height, 8), mcus_per_row = ceil_div(width, 8);
    threads = image_threads(threads);
    const std::uint32_t wanted =
        std::clamp<std::uint32_t>(mcu_rows / min_strip_mcu_rows, 1, threads);
    if (wanted < 2 || mcus_per_row > max_interval)
        return single;
    const std::uint32_t per_strip = ceil_div(mcu_rows, wanted);
    const std::uint32_t interval_rows = std::min(per_strip, max_interval / mcus_per_row);
    const std::uint32_t strip_mcu_rows = ceil_div(per_strip, interval_rows) * interval_rows;
    StripPlan plan{width,
                   height,
                   strip_mcu_rows * 8,
                   ceil_div(mcu_rows, strip_mcu_rows),
                   std::uint16_t(interval_rows * mcus_per_row),
                   strip_mcu_rows / interval_rows};
    return plan.strips < 2 ? single : plan;
}

Result<std::vector<std::uint8_t>> encode_strips(const StripPlan& plan, std::uint8_t quality,
                                                const StripSource& source) {
    std::vector<std::vector<std::uint8_t>> parts(plan.strips);
    std::vector<char> done(plan.strips, 0);  // not vector<bool>: written from several threads
    auto encode = [&](std::uint32_t k) {
        try {
            JpegWriter writer(plan.width, plan.rows(k), quality, plan.restart_interval);
            source(plan.first_row(k), plan.rows(k), writer);
            done[k] = writer.finish(parts[k]);
        } catch (const std::exception&) {
            done[k] = false;  // out of memory in the source: the whole image fails
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::uint32_t k = 1; k < plan.strips; ++k) {
            try {
                helpers.emplace_back(encode, k);
            } catch (const std::system_error&) {
                encode(k);  // no thread to be had: encode that strip here
            }
        }
        encode(0);
    }
    if (std::ranges::count(done, 0) > 0)
        return fail("JPEG encode failed");
    if (plan.strips == 1)
        return std::move(parts[0]);
    auto joined = join(parts, plan);
    if (!joined)
        return fail("JPEG encode failed");
    return std::move(*joined);
}

Result<std::vector<std::uint8_t>> encode_image(std::span<const std::uint8_t> rgba,
                                               std::uint32_t width, std::uint32_t height,
                                               std::uint8_t quality, unsigned threads,
                                               const StripSource& source) {
    if (width == 0 || height == 0 || width > 65535 || height > 65535 ||
        rgba.size() < std::size_t(width) * height * 4)
        return fail("JPEG encode failed");
    return encode_strips(plan_strips(width, height, threads), clamp_jpeg_quality(quality), source);
}

}  // namespace quorvin::screenshot
