#include "screenshot/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <system_error>
#include <thread>

namespace quorvin::screenshot {
namespace {

// The filters work on blocks of this many floats (16 pixels): eight vectors of eight lanes,
// enough independent sums to keep both FMA pipes busy.
constexpr std::size_t block = 64;
// Output rows produced per band. The vertical pass walks one block-wide column of the band at
// a time, so its rows (band + 76) stay in the first-level cache.
constexpr std::size_t band_rows = 32;
constexpr std::size_t ring_rows = band_rows + blur_taps - 1;
constexpr std::size_t ring_skew = 1024;  // floats: 64 cache lines

using v8 = float __attribute__((vector_size(32)));

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QUORVIN_BLUR_CLONES \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define QUORVIN_BLUR_CLONES
#endif

inline v8 load(const float* p) {
    v8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, v8 v) {
    std::memcpy(p, &v, sizeof v);
}

// sums[0..64) = sum_k w[k] * tap(k)[0..64): eight independent vector sums. Inlined into each
// filter so that it is compiled for the filter's instruction set.
template <class Tap>
[[gnu::always_inline]] inline void weighted_block(Tap tap, const float* w, float* sums) {
    v8 a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{};
    for (int k = 0; k < blur_taps; ++k) {
        const float* s = tap(k);
        const float wk = w[k];
        a0 += wk * load(s);
        a1 += wk * load(s + 8);
        a2 += wk * load(s + 16);
        a3 += wk * load(s + 24);
        a4 += wk * load(s + 32);
        a5 += wk * load(s + 40);
        a6 += wk * load(s + 48);
        a7 += wk * load(s + 56);
    }
    store(sums, a0), store(sums + 8, a1), store(sums + 16, a2), store(sums + 24, a3);
    store(sums + 32, a4), store(sums + 40, a5), store(sums + 48, a6), store(sums + 56, a7);
}

// out[j] = sum_k w[k] * src[j + 4k] for j < n (n a multiple of the block): one row, where
// consecutive taps are one RGBA pixel apart.
QUORVIN_BLUR_CLONES
void filter_row(const float* src, std::size_t n, const float* w, float* out) {
    for (std::size_t j = 0; j < n; j += block)
        weighted_block([&](int k) { return src + j + 4 * k; }, w, out + j);
}

// Vertical pass of one band: output row b is sum_k w[k] * rows[b + k], rounded to bytes.
// Walks the band one block-wide column at a time.
QUORVIN_BLUR_CLONES
void filter_columns(const float* const* rows, std::size_t count, std::size_t n,
                    std::size_t out_stride, const float* w, std::uint8_t* out) {
    for (std::size_t j = 0; j < n; j += block) {
        const std::size_t width = std::min(block, n - j);
        for (std::size_t b = 0; b < count; ++b) {
            float sums[block];
            weighted_block([&](int k) { return rows[b + k] + j; }, w, sums);
            std::uint8_t* o = out + b * out_stride + j;
            for (std::size_t i = 0; i < width; ++i)
                o[i] = std::uint8_t(std::clamp(sums[i], 0.0f, 255.0f) + 0.5f);
        }
    }
}

struct Job {
    const std::uint8_t* in;
    std::size_t width, height;
    const float* w;
    std::uint8_t* out;
};

// Blurs output rows [first, last): rows are blurred horizontally into a ring as the bands
// come to need them, so each source row is filtered once per job.
void blur_rows(const Job& job, std::size_t first, std::size_t last) {
    const std::size_t n = job.width * 4;
    // Ring rows a multiple of 1 KiB apart would all fall into the same few cache sets; one
    // block of skew per row spreads the rows of a column over the whole cache.
    std::size_t stride = (n + block - 1) / block * block;
    stride += (ring_skew + block - stride % ring_skew) % ring_skew;
    std::vector<float> ring(ring_rows * stride);
    // Edge pixels repeated 38 times on both sides, then slack for the last block's overreach.
    std::vector<float> padded(stride + 4 * (blur_taps - 1), 0.0f);
    const float* row_ptrs[ring_rows];
    const auto height = std::ptrdiff_t(job.height);
    auto clamp_row = [&](std::ptrdiff_t y) { return std::clamp<std::ptrdiff_t>(y, 0, height - 1); };
    auto slot = [&](std::ptrdiff_t y) { return ring.data() + std::size_t(y) % ring_rows * stride; };

    std::ptrdiff_t next = clamp_row(std::ptrdiff_t(first) - blur_radius);
    for (std::size_t y = first; y < last; y += band_rows) {
        const std::size_t count = std::min(band_rows, last - y);
        const std::ptrdiff_t needed = clamp_row(std::ptrdiff_t(y + count - 1) + blur_radius);
        for (; next <= needed; ++next) {
            const std::uint8_t* src = job.in + std::size_t(next) * n;
            float* p = padded.data();
            for (int i = 0; i < blur_radius; ++i, p += 4)
                std::copy(src, src + 4, p);
            for (std::size_t i = 0; i < n; ++i)
                p[i] = src[i];
            p += n;
            for (int i = 0; i < blur_radius; ++i, p += 4)
                std::copy(src + n - 4, src + n, p);
            filter_row(padded.data(), stride, job.w, slot(next));
        }
        for (std::size_t i = 0; i < count + blur_taps - 1; ++i)
            row_ptrs[i] = slot(clamp_row(std::ptrdiff_t(y + i) - blur_radius));
        filter_columns(row_ptrs, count, n, n, job.w, job.out + y * n);
    }
}

}  // namespace

const std::array<double, blur_taps>& blur_kernel() {
    static const std::array<double, blur_taps> kernel = [] {
        std::array<double, blur_taps> k{};
        double sum = 0;
        for (int i = 0; i < blur_taps; ++i) {
            const double d = (i - blur_radius) / blur_sigma;
            k[i] = std::exp(-0.5 * d * d) / (blur_sigma * std::sqrt(2 * std::numbers::pi));
            sum += k[i];
        }
        for (double& v : k)
            v /= sum;
        return k;
    }();
    return kernel;
}

std::vector<std::uint8_t> gaussian_blur_rgba(std::span<const std::uint8_t> rgba,
                                             std::uint32_t width, std::uint32_t height,
                                             unsigned threads) {
    const std::size_t size = std::size_t(width) * height * 4;
    std::vector<std::uint8_t> out(size);
    if (size == 0)
        return out;
    float w[blur_taps];
    std::ranges::transform(blur_kernel(), w, [](double v) { return float(v); });
    const Job job{rgba.data(), width, height, w, out.data()};

    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    // A thread re-filters the 38 rows above its share; below a few bands that costs more
    // than it brings.
    threads = unsigned(std::clamp<std::size_t>(height / (4 * band_rows), 1, threads));
    const std::size_t share = (height + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        const std::size_t first = t * share, last = std::min<std::size_t>(height, first + share);
        if (first >= last)
            continue;
        try {
            helpers.emplace_back([&job, first, last] { blur_rows(job, first, last); });
        } catch (const std::system_error&) {
            blur_rows(job, first, last);  // no thread to be had: do its share here
        }
    }
    blur_rows(job, 0, std::min<std::size_t>(height, share));
    for (auto& helper : helpers)
        helper.join();
    return out;
}

}  // namespace quorvin::screenshot
