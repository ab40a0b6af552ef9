// Helper program of the decode check (codec_decode_check.py): "encode" codes desktop-like frames
// in every input format through the system's codec interface and writes the Annex-B streams;
// "verify" compares a stream that ffmpeg decoded on the host with the frames it came from.
#include <windows.h>
#include <vfw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec_settings.h"
#include "codec_session.h"
#include "desktop_scene.h"
#include "video/codec_registration.h"

namespace {

constexpr int kFrames = 45; // three seconds at 15 frames per second
// Two rounds of the blink scene's five places after the first frame.
constexpr int kBlinkFrames = 11;
// Key frames once a second as the recorder asks, and one out of step.
bool KeyRequested(int n) {
    return n % 15 == 0 || n == 22;
}

struct Case {
    int width, height, bits;
    bool bottomUp;
    bool blink = false;
    std::string Name() const {
        return std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(bits) +
               (bottomUp ? "-bottomup" : "-topdown") + (blink ? "-blink" : "");
    }
};

// The blink scene: the first desktop frame standing still, and a small white square that jumps
// every frame between places at the picture's edges (the narrow right column of blocks, the
// bottom row, a corner) and in the open. Between two frames exactly two places change: where the
// square leaves (its block must show the desktop again) and where it lands.
void RenderBlink(desktop_scene::Canvas& c, int frame) {
    desktop_scene::Render(c, 0);
    const int w = c.width(), h = c.height();
    const desktop_scene::Rect places[] = {
        {0, 0, 4, 4}, {w - 4, 40, 4, 4}, {w / 2, h - 4, 4, 4}, {w - 4, h - 4, 4, 4}, {w / 3, h / 2, 4, 4}};
    c.Fill(places[frame % 5], desktop_scene::Colour{255, 255, 255});
}

void RenderCase(desktop_scene::Canvas& c, int frame, bool blink) {
    if (blink) {
        RenderBlink(c, frame);
    } else {
        desktop_scene::Render(c, frame);
    }
}

int Encode(const std::string& dir) {
    InstallCodecDriver();
    CodecState state;
    if (ReadCodecState(mmioFOURCC('X', '2', '6', '4'), &state) != CodecStateResult::ok) {
        std::fprintf(stderr, "cannot read the codec state\n");
        return 1;
    }
    const std::vector<uint8_t> block(state.block.get(), state.block.get() + state.size);
    // The blink case codes at a fixed fine quantiser, so that a block left as it was shows as an
    // error far above the coding's own.
    CodecSettings fine;
    if (!ReadStateBlock(block.data(), block.size(), &fine)) {
        std::fprintf(stderr, "the codec state is not ours\n");
        return 1;
    }
    fine.rateControl = RateControl::constantQp;
    fine.qp = 12;
    std::vector<uint8_t> fineBlock(kStateBlockBytes);
    WriteStateBlock(fine, fineBlock.data());
    std::vector<Case> cases;
    for (int size = 0; size < 2; ++size) {
        for (int bits : {32, 24}) {
            for (bool bottomUp : {true, false}) {
                cases.push_back(Case{size == 0 ? 1366 : 590, size == 0 ? 768 : 390, bits, bottomUp});
            }
        }
    }
    // Large enough to be converted in bands, where still blocks are marked, and with a narrow
    // last column and a short last row of blocks.
    cases.push_back(Case{2566, 1446, 32, true, true});
    FILE* list = std::fopen((dir + "\\cases.txt").c_str(), "w");
    {
        {
            for (const Case& c : cases) {
                desktop_scene::Canvas canvas(c.width, c.height);
                CodecSession session;
                if (!session.Start(FrameHeader(c.width, c.height, c.bits, c.bottomUp), c.blink ? &fineBlock : &block)) {
                    std::fprintf(stderr, "%s: the compressor did not start\n", c.Name().c_str());
                    return 1;
                }
                FILE* stream = std::fopen((dir + "\\" + c.Name() + ".h264").c_str(), "wb");
                FILE* frames = std::fopen((dir + "\\" + c.Name() + ".frames").c_str(), "w");
                std::vector<uint8_t> packed;
                long offset = 0;
                const int frameCount = c.blink ? kBlinkFrames : kFrames;
                for (int n = 0; n < frameCount; ++n) {
                    RenderCase(canvas, n, c.blink);
                    desktop_scene::Pack(canvas, c.bits, c.bottomUp, &packed);
                    bool wrotePast = false;
                    const CodecOutput out = session.Compress(packed.data(), n, KeyRequested(n), &wrotePast);
                    if (out.result != ICERR_OK || out.bytes.empty() || wrotePast) {
                        std::fprintf(stderr, "%s: frame %d failed (%ld)\n", c.Name().c_str(), n, long(out.result));
                        return 1;
                    }
                    std::fwrite(out.bytes.data(), 1, out.bytes.size(), stream);
                    std::fprintf(frames, "%d %ld %zu %d %d\n", n, offset, out.bytes.size(),
                                 out.flags == AVIIF_KEYFRAME ? 1 : 0, KeyRequested(n) ? 1 : 0);
                    offset += long(out.bytes.size());
                }
                std::fclose(frames);
                std::fclose(stream);
                std::fprintf(list, "%s %d %d %d %d %d %s\n", c.Name().c_str(), c.width, c.height, c.bits,
                             c.bottomUp ? 1 : 0, frameCount, c.blink ? "blink" : "desktop");
            }
        }
    }
    std::fclose(list);
    RemoveCodecDriver();
    return 0;
}

struct Matrix {
    double kr, kb;
    bool full;
};

// Decoded I420 back to RGB as a player does: the signalled matrix and range, each chroma sample
// over its 2x2 block.
void ToRgb(const Matrix& m, int yv, int uv, int vv, double rgb[3]) {
    const double ys = m.full ? 1.0 : 255.0 / 219.0, cs = m.full ? 1.0 : 255.0 / 224.0;
    const double y = (yv - (m.full ? 0 : 16)) * ys, cb = (uv - 128) * cs, cr = (vv - 128) * cs;
    const double kg = 1 - m.kr - m.kb;
    rgb[0] = y + 2 * (1 - m.kr) * cr;
    rgb[2] = y + 2 * (1 - m.kb) * cb;
    rgb[1] = (y - m.kr * rgb[0] - m.kb * rgb[2]) / kg;
    for (int i = 0; i < 3; ++i) {
        rgb[i] = std::round(std::fmin(255.0, std::fmax(0.0, rgb[i])));
    }
}

double Psnr(double squaredError, double samples) {
    return squaredError == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * samples / squaredError);
}

int Verify(const std::string& yuvPath, int width, int height, int frames, const Matrix& m, bool blink) {
    FILE* in = std::fopen(yuvPath.c_str(), "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", yuvPath.c_str());
        return 1;
    }
    const size_t lumaBytes = size_t(width) * height, chromaBytes = lumaBytes / 4;
    std::vector<uint8_t> yuv(lumaBytes + 2 * chromaBytes);
    desktop_scene::Canvas canvas(width, height);
    double minRgb = 1e9, sumRgb = 0, minY = 1e9, sumY = 0, worstPatch = 0;
    int worstPatchIndex = -1, worstFrame = -1;
    // The largest mean luma error of one 16x16 block in any frame: a block the coder left as it
    // was in the frame before shows there.
    const int across = (width + 15) / 16, down = (height + 15) / 16;
    double worstBlock = 0;
    int worstBlockFrame = -1;
    std::vector<double> blockError(size_t(across) * down);
    for (int n = 0; n < frames; ++n) {
        if (std::fread(yuv.data(), 1, yuv.size(), in) != yuv.size()) {
            std::fprintf(stderr, "decoded stream ends at frame %d\n", n);
            return 1;
        }
        RenderCase(canvas, n, blink);
        std::fill(blockError.begin(), blockError.end(), 0.0);
        const uint8_t* ys = yuv.data();
        const uint8_t* us = ys + lumaBytes;
        const uint8_t* vs = us + chromaBytes;
        double errRgb = 0, errY = 0;
        std::vector<double> decoded(lumaBytes * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = size_t(y) * width + x;
                const size_t c = size_t(y / 2) * (width / 2) + x / 2;
                double rgb[3];
                ToRgb(m, ys[i], us[c], vs[c], rgb);
                const uint8_t* s = canvas.data() + i * 4; // B G R x
                const double src[3] = {double(s[2]), double(s[1]), double(s[0])};
                for (int k = 0; k < 3; ++k) {
                    errRgb += (rgb[k] - src[k]) * (rgb[k] - src[k]);
                    decoded[i * 3 + k] = rgb[k];
                }
                const double yRef =
                    (m.full ? 0 : 16) +
                    (m.full ? 1.0 : 219.0 / 255.0) * (m.kr * src[0] + (1 - m.kr - m.kb) * src[1] + m.kb * src[2]);
                errY += (ys[i] - yRef) * (ys[i] - yRef);
                blockError[size_t(y / 16) * across + x / 16] += std::fabs(ys[i] - yRef);
            }
        }
        for (int b = 0; b < across * down; ++b) {
            const int bw = std::min(16, width - b % across * 16), bh = std::min(16, height - b / across * 16);
            const double e = blockError[size_t(b)] / (bw * bh);
            if (e > worstBlock) {
                worstBlock = e;
                worstBlockFrame = n;
            }
        }
        const double pRgb = Psnr(errRgb, double(lumaBytes) * 3), pY = Psnr(errY, double(lumaBytes));
        minRgb = std::fmin(minRgb, pRgb);
        if (pY < minY) {
            minY = pY;
            worstFrame = n;
        }
        sumRgb += pRgb;
        sumY += pY;
        for (int p = 0; p < desktop_scene::kPatchCount; ++p) {
            if (!desktop_scene::PatchFits(p, width, height)) {
                continue;
            }
            const desktop_scene::Rect r = desktop_scene::PatchRect(p);
            double mean[3] = {0, 0, 0};
            int count = 0;
            for (int y = r.top + 4; y < r.top + r.height - 4; ++y) {
                for (int x = r.left + 4; x < r.left + r.width - 4; ++x, ++count) {
                    for (int k = 0; k < 3; ++k) {
                        mean[k] += decoded[(size_t(y) * width + x) * 3 + k];
                    }
                }
            }
            const desktop_scene::Colour c = desktop_scene::kPatches[p];
            const double want[3] = {double(c.r), double(c.g), double(c.b)};
            for (int k = 0; k < 3; ++k) {
                const double e = std::fabs(mean[k] / count - want[k]);
                if (e > worstPatch) {
                    worstPatch = e;
                    worstPatchIndex = p;
                }
            }
        }
    }
    std::fclose(in);
    std::printf("psnr_rgb_min=%.2f\npsnr_rgb_mean=%.2f\npsnr_y_min=%.2f\npsnr_y_mean=%.2f\n", minRgb, sumRgb / frames,
                minY, sumY / frames);
    std::printf("patch_error_max=%.2f\npatch_worst=%d\nworst_frame=%d\n", worstPatch, worstPatchIndex, worstFrame);
    std::printf("block_error_max=%.2f\nblock_worst_frame=%d\n", worstBlock, worstBlockFrame);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "encode") == 0) {
        return Encode(argv[2]);
    }
    if ((argc == 8 || argc == 9) && std::strcmp(argv[1], "verify") == 0) {
        // verify FILE.yuv WIDTH HEIGHT FRAMES MATRIX RANGE, as ffprobe names them
        const std::string matrix = argv[6], range = argv[7];
        const Matrix m{matrix == "bt709" ? 0.2126 : 0.299, matrix == "bt709" ? 0.0722 : 0.114, range == "pc"};
        return Verify(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), m,
                      argc == 9 && std::strcmp(argv[8], "blink") == 0);
    }
    std::fprintf(stderr, "usage: codec_stream_tool encode DIR | verify FILE.yuv W H FRAMES MATRIX RANGE [blink]\n");
    return 2;
}
