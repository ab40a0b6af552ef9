// Benchmark program of the x264vfw driver, run under Wine by codec_bench.py: times the BGR(A) to
// I420 conversion and the compress calls per preset and thread count on desktop-like frames, and
// writes the coded streams and the encoder's I420 input for the comparison with the x264 program.
#include <windows.h>
#include <vfw.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/bgr_to_i420.h"
#include "codec/codec_settings.h"
#include "codec_session.h"
#include "desktop_scene.h"
#include "video/codec_registration.h"

namespace {

constexpr int kKeyInterval = 15; // the recorder's one key frame per second at 15 frames per second
constexpr int kRuns = 3;

double Now() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return double(t.QuadPart) * 1000.0 / double(f.QuadPart);
}

struct Frames {
    int width, height, count;
    std::vector<std::vector<uint8_t>> bgra; // 32-bit bottom-up, as the recorder grabs them
};

// Conversion of every frame, 32 and 24 bits; returns the mean ms per frame of the 32-bit pass.
void TimeConversion(const Frames& f, const std::string& yuvPath) {
    const int w = f.width, h = f.height;
    std::vector<uint8_t> y(size_t(w) * h), u(y.size() / 4), v(y.size() / 4);
    const I420Planes planes{y.data(), u.data(), v.data(), w, w / 2, w / 2};
    const ColourFactors factors = MakeColourFactors(ColourMatrix::bt709, false);
    FILE* out = std::fopen(yuvPath.c_str(), "wb");
    double best32 = 1e9, sum32 = 0, best24 = 1e9, sum24 = 0, bestPlain = 1e9, bestSse2 = 1e9, bestWarm = 1e9;
    std::vector<uint8_t> packed24;
    desktop_scene::Canvas canvas(w, h);
    for (int n = 0; n < f.count; ++n) {
        const BgrFrame src{f.bgra[size_t(n)].data(), w * 4, 4, true, w, h};
        double t = Now();
        ConvertBgrToI420(src, planes, factors);
        t = Now() - t;
        best32 = std::min(best32, t);
        sum32 += t;
        std::fwrite(y.data(), 1, y.size(), out);
        std::fwrite(u.data(), 1, u.size(), out);
        std::fwrite(v.data(), 1, v.size(), out);
        if (n < 10) {
            t = Now();
            ConvertBgrToI420(src, planes, factors, ConversionPath::plain);
            bestPlain = std::min(bestPlain, Now() - t);
            t = Now();
            ConvertBgrToI420(src, planes, factors, ConversionPath::sse2);
            bestSse2 = std::min(bestSse2, Now() - t);
            t = Now();
            ConvertBgrToI420(src, planes, factors);
            bestWarm = std::min(bestWarm, Now() - t);
            desktop_scene::Render(canvas, n);
            const int rowBytes = desktop_scene::Pack(canvas, 24, true, &packed24);
            const BgrFrame src24{packed24.data(), rowBytes, 3, true, w, h};
            t = Now();
            ConvertBgrToI420(src24, planes, factors);
            t = Now() - t;
            best24 = std::min(best24, t);
            sum24 += t;
        }
    }
    std::fclose(out);
    std::printf("convert %dx%d 32bit_mean_ms=%.3f 32bit_best_ms=%.3f 24bit_mean_ms=%.3f 24bit_best_ms=%.3f "
                "plain_best_ms=%.3f sse2_best_ms=%.3f warm_best_ms=%.3f avx2=%d\n",
                w, h, sum32 / f.count, best32, sum24 / std::min(f.count, 10), best24, bestPlain, bestSse2, bestWarm,
                ConversionPathAvailable(ConversionPath::avx2) ? 1 : 0);
}

void TimeCompression(const Frames& f, int preset, int threads, int crfTenths, const std::string& streamPath) {
    CodecSettings s = DefaultCodecSettings();
    s.preset = uint8_t(preset);
    s.threads = uint8_t(threads);
    s.crfTenths = uint16_t(crfTenths);
    s.logLevel = 0;
    std::vector<uint8_t> state(kStateBlockBytes);
    WriteStateBlock(s, state.data());
    CodecSession session;
    if (!session.Start(FrameHeader(f.width, f.height, 32, true), &state)) {
        std::printf("compress preset=%d threads=%d failed_to_start\n", preset, threads);
        return;
    }
    // One untimed frame first: the encoder's threads and tables come up on the first call.
    session.Compress(f.bgra[0].data(), 0, true);
    // The best of kRuns runs: the machine is shared, and a slow run says nothing of the code.
    double bestMean = 1e9, bestMedian = 0, bestMax = 0;
    size_t bytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        session.Start(FrameHeader(f.width, f.height, 32, true), &state);
        FILE* out = run == 0 ? std::fopen(streamPath.c_str(), "wb") : nullptr;
        std::vector<double> times;
        for (int n = 0; n < f.count; ++n) {
            const double t = Now();
            const CodecOutput o = session.Compress(f.bgra[size_t(n)].data(), n, n % kKeyInterval == 0);
            times.push_back(Now() - t);
            if (out != nullptr) {
                std::fwrite(o.bytes.data(), 1, o.bytes.size(), out);
                bytes += o.bytes.size();
            }
        }
        if (out != nullptr) {
            std::fclose(out);
        }
        double sum = 0;
        for (double t : times) {
            sum += t;
        }
        std::sort(times.begin(), times.end());
        if (sum / f.count < bestMean) {
            bestMean = sum / f.count;
            bestMedian = times[times.size() / 2];
            bestMax = times.back();
        }
    }
    std::printf("compress %dx%d preset=%d threads=%d mean_ms=%.3f median_ms=%.3f max_ms=%.3f bytes=%zu\n", f.width,
                f.height, preset, threads, bestMean, bestMedian, bestMax, bytes);
}

} // namespace

int main(int argc, char** argv) {
    // codec_bench DIR WIDTH HEIGHT FRAMES CRF_TENTHS PRESET:THREADS...
    if (argc < 7) {
        std::fprintf(stderr, "usage: codec_bench DIR WIDTH HEIGHT FRAMES CRF_TENTHS PRESET:THREADS...\n");
        return 2;
    }
    const std::string dir = argv[1];
    Frames f{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), {}};
    const int crf = std::atoi(argv[5]);
    desktop_scene::Canvas canvas(f.width, f.height);
    for (int n = 0; n < f.count; ++n) {
        desktop_scene::Render(canvas, n);
        f.bgra.emplace_back();
        desktop_scene::Pack(canvas, 32, true, &f.bgra.back());
    }
    const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
    TimeConversion(f, dir + "\\src-" + size + ".yuv");
    InstallCodecDriver();
    for (int i = 6; i < argc; ++i) {
        int preset = 0, threads = 0;
        if (std::sscanf(argv[i], "%d:%d", &preset, &threads) != 2) {
            continue;
        }
        TimeCompression(f, preset, threads, crf,
                        dir + "\\vfw-" + size + "-" + std::to_string(preset) + "-" + std::to_string(threads) + ".h264");
        std::fflush(stdout);
    }
    RemoveCodecDriver();
    return 0;
}
