#include "screenshot/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>

#include "screenshot/image_threads.hpp"

namespace quorvin::screenshot {
namespace {

// The filters work on blocks of eight vectors: enough independent sums to keep both FMA pipes
// busy. Rows are laid out in whole blocks of the widest vector.
constexpr std::size_t block = 128;  // floats: 32 pixels
// Output rows produced per band. The vertical pass walks one block-wide column of the band at
// a time, so its rows (band + 76) stay close in cache.
constexpr std::size_t band_rows = 32;
constexpr std::size_t ring_rows = band_rows + blur_taps - 1;
constexpr std::size_t ring_skew = 1024;  // floats: 64 cache lines

using v8 = float __attribute__((vector_size(32)));
using v16 = float __attribute__((vector_size(64)));

template <class V>
constexpr std::size_t lanes = sizeof(V) / sizeof(float);

template <class V>
inline V load(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
inline void store(float* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// sums[0..8 lanes) = sum_k w[k] * tap(k)[0..8 lanes): eight independent vector sums. Inlined
// into each filter so that it is compiled for the filter's instruction set.
template <class V, class Tap>
[[gnu::always_inline]] inline void weighted_block(Tap tap, const float* w, float* sums) {
    constexpr std::size_t l = lanes<V>;
    V a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{};
    for (int k = 0; k < blur_taps; ++k) {
        const float* s = tap(k);
        const float wk = w[k];
        a0 += wk * load<V>(s);
        a1 += wk * load<V>(s + l);
        a2 += wk * load<V>(s + 2 * l);
        a3 += wk * load<V>(s + 3 * l);
        a4 += wk * load<V>(s + 4 * l);
        a5 += wk * load<V>(s + 5 * l);
        a6 += wk * load<V>(s + 6 * l);
        a7 += wk * load<V>(s + 7 * l);
    }
    store(sums, a0), store(sums + l, a1), store(sums + 2 * l, a2), store(sums + 3 * l, a3);
    store(sums + 4 * l, a4), store(sums + 5 * l, a5), store(sums + 6 * l, a6);
    store(sums + 7 * l, a7);
}

// out[j] = sum_k w[k] * src[j + 4k] for j < n (n a multiple of the block): one row, where
// consecutive taps are one RGBA pixel apart.
template <class V>
[[gnu::always_inline]] inline void filter_row(const float* src, std::size_t n, const float* w,
                                              float* out) {
    for (std::size_t j = 0; j < n; j += 8 * lanes<V>)
        weighted_block<V>([&](int k) { return src + j + 4 * k; }, w, out + j);
}

// Two neighbouring output rows of the vertical pass, four vectors wide: sums[0..4 lanes) =
// sum_k w[k] * rows[k][j..], sums[4 lanes..8 lanes) = sum_k w[k] * rows[k + 1][j..]. Each loaded
// vector serves both rows, half the loads of two single rows, and the column (4 lanes wide,
// band + 76 rows) stays in the first-level cache.
template <class V>
[[gnu::always_inline]] inline void weighted_pair(const float* const* rows, std::size_t j,
                                                 const float* w, float* sums) {
    constexpr std::size_t l = lanes<V>;
    V a0{}, a1{}, a2{}, a3{}, c0{}, c1{}, c2{}, c3{};
    auto fma = [&](const float* s, float wa, float wc) {
        const V x0 = load<V>(s), x1 = load<V>(s + l), x2 = load<V>(s + 2 * l),
                x3 = load<V>(s + 3 * l);
        a0 += wa * x0, a1 += wa * x1, a2 += wa * x2, a3 += wa * x3;
        c0 += wc * x0, c1 += wc * x1, c2 += wc * x2, c3 += wc * x3;
    };
    fma(rows[0] + j, w[0], 0.0f);
    for (int k = 1; k < blur_taps; ++k)
        fma(rows[k] + j, w[k], w[k - 1]);
    fma(rows[blur_taps] + j, 0.0f, w[blur_taps - 1]);
    store(sums, a0), store(sums + l, a1), store(sums + 2 * l, a2), store(sums + 3 * l, a3);
    store(sums + 4 * l, c0), store(sums + 5 * l, c1), store(sums + 6 * l, c2);
    store(sums + 7 * l, c3);
}

// Vertical pass of one band: output row b is sum_k w[k] * rows[b + k], rounded to bytes.
// Walks the band one column at a time, two rows per step; `rows` holds count + 77 rows (the
// last one only read, for the unused second row of an odd count).
template <class V>
[[gnu::always_inline]] inline void filter_columns(const float* const* rows, std::size_t count,
                                                  std::size_t n, std::size_t out_stride,
                                                  const float* w, std::uint8_t* out) {
    constexpr std::size_t step = 4 * lanes<V>;
    for (std::size_t j = 0; j < n; j += step) {
        const std::size_t width = std::min(step, n - j);
        for (std::size_t b = 0; b < count; b += 2) {
            float sums[2 * step];
            weighted_pair<V>(rows + b, j, w, sums);
            for (std::size_t r = 0; r < 2 && b + r < count; ++r) {
                std::uint8_t* o = out + (b + r) * out_stride + j;
                const float* sum = sums + r * step;
                for (std::size_t i = 0; i < width; ++i)
                    o[i] = std::uint8_t(std::clamp(sum[i], 0.0f, 255.0f) + 0.5f);
            }
        }
    }
}

// The filters for one instruction set, chosen once for the machine.
struct Filters {
    void (*row)(const float* src, std::size_t n, const float* w, float* out);
    void (*columns)(const float* const* rows, std::size_t count, std::size_t n,
                    std::size_t out_stride, const float* w, std::uint8_t* out);
};

#define QUORVIN_BLUR_FILTERS(name, attributes, V)                                               \
    attributes void name##_row(const float* src, std::size_t n, const float* w, float* out) {   \
        filter_row<V>(src, n, w, out);                                                          \
    }                                                                                           \
    attributes void name##_columns(const float* const* rows, std::size_t count, std::size_t n,  \
                                   std::size_t out_stride, const float* w, std::uint8_t* out) { \
        filter_columns<V>(rows, count, n, out_stride, w, out);                                  \
    }

QUORVIN_BLUR_FILTERS(plain, , v8)

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// 16-lane vectors where the machine has them: twice the multiply-adds per instruction.
// The features named here are exactly the ones checked below (GCC and clang know these names).
QUORVIN_BLUR_FILTERS(v4, [[gnu::target("avx512f,avx2,fma")]], v16)
QUORVIN_BLUR_FILTERS(v3, [[gnu::target("avx2,fma")]], v8)

const Filters& filters() {
    static const Filters chosen = [] {
        __builtin_cpu_init();
        const bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        if (v3 && __builtin_cpu_supports("avx512f"))
            return Filters{v4_row, v4_columns};
        if (v3)
            return Filters{v3_row, v3_columns};
        return Filters{plain_row, plain_columns};
    }();
    return chosen;
}
#else
const Filters& filters() {
    static const Filters chosen{plain_row, plain_columns};
    return chosen;
}
#endif

struct Job {
    const std::uint8_t* in;
    std::size_t width, height;
    const float* w;
};

// Where finished bands go: straight into the whole output image, or through a band buffer to a
// sink.
struct Target {
    std::uint8_t* image = nullptr;
    const BlurSink* sink = nullptr;
};

// Floats on 64-byte boundaries, zeroed: ring rows whose column blocks load whole cache lines.
class AlignedFloats {
  public:
    explicit AlignedFloats(std::size_t count) : data_(new (std::align_val_t(64)) float[count]()) {}
    float* data() const { return data_.get(); }

  private:
    struct Free {
        void operator()(float* p) const { ::operator delete[](p, std::align_val_t(64)); }
    };
    std::unique_ptr<float[], Free> data_;
};

// Blurs output rows [first, last): rows are blurred horizontally into a ring as the bands
// come to need them, so each source row is filtered once per job.
void blur_rows(const Job& job, std::size_t first, std::size_t last, const Target& target) {
    const Filters& f = filters();
    const std::size_t n = job.width * 4;
    // Ring rows a multiple of 1 KiB apart would all fall into the same few cache sets; one
    // block of skew per row spreads the rows of a column over the whole cache.
    const std::size_t row_floats = (n + block - 1) / block * block;
    std::size_t stride = row_floats;
    stride += (ring_skew + block - stride % ring_skew) % ring_skew;
    AlignedFloats ring(ring_rows * stride);
    // Edge pixels repeated 38 times on both sides, then slack for the last block's overreach.
    std::vector<float> padded(stride + 4 * (blur_taps - 1), 0.0f);
    std::vector<std::uint8_t> band(target.image ? 0 : band_rows * n);
    const float* row_ptrs[ring_rows + 1];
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
            f.row(padded.data(), row_floats, job.w, slot(next));
        }
        for (std::size_t i = 0; i < count + blur_taps; ++i)
            row_ptrs[i] = slot(clamp_row(std::ptrdiff_t(y + i) - blur_radius));
        std::uint8_t* out = target.image ? target.image + y * n : band.data();
        f.columns(row_ptrs, count, n, n, job.w, out);
        if (target.sink)
            (*target.sink)(std::uint32_t(y), std::uint32_t(count), out);
    }
}

std::array<float, blur_taps> float_kernel() {
    std::array<float, blur_taps> w;
    std::ranges::transform(blur_kernel(), w.begin(), [](double v) { return float(v); });
    return w;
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
    const auto w = float_kernel();
    const Job job{rgba.data(), width, height, w.data()};
    const Target target{out.data()};

    threads = image_threads(threads);
    // A thread re-filters the 38 rows above its share; below a few bands that costs more
    // than it brings.
    threads = unsigned(std::clamp<std::size_t>(height / (4 * band_rows), 1, threads));
    const std::size_t share = (height + threads - 1) / threads;
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        const std::size_t first = t * share, last = std::min<std::size_t>(height, first + share);
        if (first >= last)
            continue;
        try {
            helpers.emplace_back(
                [&job, &target, first, last] { blur_rows(job, first, last, target); });
        } catch (const std::system_error&) {
            blur_rows(job, first, last, target);  // no thread to be had: do its share here
        }
    }
    blur_rows(job, 0, std::min<std::size_t>(height, share), target);
    return out;
}

void gaussian_blur_rows(std::span<const std::uint8_t> rgba, std::uint32_t width,
                        std::uint32_t height, std::uint32_t first, std::uint32_t last,
                        const BlurSink& sink) {
    if (width == 0 || first >= std::min(last, height))
        return;
    const auto w = float_kernel();
    blur_rows({rgba.data(), width, height, w.data()}, first, std::min(last, height),
              {nullptr, &sink});
}

}  // namespace quorvin::screenshot
