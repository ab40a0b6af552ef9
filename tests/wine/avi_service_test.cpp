// The AVI file service under Wine, through its public calls as the recorder makes them: the
// codec's message order and key frame requests (with a test-only compressor installed as a
// function), refused and bad calls, and files with real MP3 sound, gaps, several RIFFs and two
// writer threads. Files go to VANT_AVI_OUT (default: a temporary folder); avi_check.py runs this
// program and then checks the files with ffprobe, ffmpeg and GStreamer.
#include "avifile/avi_file.h"
#include "video/codec_registration.h"

#include "avi_test_reader.h"
#include "disk_file.h"

#include <gtest/gtest.h>
#include <lame/lame.h>
#include <process.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using avitest::AviRead;
using avitest::Load;
using avitest::MemoryFile;

namespace {

// Each test opens a file through the service, writes video or sound, releases the streams and then
// the file, and reads the result back from disk with the strict reader. Frame contents are
// computed from the position alone, so the checks can work out again what must be stored. The fake
// compressor and the tests share one global record, which is reset when the codec is installed;
// settings for a test must therefore be made after that. Sound positions advance by half the bytes
// written, while the stream lengths checked at the end count bytes.
const DWORD kFakeHandler = mmioFOURCC('V', 'T', 'S', 'T');

// VANT_AVI_OUT, or a folder in the temporary folder (the same names each run, so the files of
// one run replace the last run's).
std::string OutPath(const char* name) {
    const char* dir = getenv("VANT_AVI_OUT");
    // A variable that is set but empty counts as unset; otherwise the files would land in the root
    // of the current drive.
    if (dir && *dir) {
        return std::string(dir) + "\\" + name;
    }
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its path with a backslash, so none is added here.
    std::string folder = std::string(temp) + "vant-avi";
    // The result is not looked at: on later runs the folder exists already and the call fails
    // harmlessly.
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\" + name;
}

// Reports each complaint as a failure of its own without ending the test, so the checks that
// follow still run.
void ExpectClean(const AviRead& r, const std::string& what) {
    for (const std::string& e : r.errors) {
        ADD_FAILURE() << what << ": " << e;
    }
}

// A test-only compressor: copies the frame, says it is a key frame when asked and at one
// position of its own choosing, and records what it was sent.
struct FakeCodec {
    std::vector<UINT> messages;
    std::vector<LONG> frameNumbers;
    std::vector<LONG> keyRequests;
    std::vector<BYTE> state;
    // This flag tells the caller that the driver wants ICM_COMPRESS_FRAMES_INFO; with 0 the
    // message must not arrive.
    DWORD infoFlags = VIDCF_COMPRESSFRAMES;
    // 20 lies between two due key frames, 15 and 30, so the tests can see whether the codec's own
    // choice moves the next request.
    LONG ownKeyFrame = 20;
    DWORD framesRate = 0;
    LONG framesKeyRate = 0;
    // -1 matches no position, since frames count from 0.
    LONG refusedFrame = -1; // ICM_COMPRESS of this position fails
};
// Global because the driver function is called by the system's compression manager and has no
// other way to reach the test's data.
FakeCodec g_fake;

// Answers the general driver messages first and without a record. Messages from ICM_USER up are
// recorded before they are answered, even those that end in ICERR_UNSUPPORTED, so an unexpected
// message shows up when a test compares the whole list.
LRESULT CALLBACK FakeDriverProc(DWORD_PTR, HDRVR, UINT message, LPARAM p1, LPARAM p2) {
    switch (message) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
    case DRV_CLOSE:
        return 1;
    case DRV_OPEN:
        // Any value but zero means the driver opened. It comes back as the first argument of later
        // calls, which is ignored here because there is only one state.
        return 7;
    }
    if (message >= ICM_USER) {
        g_fake.messages.push_back(message);
    }
    switch (message) {
    case ICM_SETSTATE:
        // p1 is the state block and p2 its size in bytes. The bytes are copied so the test can
        // compare them after the caller's block is gone.
        g_fake.state.assign(reinterpret_cast<BYTE*>(p1), reinterpret_cast<BYTE*>(p1) + p2);
        return p2;
    case ICM_GETINFO: {
        auto* info = reinterpret_cast<ICINFO*>(p1);
        info->dwSize = sizeof(ICINFO);
        info->fccType = ICTYPE_VIDEO;
        info->fccHandler = kFakeHandler;
        info->dwFlags = g_fake.infoFlags;
        return sizeof(ICINFO);
    }
    case ICM_COMPRESS_FRAMES_INFO: {
        auto* f = reinterpret_cast<ICCOMPRESSFRAMES*>(p1);
        g_fake.framesRate = f->dwRate;
        g_fake.framesKeyRate = f->lKeyRate;
        return ICERR_OK;
    }
    case ICM_COMPRESS_GET_FORMAT:
        // Without an output pointer the caller asks only for the size of the format. This is why
        // the expected lists hold ICM_COMPRESS_GET_FORMAT twice: once for the size, once for the
        // format.
        if (p2 == 0) {
            return sizeof(BITMAPINFOHEADER);
        }
        *reinterpret_cast<BITMAPINFOHEADER*>(p2) = *reinterpret_cast<BITMAPINFOHEADER*>(p1);
        reinterpret_cast<BITMAPINFOHEADER*>(p2)->biXPelsPerMeter = 1234; // marks the codec's own format
        return ICERR_OK;
    case ICM_COMPRESS_BEGIN:
    case ICM_COMPRESS_END:
        return ICERR_OK;
    case ICM_COMPRESS_GET_SIZE:
        // The output is a plain copy, so it needs no more room than the input frame.
        return reinterpret_cast<BITMAPINFOHEADER*>(p1)->biSizeImage;
    case ICM_COMPRESS: {
        auto* c = reinterpret_cast<ICCOMPRESS*>(p1);
        // Recorded before the refusal below, so a refused frame still counts as one that reached
        // the codec.
        g_fake.frameNumbers.push_back(c->lFrameNum);
        if (c->lFrameNum == g_fake.refusedFrame) {
            return ICERR_ERROR;
        }
        bool asked = (c->dwFlags & ICCOMPRESS_KEYFRAME) != 0;
        // Only requests by the caller are listed. The codec's own key frame sets the same answer
        // flag further down but leaves no entry here.
        if (asked) {
            g_fake.keyRequests.push_back(c->lFrameNum);
        }
        DWORD n = c->lpbiInput->biSizeImage;
        // The pixels go through unchanged, so what is stored can be compared byte for byte with
        // the frame written.
        memcpy(c->lpOutput, c->lpInput, n);
        c->lpbiOutput->biSizeImage = n;
        *c->lpdwFlags = (asked || c->lFrameNum == g_fake.ownKeyFrame) ? AVIIF_KEYFRAME : 0;
        return ICERR_OK;
    }
    }
    return ICERR_UNSUPPORTED;
}

// Keeps the fake codec installed for the length of a test and removes it on every way out, a
// failed ASSERT included.
class FakeCodecInstalled {
public:
    FakeCodecInstalled() {
        // Clears what an earlier test recorded and restores the default settings. A test that
        // changes g_fake must do so after this object is made, or its change is lost.
        g_fake = FakeCodec();
        // With ICINSTALL_FUNCTION the third argument is the driver function itself, so no driver
        // file or registry entry is needed.
        installed = ICInstall(ICTYPE_VIDEO, kFakeHandler, LPARAM(FakeDriverProc), nullptr, ICINSTALL_FUNCTION);
    }
    ~FakeCodecInstalled() { ICRemove(ICTYPE_VIDEO, kFakeHandler, 0); }
    BOOL installed;
};

// 32-bit bottom-up frames as the capture loop hands them over.
struct Frames {
    // The default frame takes 64 * 48 * 4 = 12288 bytes; the tests on RIFF sizes count on frames
    // being about this small.
    int width = 64, height = 48;
    BITMAPINFOHEADER format() const {
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = width;
        // A positive height means the rows run from the bottom up.
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = 32;
        h.biCompression = BI_RGB;
        h.biSizeImage = DWORD(width * height * 4);
        return h;
    }
    // Makes a pattern that differs from one position to the next, so a frame stored in the wrong
    // place is noticed. Byte 4 is 28 >> 2 = 7 at position 0 and (28 + 13) >> 2 = 10 at position 1.
    std::vector<BYTE> frame(LONG position) const {
        std::vector<BYTE> f(size_t(width * height * 4));
        for (size_t i = 0; i < f.size(); ++i) {
            f[i] = BYTE((i * 7 + size_t(position) * 13) >> 2);
        }
        return f;
    }
};

// Rate over scale gives 15 frames a second by default. A rate of 0 makes a header that the service
// must refuse.
AVISTREAMINFOA VideoInfo(DWORD handler, const Frames& f, DWORD rate = 15) {
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.fccHandler = handler;
    info.dwFlags = AVISTREAMINFO_FORMATCHANGES;
    info.dwScale = 1;
    info.dwRate = rate;
    info.dwSuggestedBufferSize = f.format().biSizeImage;
    SetRect(&info.rcFrame, 0, 0, f.width, f.height);
    return info;
}

AVISTREAMINFOA AudioInfo() {
    AVISTREAMINFOA info{};
    info.fccType = streamtypeAUDIO;
    info.dwFlags = AVISTREAMINFO_DISABLED;
    info.dwScale = 1;
    // With a scale of 1 and a sample size of 1, one sample is one byte: 16000 bytes a second, as
    // in Mp3Format, and a stream length counted in bytes.
    info.dwRate = 16000;
    // -1 stands for the default quality.
    info.dwQuality = DWORD(-1);
    info.dwSampleSize = 1;
    return info;
}

#pragma pack(push, 1)
// Has to match the layout of MPEGLAYER3WAVEFORMAT byte for byte, because the struct is handed over
// as raw memory. cbSize counts what follows it: 2 + 4 + 2 + 2 + 2 = 12. Without the packing the
// size would be rounded up from 30 to 32.
struct Mp3Format {
    WORD tag = 0x55, channels = 2;
    DWORD samplesPerSec = 44100, avgBytesPerSec = 16000;
    WORD blockAlign = 1, bitsPerSample = 0, cbSize = 12, id = 1;
    DWORD flags = 2;
    WORD blockSize = 427, framesPerBlock = 1, codecDelay = 1393;
};
#pragma pack(pop)
static_assert(sizeof(Mp3Format) == 30, "MPEGLAYER3WAVEFORMAT");

AVICOMPRESSOPTIONS CompressOptions(DWORD handler, DWORD keyEvery, std::vector<BYTE>* state) {
    AVICOMPRESSOPTIONS o{};
    o.fccType = ICTYPE_VIDEO;
    o.fccHandler = handler;
    o.dwKeyFrameEvery = keyEvery;
    o.dwQuality = 7500;
    // The key frame flag is what makes dwKeyFrameEvery count.
    o.dwFlags = AVICOMPRESSF_KEYFRAMES | AVICOMPRESSF_VALID;
    // The options point into the vector and hold no copy, so it must stay alive and keep its size
    // while they are used. Without a state the codec gets no ICM_SETSTATE.
    if (state) {
        o.lpParms = state->data();
        o.cbParms = DWORD(state->size());
    }
    return o;
}

// One second of MP3 per call from LAME, written as the sound thread writes it: k = half the
// bytes rounded up as the sample count, at a running position.
class Mp3Source {
public:
    Mp3Source() {
        m_lame = lame_init();
        lame_set_in_samplerate(m_lame, 44100);
        lame_set_num_channels(m_lame, 2);
        // Otherwise LAME puts a tag frame at the start, to be filled in after encoding; here every
        // byte is to be sound.
        lame_set_bWriteVbrTag(m_lame, 0);
        // Must come after the settings and before the first encoding call.
        lame_init_params(m_lame);
        // LAME's worst case for one call: 7200 bytes plus one and a quarter for each sample, here
        // 7200 + 55125, and one to spare.
        m_out.resize(7200 + 44100 * 5 / 4 + 1);
    }
    ~Mp3Source() { lame_close(m_lame); }
    // The result refers to a buffer that the next Second or Flush overwrites, so a caller that
    // needs it longer must copy it.
    const std::vector<BYTE>& Second() {
        std::vector<short> pcm(44100 * 2);
        // m_t is not reset between calls, so the tone runs on without a jump from one second to
        // the next.
        for (int i = 0; i < 44100; ++i, ++m_t) {
            short v = short(8000 * std::sin(2 * 3.14159265 * 1234.5 * m_t / 44100.0));
            pcm[size_t(2 * i)] = pcm[size_t(2 * i + 1)] = v;
        }
        // The count is in samples per channel: 44100 of them take 88200 values in pcm.
        int n = lame_encode_buffer_interleaved(m_lame, pcm.data(), 44100, m_out.data(), int(m_out.size()));
        // A negative result is an error from LAME and is treated as no data.
        m_last.assign(m_out.begin(), m_out.begin() + (n > 0 ? n : 0));
        return m_last;
    }
    // Gets the sound the encoder still holds back. Without it the end of the last second would be
    // missing from the file.
    const std::vector<BYTE>& Flush() {
        int n = lame_encode_flush(m_lame, m_out.data(), int(m_out.size()));
        m_last.assign(m_out.begin(), m_out.begin() + (n > 0 ? n : 0));
        return m_last;
    }

private:
    lame_t m_lame;
    std::vector<BYTE> m_out;
    std::vector<BYTE> m_last;
    long m_t = 0;
};

HRESULT WriteSound(AviStream* s, LONG* position, const std::vector<BYTE>& mp3) {
    LONG n = LONG(mp3.size());
    // Half the bytes rounded up: 417 bytes give 208 + 1 = 209. The write still carries the full
    // byte count n, so an odd last byte is not lost.
    LONG k = (n >> 1) + (n & 1);
    HRESULT hr = AviStreamWrite(s, *position, k, mp3.data(), n, 0, nullptr, nullptr);
    *position += k;
    return hr;
}

class AviService : public ::testing::Test {
protected:
    void SetUp() override { AviFileInit(); }
    void TearDown() override { AviFileExit(); }

    // A new file at path with one video stream of frames compressed by the fake codec (which is
    // given state when not null), opened as the recorder opens one; the compressed stream's format
    // is set unless told not to. Call it through ASSERT_NO_FATAL_FAILURE.
    void OpenCompressedVideo(const std::string& path, const Frames& frames, std::vector<BYTE>* state = nullptr,
                             bool setFormat = true) {
        // ASSERT leaves only this helper when it fails, which is why callers wrap it: the wrapper
        // ends the test as well.
        ASSERT_EQ(AviFileOpen(&file, path.c_str()), AVIERR_OK);
        AVISTREAMINFOA info = VideoInfo(kFakeHandler, frames);
        ASSERT_EQ(AviFileCreateStream(file, &raw, &info), AVIERR_OK);
        // A key frame is due at the latest 15 positions after the last one; the lists of expected
        // requests follow from this.
        AVICOMPRESSOPTIONS options = CompressOptions(kFakeHandler, 15, state);
        ASSERT_EQ(AviMakeCompressedStream(&video, raw, &options), AVIERR_OK);
        if (setFormat) {
            BITMAPINFOHEADER format = frames.format();
            ASSERT_EQ(AviStreamSetFormat(video, 0, &format, sizeof(format)), AVIERR_OK);
        }
    }

    // Releases the compressed stream, the raw one and the file: the file is complete on disk.
    void CloseVideo() {
        // Goes from the outside in: the compressed stream was made on the raw one, and that
        // belongs to the file.
        AviStreamRelease(video);
        AviStreamRelease(raw);
        AviFileRelease(file);
        video = raw = nullptr;
        file = nullptr;
    }

    // Set by OpenCompressedVideo and cleared by CloseVideo. Tests that open a file by themselves
    // declare a local of the same name, which hides this one.
    AviFile* file = nullptr;
    AviStream* raw = nullptr;
    AviStream* video = nullptr;
};

TEST_F(AviService, DrivesTheCodecInOrderAndTakesKeyFlagsFromItsAnswers) {
    FakeCodecInstalled codec;
    ASSERT_TRUE(codec.installed);
    Frames frames;
    const std::string path = OutPath("codec.avi");
    std::vector<BYTE> state = {1, 2, 3, 4, 5};
    ASSERT_NO_FATAL_FAILURE(OpenCompressedVideo(path, frames, &state));
    BITMAPINFOHEADER format = frames.format();

    std::vector<LONG> positions;
    // 0 to 40 without 10 and 11 is 39 positions; with 57 added, 40 frames are written, leaving one
    // short gap and one long one.
    for (LONG p = 0; p <= 40; ++p) {
        if (p != 10 && p != 11) {
            positions.push_back(p);
        }
    }
    positions.push_back(57);
    for (LONG p : positions) {
        std::vector<BYTE> f = frames.frame(p);
        LONG samples = 0, bytes = 0;
        // Every write claims to be a key frame, but the flags read back below must be those the
        // codec answered with.
        ASSERT_EQ(AviStreamWrite(video, p, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, &samples, &bytes), AVIERR_OK);
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(bytes, LONG(f.size()));
    }
    // Refused writes never reach the codec.
    std::vector<BYTE> f = frames.frame(0);
    // Kept to show that the three writes below are turned away before any coding: a position
    // written already, an earlier one, and a frame of the wrong size.
    size_t sent = g_fake.frameNumbers.size();
    EXPECT_EQ(AviStreamWrite(video, 57, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_BADPARAM);
    EXPECT_EQ(AviStreamWrite(video, 3, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AviStreamWrite(video, 58, 1, f.data(), 100, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADSIZE);
    EXPECT_EQ(g_fake.frameNumbers.size(), sent);
    // Has to come before the checks: ICM_COMPRESS_END is sent on the way out, and the file is
    // complete only after this.
    CloseVideo();

    std::vector<UINT> expected = {ICM_SETSTATE,
                                  ICM_GETINFO,
                                  ICM_COMPRESS_FRAMES_INFO,
                                  ICM_COMPRESS_GET_FORMAT,
                                  ICM_COMPRESS_GET_FORMAT,
                                  ICM_COMPRESS_BEGIN,
                                  ICM_COMPRESS_GET_SIZE};
    expected.insert(expected.end(), positions.size(), ICM_COMPRESS);
    expected.push_back(ICM_COMPRESS_END);
    // The whole list is compared, so an extra, missing or misplaced message fails the test.
    EXPECT_EQ(g_fake.messages, expected);
    EXPECT_EQ(g_fake.state, state);
    EXPECT_EQ(g_fake.framesRate, 15u);
    EXPECT_EQ(g_fake.framesKeyRate, 15);
    EXPECT_EQ(g_fake.frameNumbers, positions);
    // Asked at 0 and 15; the codec's own key frame at 20 moves the next request to 35; 57 is
    // more than 15 past 35.
    EXPECT_EQ(g_fake.keyRequests, (std::vector<LONG>{0, 15, 35, 57}));

    auto disk = Load(path);
    AviRead r(*disk);
    ExpectClean(r, path);
    ASSERT_EQ(r.streams.size(), 1u);
    BITMAPINFOHEADER stored;
    ASSERT_EQ(r.streams[0].strf.size(), sizeof(stored));
    memcpy(&stored, r.streams[0].strf.data(), sizeof(stored));
    EXPECT_EQ(stored.biXPelsPerMeter, 1234) << "the stored format is the codec's output format";
    EXPECT_EQ(r.streams[0].strh.fccHandler, kFakeHandler);
    // The length runs to the last position written, gaps included: 0 to 57 makes 58.
    EXPECT_EQ(r.streams[0].strh.length, 58u);
    ASSERT_EQ(r.streams[0].odml.size(), 58u);
    for (size_t p = 0; p < 58; ++p) {
        // The positions never written, 10, 11 and 41 to 56, must still have index entries, of size
        // 0 and not marked as key frames. Without them later frames would move forward in time.
        bool written = p != 10 && p != 11 && (p <= 40 || p == 57);
        bool key = p == 0 || p == 15 || p == 20 || p == 35 || p == 57;
        EXPECT_EQ(r.streams[0].odml[p].size, written ? format.biSizeImage : 0u) << p;
        EXPECT_EQ(r.streams[0].odml[p].keyFrame, key) << p;
        if (written) {
            EXPECT_EQ(r.Data(r.streams[0].odml[p].pos, r.streams[0].odml[p].size), frames.frame(LONG(p))) << p;
        }
    }
}

// A frame that repeats the one before it is stored empty and costs no coding, except where a key
// frame is due: there the caller is told to write it in full.
TEST_F(AviService, RepeatedFramesAreStoredEmptyButNeverInPlaceOfAKeyFrame) {
    FakeCodecInstalled codec;
    ASSERT_TRUE(codec.installed);
    Frames frames;
    const std::string path = OutPath("repeat.avi");
    // The format is held back so that a repeat before it can be tried first.
    ASSERT_NO_FATAL_FAILURE(OpenCompressedVideo(path, frames, nullptr, false));
    EXPECT_EQ(AviStreamWriteRepeat(video, 0), AVIERR_BADFORMAT) << "no format yet";
    BITMAPINFOHEADER format = frames.format();
    ASSERT_EQ(AviStreamSetFormat(video, 0, &format, sizeof(format)), AVIERR_OK);
    EXPECT_EQ(AviStreamWriteRepeat(raw, 0), AVIERR_BADPARAM) << "only a compressed stream repeats";

    // One call and the result it must give. The steps build on one another and only make sense in
    // this order.
    struct Step {
        LONG position;
        bool repeat;
        HRESULT expected;
    };
    // S_FALSE means that nothing was stored and the position is still free: the full frame written
    // next at 0 and at 15 is accepted.
    const Step steps[] = {
        {0, true, S_FALSE},          // the first frame is a key frame
        {0, false, AVIERR_OK},       //
        {1, true, AVIERR_OK},        //
        {5, true, AVIERR_OK},        // after a gap
        {14, true, AVIERR_OK},       //
        {15, true, S_FALSE},         // a key frame is due
        {15, false, AVIERR_OK},      //
        {16, true, AVIERR_OK},       //
        {16, true, AVIERR_BADPARAM}, // a position is written once at most
        {3, true, AVIERR_BADPARAM},  //
        {17, false, AVIERR_OK},      //
        {18, true, AVIERR_OK},       // the stream ends on repeats
        {19, true, AVIERR_OK},       //
    };
    for (const Step& step : steps) {
        std::vector<BYTE> f = frames.frame(step.position);
        HRESULT hr = step.repeat ? AviStreamWriteRepeat(video, step.position)
                                 : AviStreamWrite(video, step.position, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME,
                                                  nullptr, nullptr);
        EXPECT_EQ(hr, step.expected) << step.position << (step.repeat ? " repeat" : " frame");
    }
    CloseVideo();
    // Only full frames reach the codec. 17 is no key request because the last key frame was at 15
    // and the next is due at 30.
    EXPECT_EQ(g_fake.frameNumbers, (std::vector<LONG>{0, 15, 17}));
    EXPECT_EQ(g_fake.keyRequests, (std::vector<LONG>{0, 15}));

    auto disk = Load(path);
    AviRead r(*disk);
    ExpectClean(r, path);
    ASSERT_EQ(r.streams.size(), 1u);
    EXPECT_EQ(r.streams[0].strh.length, 20u) << "repeats at the end count in the stream's length";
    ASSERT_EQ(r.streams[0].odml.size(), 20u);
    // Repeats and skipped positions look alike in the index: 1 was repeated and 2 never written,
    // yet both are entries of size 0.
    for (size_t p = 0; p < 20; ++p) {
        bool coded = p == 0 || p == 15 || p == 17;
        EXPECT_EQ(r.streams[0].odml[p].size, coded ? format.biSizeImage : 0u) << p;
        EXPECT_EQ(r.streams[0].odml[p].keyFrame, p == 0 || p == 15) << p;
    }
}

TEST_F(AviService, CodecWithoutFramesInfoIsNotSentIt) {
    FakeCodecInstalled codec;
    // Set after the codec object is made, since its constructor restores the default.
    g_fake.infoFlags = 0;
    Frames frames;
    ASSERT_NO_FATAL_FAILURE(OpenCompressedVideo(OutPath("noframesinfo.avi"), frames));
    CloseVideo();
    // No state was given, so ICM_SETSTATE is absent too. No frame is written either, yet begin and
    // end must still come as a pair.
    EXPECT_EQ(g_fake.messages, (std::vector<UINT>{ICM_GETINFO, ICM_COMPRESS_GET_FORMAT, ICM_COMPRESS_GET_FORMAT,
                                                  ICM_COMPRESS_BEGIN, ICM_COMPRESS_GET_SIZE, ICM_COMPRESS_END}));
}

TEST_F(AviService, BadCallsReturnErrors) {
    AviFile* file = nullptr;
    // Besides the error, the caller's pointer must stay null, so that it cannot be taken for an
    // open file.
    EXPECT_EQ(AviFileOpen(&file, "Z:\\no\\such\\folder\\x.avi"), AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(AviFileOpen(nullptr, "x.avi"), AVIERR_BADPARAM);
    // The casts pick the narrow and the wide overload; a bare null would fit both.
    EXPECT_EQ(AviFileOpen(&file, static_cast<const char*>(nullptr)), AVIERR_BADPARAM);
    EXPECT_EQ(AviFileOpen(&file, static_cast<const wchar_t*>(nullptr)), AVIERR_BADPARAM);
    ASSERT_EQ(AviFileOpen(&file, OutPath("bad.avi").c_str()), AVIERR_OK);
    Frames frames;
    AviStream* s = nullptr;
    AVISTREAMINFOA noRate = VideoInfo(0, frames, 0);
    EXPECT_EQ(AviFileCreateStream(file, &s, &noRate), AVIERR_BADPARAM);
    EXPECT_EQ(AviFileCreateStream(file, &s, nullptr), AVIERR_BADPARAM);
    AVISTREAMINFOA info = VideoInfo(0, frames);
    ASSERT_EQ(AviFileCreateStream(file, &s, &info), AVIERR_OK);
    AviStream* c = nullptr;
    AVICOMPRESSOPTIONS missing = CompressOptions(mmioFOURCC('N', 'O', 'N', 'E'), 15, nullptr);
    EXPECT_EQ(AviMakeCompressedStream(&c, s, &missing), AVIERR_NOCOMPRESSOR);
    EXPECT_EQ(c, nullptr);
    std::vector<BYTE> f = frames.frame(0);
    // A write is refused until the stream has a format, even if all its arguments are good.
    EXPECT_EQ(AviStreamWrite(s, 0, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADFORMAT);
    BITMAPINFOHEADER format = frames.format();
    // 20 bytes are less than the 40 of a BITMAPINFOHEADER.
    EXPECT_EQ(AviStreamSetFormat(s, 0, &format, 20), AVIERR_BADPARAM);
    // A format can be set only at position 0, although the stream's header carries the flag for
    // format changes.
    EXPECT_EQ(AviStreamSetFormat(s, 5, &format, 40), AVIERR_UNSUPPORTED);
    ASSERT_EQ(AviStreamSetFormat(s, 0, &format, 40), AVIERR_OK);
    EXPECT_EQ(AviStreamWrite(s, -1, 1, f.data(), LONG(f.size()), 0, nullptr, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AviStreamWrite(s, 0, 1, nullptr, 10, 0, nullptr, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AviStreamWrite(nullptr, 0, 1, f.data(), 10, 0, nullptr, nullptr), AVIERR_BADPARAM);
    ASSERT_EQ(AviStreamWrite(s, 0, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
    EXPECT_EQ(AviStreamWrite(s, 0, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADPARAM);
    // Refused calls are the caller's mistakes and leave the file's own status alone, unlike a
    // codec or write failure, which sticks.
    EXPECT_EQ(AviFileStatus(file), AVIERR_OK);
    AviStreamRelease(nullptr);
    AviStreamRelease(s);
    AviFileRelease(file);
    AviFileRelease(nullptr);
    auto disk = Load(OutPath("bad.avi"));
    AviRead r(*disk);
    ExpectClean(r, "bad.avi");
    EXPECT_EQ(r.streams.size(), 1u);
    // Of all the writes tried only the good one left a chunk.
    EXPECT_EQ(r.movi.size(), 1u);
}

TEST_F(AviService, FrameTheCodecRefusesEndsTheFileWithEverythingBeforeIt) {
    FakeCodecInstalled codec;
    ASSERT_TRUE(codec.installed);
    // Frames 0 to 5 are coded and the seventh fails, so there is something before it to keep.
    g_fake.refusedFrame = 6;
    Frames frames;
    const std::string path = OutPath("refused.avi");
    ASSERT_NO_FATAL_FAILURE(OpenCompressedVideo(path, frames));
    AviStream* sound = nullptr;
    AVISTREAMINFOA audioInfo = AudioInfo();
    ASSERT_EQ(AviFileCreateStream(file, &sound, &audioInfo), AVIERR_OK);
    Mp3Format mp3;
    ASSERT_EQ(AviStreamSetFormat(sound, 0, &mp3, sizeof(mp3)), AVIERR_OK);
    Mp3Source source;
    LONG soundPosition = 0;
    for (LONG i = 0; i < 6; ++i) {
        std::vector<BYTE> f = frames.frame(i);
        ASSERT_EQ(AviStreamWrite(video, i, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
    }
    // One second of sound goes in before the failure, to show that the other stream's data is kept
    // as well.
    ASSERT_EQ(WriteSound(sound, &soundPosition, source.Second()), AVIERR_OK);
    EXPECT_EQ(AviFileStatus(file), AVIERR_OK);

    std::vector<BYTE> f = frames.frame(6);
    EXPECT_EQ(AviStreamWrite(video, 6, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_COMPRESSOR);
    EXPECT_EQ(AviFileStatus(file), AVIERR_COMPRESSOR) << "kept with the file, as a write failure is";
    // The file has ended: neither stream takes more, and the codec is not asked again.
    f = frames.frame(7);
    EXPECT_EQ(AviStreamWrite(video, 7, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_COMPRESSOR);
    // The sound has nothing to do with the codec, but it shares the file and so gets the same
    // error.
    EXPECT_EQ(WriteSound(sound, &soundPosition, source.Second()), AVIERR_COMPRESSOR);
    // 6 is listed because it was sent and refused; 7 is not, because the file had ended by then.
    EXPECT_EQ(g_fake.frameNumbers, (std::vector<LONG>{0, 1, 2, 3, 4, 5, 6}));
    AviStreamRelease(sound);
    CloseVideo();

    auto disk = Load(path);
    AviRead r(*disk);
    ExpectClean(r, "refused.avi");
    ASSERT_EQ(r.streams.size(), 2u);
    // The refused frame leaves no index entry, not even an empty one, and the file is still valid.
    EXPECT_EQ(r.streams[0].odml.size(), 6u);
    EXPECT_EQ(r.streams[1].odml.size(), 1u);
    EXPECT_EQ(r.MoviOf(0).size(), 6u);
}

TEST_F(AviService, CreateNeverReplacesAFile) {
    const std::string path = OutPath("taken.avi");
    // The names are the same in each run, so a file left by a broken run has to go first or
    // CREATE_NEW would fail.
    DeleteFileA(path.c_str());
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(h, "mine", 4, &done, nullptr);
    CloseHandle(h);

    // Starts from a pointer that is not null, to show that a failed call sets it to null itself.
    AviFile* file = reinterpret_cast<AviFile*>(1);
    EXPECT_EQ(AviFileCreate(&file, path.c_str()), kAviErrFileExists);
    EXPECT_EQ(file, nullptr);
    auto before = Load(path);
    // The file must keep its contents, not just its name: opening it in a way that empties it
    // would fail here.
    EXPECT_EQ(before->bytes, (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));

    // Two recordings that race for one name: the second finds it taken, the first is kept.
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    ASSERT_EQ(AviFileCreate(&file, path.c_str()), AVIERR_OK);
    AviFile* second = nullptr;
    // Tried while the first recording is still open, and the name must count as taken already.
    EXPECT_EQ(AviFileCreate(&second, path.c_str()), kAviErrFileExists);
    EXPECT_EQ(second, nullptr);
    AviFileRelease(file);
    auto disk = Load(path);
    AviRead r(*disk);
    ExpectClean(r, "taken.avi");
    // A missing folder must give a different error from a taken name, so the caller can tell
    // whether another name would help.
    EXPECT_EQ(AviFileCreate(&file, "Z:\\no\\such\\folder\\x.avi"), AVIERR_FILEOPEN);
    DeleteFileA(path.c_str());
}

// Uncompressed 32-bit video with gaps and real MP3 sound: the file the GStreamer check plays.
TEST_F(AviService, VideoWithGapsAndMp3Sound) {
    Frames frames;
    frames.width = 160;
    frames.height = 120;
    const std::string path = OutPath("both.avi");
    AviFile* file = nullptr;
    ASSERT_EQ(AviFileOpen(&file, path.c_str()), AVIERR_OK);
    // The sound stream is made and given its format before the video, so it is stream 0 in the
    // checks below.
    AviStream* sound = nullptr;
    AVISTREAMINFOA ainfo = AudioInfo();
    ASSERT_EQ(AviFileCreateStream(file, &sound, &ainfo), AVIERR_OK);
    Mp3Format mp3;
    ASSERT_EQ(AviStreamSetFormat(sound, 0, &mp3, sizeof(mp3)), AVIERR_OK);
    AviStream* video = nullptr;
    AVISTREAMINFOA vinfo = VideoInfo(0, frames);
    ASSERT_EQ(AviFileCreateStream(file, &video, &vinfo), AVIERR_OK);
    BITMAPINFOHEADER format = frames.format();
    ASSERT_EQ(AviStreamSetFormat(video, 0, &format, sizeof(format)), AVIERR_OK);
    Mp3Source source;
    LONG soundPos = 0;
    size_t soundBytes = 0;
    // 60 positions are 4 seconds at 15 a second, with a second of sound at each 15th. Two in every
    // ten are skipped, which leaves 48 frames.
    for (LONG p = 0; p < 60; ++p) {
        if (p % 15 == 0) {
            const std::vector<BYTE>& s = source.Second();
            soundBytes += s.size();
            ASSERT_EQ(WriteSound(sound, &soundPos, s), AVIERR_OK);
        }
        if (p % 10 == 3 || p % 10 == 4) {
            continue; // positions the capture loop missed
        }
        std::vector<BYTE> f = frames.frame(p);
        ASSERT_EQ(AviStreamWrite(video, p, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
    }
    const std::vector<BYTE>& last = source.Flush();
    soundBytes += last.size();
    // Its size is added to soundBytes too, or the length check at the end would fail.
    ASSERT_EQ(WriteSound(sound, &soundPos, last), AVIERR_OK);
    AviStreamRelease(video);
    AviStreamRelease(sound);
    AviFileRelease(file);

    auto disk = Load(path);
    AviRead r(*disk);
    ExpectClean(r, path);
    ASSERT_EQ(r.streams.size(), 2u);
    // Counted in bytes, although the writes passed half as many samples.
    EXPECT_EQ(r.streams[0].strh.length, soundBytes);
    EXPECT_EQ(r.streams[1].strh.length, 60u);
    printf("both.avi: sound bytes %u, video positions 60 of which 48 written\n", unsigned(soundBytes));
}

TEST_F(AviService, SoundWrittenAfterWhatItHoldsStaysInOrder) {
    // Past 74.6 h the sound's position no longer fits the start of a write: from then on it is
    // written after what the stream holds. Here half the seconds go each way.
    const std::string path = OutPath("sound-end.avi");
    AviFile* file = nullptr;
    ASSERT_EQ(AviFileOpen(&file, path.c_str()), AVIERR_OK);
    AviStream* sound = nullptr;
    AVISTREAMINFOA ainfo = AudioInfo();
    ASSERT_EQ(AviFileCreateStream(file, &sound, &ainfo), AVIERR_OK);
    Mp3Format mp3;
    ASSERT_EQ(AviStreamSetFormat(sound, 0, &mp3, sizeof(mp3)), AVIERR_OK);
    Mp3Source source;
    LONG soundPos = 0;
    size_t soundBytes = 0;
    std::vector<BYTE> written;
    for (int second = 0; second < 6; ++second) {
        const std::vector<BYTE>& s = source.Second();
        soundBytes += s.size();
        // Copied at once, because s refers to a buffer that the next second overwrites.
        written.insert(written.end(), s.begin(), s.end());
        // Three seconds at running positions, then three at the end of the stream. soundPos is not
        // needed after the switch.
        if (second < 3) {
            ASSERT_EQ(WriteSound(sound, &soundPos, s), AVIERR_OK);
        } else {
            LONG n = LONG(s.size());
            ASSERT_EQ(AviStreamWrite(sound, kAviStreamEnd, (n >> 1) + (n & 1), s.data(), n, 0, nullptr, nullptr),
                      AVIERR_OK);
        }
    }
    // -2 is just a bad position: a negative value does not in itself mean the end of the stream.
    EXPECT_EQ(AviStreamWrite(sound, -2, 1, written.data(), 2, 0, nullptr, nullptr), AVIERR_BADPARAM);
    AviStreamRelease(sound);
    AviFileRelease(file);

    auto disk = Load(path);
    AviRead r(*disk);
    ExpectClean(r, path);
    ASSERT_EQ(r.streams.size(), 1u);
    EXPECT_EQ(r.streams[0].strh.length, soundBytes);
    std::vector<BYTE> stored;
    for (const auto& chunk : r.movi) {
        // chunk.pos is the start of the chunk's header; the 8 bytes skipped are its id and size.
        const uint8_t* data = disk->bytes.data() + chunk.pos + 8;
        stored.insert(stored.end(), data, data + chunk.size);
    }
    EXPECT_TRUE(stored == written) << "the sound's bytes in the order written";
}

// Small RIFFs, so that the OpenDML part is exercised without gigabytes.
TEST_F(AviService, SeveralRiffs) {
    Frames frames;
    const std::string path = OutPath("odml.avi");
    AviFileOptions options;
    // 450 frames of 12288 bytes and 30 seconds of sound come to about 6 million bytes, some 23
    // times this limit. The check for at least 20 RIFFs leaves a margin.
    options.limits.riffBytes = 256 * 1024;
    AviFile* file = nullptr;
    ASSERT_EQ(AviFileOpenWith(&file, path.c_str(), options), AVIERR_OK);
    AviStream* video = nullptr;
    AVISTREAMINFOA vinfo = VideoInfo(0, frames);
    ASSERT_EQ(AviFileCreateStream(file, &video, &vinfo), AVIERR_OK);
    BITMAPINFOHEADER format = frames.format();
    ASSERT_EQ(AviStreamSetFormat(video, 0, &format, sizeof(format)), AVIERR_OK);
    AviStream* sound = nullptr;
    AVISTREAMINFOA ainfo = AudioInfo();
    ASSERT_EQ(AviFileCreateStream(file, &sound, &ainfo), AVIERR_OK);
    Mp3Format mp3;
    ASSERT_EQ(AviStreamSetFormat(sound, 0, &mp3, sizeof(mp3)), AVIERR_OK);
    Mp3Source source;
    LONG soundPos = 0;
    for (LONG p = 0; p < 450; ++p) {
        if (p % 15 == 0) {
            ASSERT_EQ(WriteSound(sound, &soundPos, source.Second()), AVIERR_OK);
        }
        std::vector<BYTE> f = frames.frame(p);
        ASSERT_EQ(AviStreamWrite(video, p, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
    }
    AviStreamRelease(video);
    AviStreamRelease(sound);
    AviFileRelease(file);
    auto disk = Load(path);
    AviRead r(*disk);
    ExpectClean(r, path);
    EXPECT_GE(r.riffTypes.size(), 20u);
    // The OpenDML header counts the frames of all RIFFs, while the main header checked below
    // counts only those of the first. Equal numbers would mean the file was never split.
    EXPECT_EQ(r.dmlh.totalFrames, 450u);
    EXPECT_EQ(r.streams[0].odml.size(), 450u);
    EXPECT_LT(r.avih.totalFrames, 450u);
}

// Desktop-like frames with a moving block, so that the codec makes both key and delta frames.
std::vector<BYTE> DesktopFrame(int width, int height, LONG position) {
    std::vector<BYTE> f(size_t(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            BYTE* p = &f[size_t((y * width + x) * 4)];
            // The block is 40 wide and moves 4 pixels a frame: at position 10 it covers x from 40
            // to 79. At a width of 320 it is cut off at the right edge and starts over at position
            // 80.
            bool block = x >= (position * 4) % width && x < (position * 4) % width + 40 && y >= 60 && y < 120;
            p[0] = block ? 30 : BYTE(x);
            p[1] = block ? 200 : BYTE(y);
            p[2] = block ? 60 : BYTE(x ^ y);
            p[3] = 0;
        }
    }
    return f;
}

// The recorder's own set-up with the real x264 driver beside the program, MP3 sound and gaps:
// the file the H.264 checks of avi_check.py read.
TEST_F(AviService, RecordingThroughTheX264Driver) {
    // The driver is optional for a test run: without it the test is skipped and does not fail.
    if (!LoadLibraryA("x264vfw.dll")) {
        GTEST_SKIP() << "x264vfw.dll not beside the program";
    }
    ASSERT_TRUE(InstallCodecDriver());
    CodecState state;
    ASSERT_EQ(ReadCodecState(mmioFOURCC('X', '2', '6', '4'), &state), CodecStateResult::ok);
    const int width = 320, height = 240;
    const std::string path = OutPath("x264.avi");
    AviFile* file = nullptr;
    ASSERT_EQ(AviFileOpen(&file, path.c_str()), AVIERR_OK);
    Frames frames;
    frames.width = width;
    frames.height = height;
    BITMAPINFOHEADER format = frames.format();
    AVISTREAMINFOA vinfo = VideoInfo(mmioFOURCC('X', '2', '6', '4'), frames);
    AviStream* raw = nullptr;
    AviStream* video = nullptr;
    ASSERT_EQ(AviFileCreateStream(file, &raw, &vinfo), AVIERR_OK);
    AVICOMPRESSOPTIONS options = CompressOptions(mmioFOURCC('X', '2', '6', '4'), 15, nullptr);
    // The options only point to the state block; state lives to the end of the test and so
    // outlasts them.
    options.lpParms = state.block.get();
    options.cbParms = DWORD(state.size);
    ASSERT_EQ(AviMakeCompressedStream(&video, raw, &options), AVIERR_OK);
    ASSERT_EQ(AviStreamSetFormat(video, 0, &format, sizeof(format)), AVIERR_OK);
    AviStream* sound = nullptr;
    AVISTREAMINFOA ainfo = AudioInfo();
    ASSERT_EQ(AviFileCreateStream(file, &sound, &ainfo), AVIERR_OK);
    Mp3Format mp3;
    ASSERT_EQ(AviStreamSetFormat(sound, 0, &mp3, sizeof(mp3)), AVIERR_OK);
    Mp3Source source;
    LONG soundPos = 0;
    for (LONG p = 0; p < 90; ++p) {
        if (p % 15 == 0) {
            ASSERT_EQ(WriteSound(sound, &soundPos, source.Second()), AVIERR_OK);
        }
        // Three missed positions, two together and one alone, leave 87 frames written.
        if (p == 7 || p == 8 || p == 40) {
            continue;
        }
        std::vector<BYTE> f = DesktopFrame(width, height, p);
        ASSERT_EQ(AviStreamWrite(video, p, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
    }
    ASSERT_EQ(WriteSound(sound, &soundPos, source.Flush()), AVIERR_OK);
    AviStreamRelease(video);
    AviStreamRelease(raw);
    AviStreamRelease(sound);
    AviFileRelease(file);
    // Comes after the releases, because the compressed stream uses the driver until then.
    RemoveCodecDriver();

    auto disk = Load(path);
    AviRead r(*disk);
    ExpectClean(r, path);
    ASSERT_EQ(r.streams.size(), 2u);
    size_t keys = 0;
    for (const avitest::IndexedChunk& c : r.streams[0].odml) {
        keys += c.keyFrame;
    }
    // With a key frame at least every 15 positions, 90 positions hold 6 or more: 0, 15, 30, 45, 60
    // and 75 if the driver adds none of its own.
    EXPECT_GE(keys, 6u);
    EXPECT_LT(keys, 87u) << "the driver's delta frames are not marked key frames";
}

// Shared by both threads without a lock: each writes only its own result, and the test reads the
// two after waiting for the threads.
struct StressRun {
    AviStream* video;
    AviStream* sound;
    int frames;
    int soundWrites;
    HRESULT videoResult = AVIERR_OK;
    HRESULT soundResult = AVIERR_OK;
};

// Real MP3 cut into blocks of 400 to 700 bytes, so that both streams of a stress file decode.
std::vector<BYTE> SoundBlock(int i) {
    // Encoded once, on the first call, and then only read. LAME's output depends on everything it
    // was fed before, so cutting blocks from one stream lets the checks get the same bytes again.
    static const std::vector<BYTE> stream = [] {
        Mp3Source source;
        std::vector<BYTE> all;
        for (int s = 0; s < 15; ++s) { // more than the 400 blocks take: no wrap mid-frame
            const std::vector<BYTE>& b = source.Second();
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }();
    static const std::vector<size_t> starts = [] {
        std::vector<size_t> at(1, 0);
        for (int k = 0; k < 400; ++k) {
            // Sizes vary from block to block but are the same in each run: block 0 has 400 bytes,
            // block 1 has 437, block 8 has 696 and block 9 has 433.
            at.push_back(at.back() + size_t(400 + (k * 37) % 300));
        }
        return at;
    }();
    std::vector<BYTE> b;
    // starts has one entry more than there are blocks, so i may go up to 399 and still find its
    // end.
    for (size_t k = starts[size_t(i)]; k < starts[size_t(i) + 1]; ++k) {
        b.push_back(stream[k % stream.size()]);
    }
    return b;
}

// Stops at the first error and leaves it in videoResult; the loop needs no other way to report, as
// the thread's return value is not used.
unsigned __stdcall StressVideo(void* p) {
    auto* run = static_cast<StressRun*>(p);
    Frames frames;
    for (LONG i = 0; i < run->frames && run->videoResult == AVIERR_OK; ++i) {
        std::vector<BYTE> f = frames.frame(i);
        run->videoResult = AviStreamWrite(run->video, i, 1, f.data(), LONG(f.size()), AVIIF_KEYFRAME, nullptr, nullptr);
    }
    return 0;
}

unsigned __stdcall StressSound(void* p) {
    auto* run = static_cast<StressRun*>(p);
    LONG pos = 0;
    // Stops like the video loop. SoundBlock gives the same bytes for the same i, which lets the
    // test check each block by its number.
    for (int i = 0; i < run->soundWrites && run->soundResult == AVIERR_OK; ++i) {
        run->soundResult = WriteSound(run->sound, &pos, SoundBlock(i));
    }
    return 0;
}

// The frame writer and the sound thread at full speed on one file, with a commit every
// millisecond, many times over; every file must be valid and hold exactly what was written.
TEST_F(AviService, TwoWriterThreadsAtFullSpeed) {
    FakeCodecInstalled codec;
    ASSERT_TRUE(codec.installed);
    const int runs = atoi(getenv("VANT_AVI_STRESS_RUNS") ? getenv("VANT_AVI_STRESS_RUNS") : "25");
    for (int run = 0; run < runs; ++run) {
        char name[32];
        snprintf(name, sizeof(name), "stress-%02d.avi", run);
        const std::string path = OutPath(name);
        AviFileOptions options;
        // Commits this frequent are meant to fall between and during the writes of both threads.
        options.commitPeriodMs = 1;
        // About 3.9 million bytes go into each file, more than seven times this limit, so new
        // RIFFs are begun while both threads write.
        options.limits.riffBytes = 512 * 1024;
        AviFile* file = nullptr;
        ASSERT_EQ(AviFileOpenWith(&file, path.c_str(), options), AVIERR_OK);
        Frames frames;
        AviStream* raw = nullptr;
        AviStream* video = nullptr;
        AviStream* sound = nullptr;
        // No handler in the stream header: GStreamer then decodes the copies by their BI_RGB format.
        AVISTREAMINFOA vinfo = VideoInfo(0, frames);
        AVISTREAMINFOA ainfo = AudioInfo();
        // The compressor is still chosen here, by the options and not by the stream's header.
        AVICOMPRESSOPTIONS options2 = CompressOptions(kFakeHandler, 15, nullptr);
        BITMAPINFOHEADER format = frames.format();
        Mp3Format mp3;
        // Formats in either order: the order of the streams in the file is not fixed.
        ASSERT_EQ(AviFileCreateStream(file, &raw, &vinfo), AVIERR_OK);
        ASSERT_EQ(AviFileCreateStream(file, &sound, &ainfo), AVIERR_OK);
        ASSERT_EQ(AviMakeCompressedStream(&video, raw, &options2), AVIERR_OK);
        if (run % 2) {
            ASSERT_EQ(AviStreamSetFormat(sound, 0, &mp3, sizeof(mp3)), AVIERR_OK);
            ASSERT_EQ(AviStreamSetFormat(video, 0, &format, sizeof(format)), AVIERR_OK);
        } else {
            ASSERT_EQ(AviStreamSetFormat(video, 0, &format, sizeof(format)), AVIERR_OK);
            ASSERT_EQ(AviStreamSetFormat(sound, 0, &mp3, sizeof(mp3)), AVIERR_OK);
        }
        SoundBlock(0); // encoded before the threads start
        // 300 frames and 400 sound blocks; the two results keep their default of AVIERR_OK.
        StressRun work{video, sound, 300, 400};
        HANDLE threads[2] = {HANDLE(_beginthreadex(nullptr, 0, StressVideo, &work, 0, nullptr)),
                             HANDLE(_beginthreadex(nullptr, 0, StressSound, &work, 0, nullptr))};
        WaitForMultipleObjects(2, threads, TRUE, 120000);
        CloseHandle(threads[0]);
        CloseHandle(threads[1]);
        EXPECT_EQ(work.videoResult, AVIERR_OK);
        EXPECT_EQ(work.soundResult, AVIERR_OK);
        AviStreamRelease(video);
        AviStreamRelease(raw);
        AviStreamRelease(sound);
        AviFileRelease(file);

        auto disk = Load(path);
        AviRead r(*disk);
        ExpectClean(r, path);
        ASSERT_EQ(r.streams.size(), 2u);
        // Finds the video by its type, as either stream may be first; with two streams the other
        // is 1 - v.
        int v = r.streams[0].strh.fccType == streamtypeVIDEO ? 0 : 1;
        const avitest::ReadStream& vs = r.streams[size_t(v)];
        const avitest::ReadStream& as = r.streams[size_t(1 - v)];
        // No position is skipped in this test, so the index has exactly one entry for each write.
        ASSERT_EQ(vs.odml.size(), 300u) << path;
        ASSERT_EQ(as.odml.size(), 400u) << path;
        ASSERT_EQ(r.MoviOf(v).size(), 300u);
        ASSERT_EQ(r.MoviOf(1 - v).size(), 400u);
        bool exact = true;
        for (size_t i = 0; i < 300; ++i) {
            // Gathered in one flag, so a damaged file gives one failure and not hundreds.
            // Comparing by position also catches chunks that changed places.
            exact &= r.Data(vs.odml[i].pos, vs.odml[i].size) == frames.frame(LONG(i));
        }
        uint64_t soundBytes = 0;
        for (size_t i = 0; i < 400; ++i) {
            exact &= r.Data(as.odml[i].pos, as.odml[i].size) == SoundBlock(int(i));
            soundBytes += as.odml[i].size;
        }
        EXPECT_TRUE(exact) << path << " differs from what was written";
        // Adds up the indexed sizes, so the header's length must agree with what the index lists.
        EXPECT_EQ(as.strh.length, soundBytes);
    }
}

} // namespace
