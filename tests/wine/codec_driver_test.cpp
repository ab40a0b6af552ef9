// The x264vfw driver through the system's codec interface under Wine: registration through the
// forwarding entry, the state block, format checks, key frames, one output frame per input
// frame, independent instances, and the forwarding entry without a usable driver file.
#include <gtest/gtest.h>

#include <windows.h>
#include <vfw.h>

#include <cstdlib>
#include <string>

#include "codec/codec_settings.h"
#include "codec_session.h"
#include "desktop_scene.h"
#include "video/codec_registration.h"

namespace {

constexpr DWORD kX264 = mmioFOURCC('X', '2', '6', '4');

std::vector<uint8_t> StateOf(const CodecSettings& s) {
    std::vector<uint8_t> block(kStateBlockBytes);
    WriteStateBlock(s, block.data());
    return block;
}

std::vector<uint8_t> ReadState(HIC hic) {
    const LRESULT size = ICSendMessage(hic, ICM_GETSTATE, 0, 0);
    std::vector<uint8_t> block(size_t(size > 0 ? size : 0));
    if (!block.empty()) {
        EXPECT_EQ(ICSendMessage(hic, ICM_GETSTATE, reinterpret_cast<DWORD_PTR>(block.data()), block.size()), ICERR_OK);
    }
    return block;
}

// Frames of the desktop scene in one input format.
struct FrameSource {
    FrameSource(int width, int height, int bits, bool bottomUp)
        : header(FrameHeader(width, height, bits, bottomUp)), canvas(width, height), bits(bits), bottomUp(bottomUp) {}
    const std::vector<uint8_t>& Frame(int n) {
        desktop_scene::Render(canvas, n);
        desktop_scene::Pack(canvas, bits, bottomUp, &packed);
        return packed;
    }
    BITMAPINFOHEADER header;
    desktop_scene::Canvas canvas;
    int bits;
    bool bottomUp;
    std::vector<uint8_t> packed;
};

class CodecDriver : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(InstallCodecDriver()); }
    static void TearDownTestSuite() { RemoveCodecDriver(); }
};

} // namespace

TEST(CodecRegistration, InstallsOnceOpensAndRemoves) {
    ASSERT_TRUE(InstallCodecDriver());
    EXPECT_FALSE(InstallCodecDriver()) << "a second install without removal is refused";
    HIC hic = ICOpen(ICTYPE_VIDEO, kX264, ICMODE_COMPRESS);
    ASSERT_NE(hic, nullptr);
    ICINFO info{};
    ASSERT_EQ(ICGetInfo(hic, &info, sizeof info), LRESULT(sizeof info));
    EXPECT_EQ(info.fccType, ICTYPE_VIDEO);
    EXPECT_EQ(info.fccHandler, kX264);
    EXPECT_EQ(info.dwFlags & (VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC), DWORD(VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC));
    EXPECT_EQ(ICClose(hic), ICERR_OK);
    EXPECT_TRUE(RemoveCodecDriver());
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, kX264, ICMODE_COMPRESS), nullptr);
    CodecState state;
    EXPECT_EQ(ReadCodecState(kX264, &state), CodecStateResult::openFailed);
    EXPECT_EQ(state.block, nullptr);
}

TEST_F(CodecDriver, ReadCodecStateSetsTheRecordersTwoBytes) {
    CodecState state;
    ASSERT_EQ(ReadCodecState(kX264, &state), CodecStateResult::ok);
    ASSERT_EQ(state.size, LONG(kStateBlockBytes));
    EXPECT_EQ(state.block[604], 0);
    EXPECT_EQ(state.block[28], 1);
    CodecSettings read;
    ASSERT_TRUE(ReadStateBlock(state.block.get(), size_t(state.size), &read));
    EXPECT_EQ(read.logLevel, 0);
    EXPECT_TRUE(read.zeroLatency);
    EXPECT_EQ(ReadCodecState(mmioFOURCC('N', 'O', 'N', 'E'), &state), CodecStateResult::openFailed);
}

// A stand-in driver whose state block has a chosen size, for what ReadCodecState does with
// drivers that are not ours.
namespace {

LRESULT g_fakeStateSize = 0;

LRESULT CALLBACK FakeStateDriver(DWORD_PTR id, HDRVR, UINT message, LPARAM p1, LPARAM p2) {
    switch (message) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
    case DRV_CLOSE:
        return 1;
    case DRV_OPEN:
        return 0x5151;
    case ICM_GETSTATE:
        if (id != 0x5151) {
            return ICERR_BADHANDLE;
        }
        if (p1 == 0) {
            return g_fakeStateSize;
        }
        std::memset(reinterpret_cast<void*>(p1), 0xEE, size_t(p2));
        return ICERR_OK;
    default:
        return ICERR_UNSUPPORTED;
    }
}

} // namespace

TEST(CodecRegistration, ReadCodecStateRefusesBlocksTooShortForItsTwoBytes) {
    const DWORD fake = mmioFOURCC('F', 'A', 'K', 'E');
    ASSERT_TRUE(ICInstall(ICTYPE_VIDEO, fake, reinterpret_cast<LPARAM>(&FakeStateDriver), nullptr, ICINSTALL_FUNCTION));
    for (LRESULT size : {LRESULT(0), LRESULT(29), LRESULT(604), LRESULT(ICERR_UNSUPPORTED), LRESULT(1) << 30}) {
        SCOPED_TRACE(size);
        g_fakeStateSize = size;
        CodecState state;
        EXPECT_EQ(ReadCodecState(fake, &state), CodecStateResult::badSize);
        EXPECT_EQ(state.block, nullptr);
        EXPECT_EQ(state.size, 0);
    }
    g_fakeStateSize = 605;
    CodecState state;
    ASSERT_EQ(ReadCodecState(fake, &state), CodecStateResult::ok);
    ASSERT_EQ(state.size, 605);
    for (LONG i = 0; i < state.size; ++i) {
        EXPECT_EQ(state.block[size_t(i)], i == 604 ? 0 : i == 28 ? 1 : 0xEE) << "byte " << i;
    }
    ICRemove(ICTYPE_VIDEO, fake, 0);
}

TEST_F(CodecDriver, StateRoundTripsAndForeignBlocksGiveDefaults) {
    HIC hic = ICOpen(ICTYPE_VIDEO, kX264, ICMODE_COMPRESS);
    ASSERT_NE(hic, nullptr);
    const std::vector<uint8_t> defaults = ReadState(hic);
    ASSERT_EQ(defaults, StateOf(DefaultCodecSettings()));
    EXPECT_EQ(ICSendMessage(hic, ICM_GETSTATE, reinterpret_cast<DWORD_PTR>(std::vector<uint8_t>(600).data()), 600),
              ICERR_BADSIZE);

    CodecSettings custom = DefaultCodecSettings();
    custom.preset = 4;
    custom.rateControl = RateControl::averageBitrate;
    custom.bitrateKbps = 1234;
    custom.keyIntMax = 7;
    custom.threads = 3;
    custom.fullRange = true;
    std::strcpy(custom.extraOptions, "deblock=-1,-1:aq-strength=0.8");
    const std::vector<uint8_t> block = StateOf(custom);
    EXPECT_EQ(ICSendMessage(hic, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(block.data()), block.size()),
              LRESULT(kStateBlockBytes));
    EXPECT_EQ(ReadState(hic), block);

    struct Case {
        const char* what;
        size_t size;
        size_t offset; // byte to spoil, or size for none
        uint8_t value;
    };
    const Case cases[] = {
        {"605 bytes", 605, 605, 0},           {"607 bytes", 607, 607, 0},
        {"609 bytes", 609, 609, 0},           {"empty", 0, 0, 0},
        {"wrong marker", 608, 0, 'Q'},        {"wrong version", 608, 4, 2},
        {"preset past placebo", 608, 12, 10}, {"unknown rate control", 608, 13, 3},
        {"log level 4", 608, 604, 4},         {"options not terminated", 608, 575, 'x'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> spoilt = block;
        spoilt.resize(std::max<size_t>(c.size, 1), 0);
        if (c.offset < c.size) {
            spoilt[c.offset] = c.value;
            if (c.offset == 575) {
                std::memset(spoilt.data() + 64, 'x', 512);
            }
        }
        // Set the custom block first, so that falling back to the defaults is visible.
        ICSendMessage(hic, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(block.data()), block.size());
        EXPECT_EQ(ICSendMessage(hic, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(spoilt.data()), c.size), 0);
        EXPECT_EQ(ReadState(hic), defaults);
    }
    EXPECT_EQ(ICSendMessage(hic, ICM_SETSTATE, 0, 0), 0);
    EXPECT_EQ(ReadState(hic), defaults);
    ICClose(hic);
}

TEST_F(CodecDriver, RefusesEveryOtherInputFormat) {
    HIC hic = ICOpen(ICTYPE_VIDEO, kX264, ICMODE_COMPRESS);
    ASSERT_NE(hic, nullptr);
    struct Case {
        const char* what;
        LONG width, height;
        WORD bits;
        DWORD compression;
        DWORD size;
    };
    const Case cases[] = {
        {"16 bits", 640, 480, 16, BI_RGB, 40},
        {"8 bits", 640, 480, 8, BI_RGB, 40},
        {"bit fields", 640, 480, 32, BI_BITFIELDS, 40},
        {"run length", 640, 480, 8, BI_RLE8, 40},
        {"YUY2", 640, 480, 16, mmioFOURCC('Y', 'U', 'Y', '2'), 40},
        {"H.264 in", 640, 480, 24, kX264, 40},
        {"odd width", 641, 480, 32, BI_RGB, 40},
        {"odd height", 640, 481, 32, BI_RGB, 40},
        {"odd top-down height", 640, -481, 24, BI_RGB, 40},
        {"zero width", 0, 480, 32, BI_RGB, 40},
        {"zero height", 640, 0, 32, BI_RGB, 40},
        {"negative width", -640, 480, 32, BI_RGB, 40},
        {"huge", 100000, 480, 32, BI_RGB, 40},
        {"most negative height", 640, LONG(0x80000000), 32, BI_RGB, 40},
        {"short header", 640, 480, 32, BI_RGB, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BITMAPINFOHEADER in{};
        in.biSize = c.size;
        in.biWidth = c.width;
        in.biHeight = c.height;
        in.biPlanes = 1;
        in.biBitCount = c.bits;
        in.biCompression = c.compression;
        BITMAPINFOHEADER out{};
        EXPECT_EQ(ICCompressQuery(hic, &in, nullptr), ICERR_BADFORMAT);
        EXPECT_EQ(ICCompressGetFormat(hic, &in, &out), ICERR_BADFORMAT);
        EXPECT_EQ(ICCompressGetSize(hic, &in, &out), 0);
        EXPECT_EQ(ICCompressBegin(hic, &in, &out), ICERR_BADFORMAT);
    }
    // An output that is not ours, or of another size, is refused too.
    BITMAPINFOHEADER in = FrameHeader(640, 480, 32, true);
    BITMAPINFOHEADER out{};
    ASSERT_EQ(ICCompressGetFormat(hic, &in, &out), ICERR_OK);
    out.biWidth = 320;
    EXPECT_EQ(ICCompressQuery(hic, &in, &out), ICERR_BADFORMAT);
    out.biWidth = 640;
    out.biCompression = mmioFOURCC('D', 'I', 'V', 'X');
    EXPECT_EQ(ICCompressBegin(hic, &in, &out), ICERR_BADFORMAT);
    ICClose(hic);
}

TEST_F(CodecDriver, TakesBothDepthsBothRowOrdersAndNamesTheOutput) {
    HIC hic = ICOpen(ICTYPE_VIDEO, kX264, ICMODE_COMPRESS);
    ASSERT_NE(hic, nullptr);
    for (int bits : {24, 32}) {
        for (LONG height : {390L, -390L, 768L, -768L}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, height " + std::to_string(height));
            BITMAPINFOHEADER in = FrameHeader(height == 390 || height == -390 ? 590 : 1366,
                                              height < 0 ? -height : height, bits, height > 0);
            BITMAPINFOHEADER out{};
            EXPECT_EQ(ICCompressQuery(hic, &in, nullptr), ICERR_OK);
            ASSERT_EQ(ICCompressGetFormatSize(hic, &in), LRESULT(sizeof out));
            ASSERT_EQ(ICCompressGetFormat(hic, &in, &out), ICERR_OK);
            EXPECT_EQ(out.biCompression, kX264);
            EXPECT_EQ(out.biWidth, in.biWidth);
            EXPECT_EQ(out.biHeight, height < 0 ? -height : height);
            EXPECT_EQ(ICCompressQuery(hic, &in, &out), ICERR_OK);
            const DWORD capacity = ICCompressGetSize(hic, &in, &out);
            EXPECT_EQ(out.biSizeImage, capacity);
            EXPECT_GE(capacity, DWORD(in.biWidth * (height < 0 ? -height : height) * 3 / 2));
        }
    }
    EXPECT_NE(ICQueryConfigure(hic), TRUE);
    EXPECT_NE(ICQueryAbout(hic), TRUE);
    ICClose(hic);
}

TEST_F(CodecDriver, OpensOnlyAsAVideoCompressor) {
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, kX264, ICMODE_DECOMPRESS), nullptr);
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, kX264, ICMODE_DRAW), nullptr);
    HIC query = ICOpen(ICTYPE_VIDEO, kX264, ICMODE_QUERY);
    EXPECT_NE(query, nullptr);
    if (query != nullptr) {
        ICClose(query);
    }
    // Straight through the forwarding entry: an open for another type or handler is refused.
    ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = mmioFOURCC('a', 'u', 'd', 'c');
    open.fccHandler = kX264;
    open.dwFlags = ICMODE_COMPRESS;
    EXPECT_EQ(DriverProcProxy(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)), 0);
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = mmioFOURCC('D', 'I', 'V', 'X');
    EXPECT_EQ(DriverProcProxy(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)), 0);
    open.fccHandler = mmioFOURCC('x', '2', '6', '4');
    const LRESULT id = DriverProcProxy(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open));
    EXPECT_NE(id, 0);
    EXPECT_EQ(DriverProcProxy(DWORD_PTR(id), nullptr, DRV_CLOSE, 0, 0), 1);
}

TEST_F(CodecDriver, CompressRefusesWithoutBeginAndWithoutBuffers) {
    HIC hic = ICOpen(ICTYPE_VIDEO, kX264, ICMODE_COMPRESS);
    ASSERT_NE(hic, nullptr);
    FrameSource source(64, 48, 32, true);
    BITMAPINFOHEADER out{};
    ASSERT_EQ(ICCompressGetFormat(hic, &source.header, &out), ICERR_OK);
    std::vector<uint8_t> buffer(ICCompressGetSize(hic, &source.header, &out));
    DWORD flags = 0;
    const std::vector<uint8_t>& frame = source.Frame(0);
    EXPECT_NE(ICCompress(hic, 0, &out, buffer.data(), &source.header, const_cast<uint8_t*>(frame.data()), nullptr,
                         &flags, 0, 0, 0, nullptr, nullptr),
              ICERR_OK);
    ASSERT_EQ(ICCompressBegin(hic, &source.header, &out), ICERR_OK);
    EXPECT_EQ(ICCompress(hic, 0, &out, nullptr, &source.header, const_cast<uint8_t*>(frame.data()), nullptr, &flags, 0,
                         0, 0, nullptr, nullptr),
              ICERR_BADPARAM);
    BITMAPINFOHEADER other = FrameHeader(128, 48, 32, true);
    EXPECT_EQ(ICCompress(hic, 0, &out, buffer.data(), &other, const_cast<uint8_t*>(frame.data()), nullptr, &flags, 0, 0,
                         0, nullptr, nullptr),
              ICERR_BADFORMAT);
    EXPECT_EQ(ICCompress(hic, ICCOMPRESS_KEYFRAME, &out, buffer.data(), &source.header,
                         const_cast<uint8_t*>(frame.data()), nullptr, &flags, 0, 0, 0, nullptr, nullptr),
              ICERR_OK);
    EXPECT_EQ(flags, DWORD(AVIIF_KEYFRAME));
    EXPECT_EQ(ICCompressEnd(hic), ICERR_OK);
    ICClose(hic);
}

// Key frames exactly where asked (and at the interval limit), parameter sets before each, one
// coded frame per call, biSizeImage the bytes produced and nothing written past them.
TEST_F(CodecDriver, KeyFramesWhereAskedAndOneFrameOutPerFrameIn) {
    struct Case {
        const char* what;
        uint16_t keyIntMax;
        std::vector<int> requests;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"requests only", 300, {0, 9, 10, 31}, {0, 9, 10, 31}},
        {"interval limit 12", 12, {0}, {0, 12, 24, 36}},
        {"request resets the limit", 12, {0, 5}, {0, 5, 17, 29}},
        {"first frame always", 300, {20}, {0, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CodecSettings settings = DefaultCodecSettings();
        settings.keyIntMax = c.keyIntMax;
        const std::vector<uint8_t> state = StateOf(settings);
        FrameSource source(590, 390, 32, true);
        CodecSession session;
        ASSERT_TRUE(session.Start(source.header, &state));
        std::vector<int> keys;
        for (int n = 0; n < 40; ++n) {
            const bool ask = std::find(c.requests.begin(), c.requests.end(), n) != c.requests.end();
            bool wrotePast = true;
            const CodecOutput out = session.Compress(source.Frame(n).data(), n, ask, &wrotePast);
            ASSERT_EQ(out.result, ICERR_OK) << "frame " << n;
            ASSERT_FALSE(out.bytes.empty()) << "frame " << n;
            EXPECT_FALSE(wrotePast) << "frame " << n;
            const std::vector<int> nals = NalTypes(out.bytes);
            const bool idr = std::find(nals.begin(), nals.end(), 5) != nals.end();
            EXPECT_EQ(idr, out.flags == AVIIF_KEYFRAME) << "frame " << n;
            if (idr) {
                keys.push_back(n);
                // Parameter sets first, so the frame decodes on its own.
                ASSERT_GE(nals.size(), 3u);
                EXPECT_EQ(nals[0], 7);
                EXPECT_EQ(nals[1], 8);
            } else {
                EXPECT_EQ(std::count(nals.begin(), nals.end(), 7), 0) << "frame " << n;
                EXPECT_EQ(std::count(nals.begin(), nals.end(), 1),
                          LONG(nals.size() - std::count(nals.begin(), nals.end(), 6)))
                    << "frame " << n;
            }
        }
        EXPECT_EQ(keys, c.expected);
    }
}

// Two instances of different sizes compress at once; each gives what it gives alone.
TEST_F(CodecDriver, InstancesAreIndependent) {
    FrameSource a(590, 390, 32, true);
    FrameSource b(320, 240, 24, false);
    CodecSettings fast = DefaultCodecSettings();
    fast.threads = 1; // the same coding decisions on every run
    const std::vector<uint8_t> state = StateOf(fast);
    auto alone = [&](FrameSource& source) {
        CodecSession session;
        EXPECT_TRUE(session.Start(source.header, &state));
        std::vector<std::vector<uint8_t>> frames;
        for (int n = 0; n < 12; ++n) {
            frames.push_back(session.Compress(source.Frame(n).data(), n, n % 6 == 0).bytes);
        }
        return frames;
    };
    const auto aloneA = alone(a);
    const auto aloneB = alone(b);
    CodecSession sa, sb;
    ASSERT_TRUE(sa.Start(a.header, &state));
    ASSERT_TRUE(sb.Start(b.header, &state));
    ASSERT_NE(sa.handle(), sb.handle());
    for (int n = 0; n < 12; ++n) {
        EXPECT_EQ(sa.Compress(a.Frame(n).data(), n, n % 6 == 0).bytes, aloneA[size_t(n)]) << "frame " << n;
        EXPECT_EQ(sb.Compress(b.Frame(n).data(), n, n % 6 == 0).bytes, aloneB[size_t(n)]) << "frame " << n;
    }
}

// The forwarding entry without a driver file, or with a file that lacks "DriverProc": a copy of
// this program runs from a folder of its own with such a file (or none) beside it.
namespace {

std::string ThisProgram() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of("\\/"));
}

DWORD RunCopy(const std::string& folder, const char* stubDll) {
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string exe = folder + "\\codec_proxy_child.exe";
    const std::string dll = folder + "\\x264vfw.dll";
    DeleteFileA(dll.c_str());
    if (!CopyFileA(ThisProgram().c_str(), exe.c_str(), FALSE)) {
        return 1000;
    }
    if (stubDll != nullptr && !CopyFileA(stubDll, dll.c_str(), FALSE)) {
        return 1001;
    }
    std::string command = "\"" + exe + "\" --gtest_filter=ProxyChild.*";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    SetEnvironmentVariableA("VANT_PROXY_CHILD", "1");
    const BOOL started =
        CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi);
    SetEnvironmentVariableA("VANT_PROXY_CHILD", nullptr);
    if (!started) {
        return 1002;
    }
    DWORD code = 1003;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    DeleteFileA(exe.c_str());
    DeleteFileA(dll.c_str());
    RemoveDirectoryA(folder.c_str());
    return code;
}

} // namespace

TEST(ProxyChild, RefusesWithoutAUsableDriver) {
    if (std::getenv("VANT_PROXY_CHILD") == nullptr) {
        GTEST_SKIP() << "runs in the copy that CodecProxy starts";
    }
    EXPECT_EQ(DriverProcProxy(1, nullptr, DRV_LOAD, 0, 0), 0);
    EXPECT_EQ(DriverProcProxy(1, nullptr, DRV_OPEN, 0, 0), 0);
    EXPECT_EQ(DriverProcProxy(1, nullptr, ICM_GETSTATE, 0, 0), ICERR_UNSUPPORTED);
    ASSERT_TRUE(InstallCodecDriver());
    CodecState state;
    EXPECT_EQ(ReadCodecState(kX264, &state), CodecStateResult::openFailed);
    EXPECT_EQ(state.block, nullptr);
    EXPECT_TRUE(RemoveCodecDriver());
}

TEST(CodecProxy, RefusesWithoutTheFileOrItsExport) {
    if (std::getenv("VANT_PROXY_CHILD") != nullptr) {
        GTEST_SKIP();
    }
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string base = std::string(temp) + "vant-codec-proxy-" + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(RunCopy(base + "-none", nullptr), 0u) << "no x264vfw.dll";
    const std::string stub = FolderOf(ThisProgram()) + "\\codec_stub\\x264vfw.dll";
    ASSERT_NE(GetFileAttributesA(stub.c_str()), INVALID_FILE_ATTRIBUTES) << stub;
    EXPECT_EQ(RunCopy(base + "-stub", stub.c_str()), 0u) << "x264vfw.dll without DriverProc";
}
