// Records like the recording thread does, with the real sound side: opens an AVI file, starts
// the sound capture, writes a small picture on the grid that starts at the sound's start (white
// frames where the caller asked for flashes, after a set-up delay like the video encoder's), stops
// at a given time and finishes the sound side before it releases the file. The test driver
// (audio_check.py) feeds the sound server and checks the files with ffprobe and ffmpeg.
//
//   audio_recording_tool OUT.avi SECONDS [flash=MS,MS,...] [setup=MS] [repeat=N] [fps=N] [at=TIME]
//                        [devices=NAME|NAME] [pause=FROM-TO,FROM-TO,...] [sleep=FROM-TO,...]
// pause: the recording paused and resumed at those ms after the sound's start, as the control
// window does it; the picture is paced on the recorded clock, as the capture loop is. sleep: the
// same as the machine's suspend and resume are told (the wake has the devices watched).
// devices: the wave-in devices to record by name (two are mixed), instead of the user's choice.
// Prints "clock T", then per recording "start N soundStartTime device HANDLE sound 0|1",
// "stopped N elapsed MS", "finished N wait MS" (how long the sound side's Finish took) and "device N
// deliveries D samples S gap MS end E ratio R estimate X engaged 0|1 jumps J lost L reopens O failed F
// last C gaps G silence S" (what the sound thread saw of the device and of its clock; the reopens after a wake, the
// wave-in calls that failed and the last one's result), with two devices "mix N devices D stopped MASK limited S" and
// the second device's "partner N ..." line like the device line.
#include "audio/audio_thread.h"
#include "audio/sound_capture.h"
#include "audio/sound_source.h"
#include "avifile/avi_file.h"
#include "recording/recording_pause.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr int kFrameBytes = kWidth * kHeight * 3;
// A flash stays on the screen this long.
constexpr DWORD kFlashMs = 150;

struct Options {
    std::string path;
    DWORD seconds = 5;
    std::vector<DWORD> flashes; // ms after the sound's start
    DWORD setupMs = 600;
    int repeat = 1;
    int fps = 15;
    DWORD at = 0; // timeGetTime() to start at; 0: at once
    std::vector<std::string> devices;
    struct Pause {
        DWORD from; // ms after the sound's start
        DWORD to;
        bool sleep;
    };
    std::vector<Pause> pauses; // in time order
};

void PrintDevice(const char* what, int index, const SoundCaptureReport& report) {
    std::printf("%s %d deliveries %d samples %lld gap %lu end %lld ratio %.7f estimate %+.7f engaged %d "
                "jumps %d lost %lld reopens %d failed %d last %d gaps %d silence %lld\n",
                what, index, report.deliveries, static_cast<long long>(report.deliveredSamples),
                static_cast<unsigned long>(report.longestGapMs), static_cast<long long>(report.trackEndSample),
                report.driftRatio, report.driftEstimate, report.driftEngaged, report.driftJumps,
                static_cast<long long>(report.driftLost), report.reopens, report.failedCalls, report.lastFailure,
                report.gaps, static_cast<long long>(report.gapSilence));
}

std::vector<SoundDevice> NamedDevices(const std::vector<std::string>& wanted) {
    std::vector<std::string> names = WaveInDeviceNames();
    std::vector<SoundDevice> devices;
    for (const std::string& name : wanted) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                devices.push_back(SoundDevice{static_cast<UINT>(i), name});
                break;
            }
        }
    }
    return devices;
}

std::atomic<DWORD> stopAt{0};
// The recording's stop flag, as the control window's isIdle.
std::atomic<uint8_t> stopped{0};

DWORD WINAPI StopperThread(LPVOID) {
    // Stop, as the control window does it: only the stop flag changes.
    while (static_cast<int32_t>(timeGetTime() - stopAt.load()) < 0) {
        Sleep(1);
    }
    stopped.store(1);
    return 0;
}

DWORD pauseOrigin = 0;
const Options* pauseOptions = nullptr;

void SleepUntil(DWORD due) {
    int32_t wait = static_cast<int32_t>(due - timeGetTime());
    if (wait > 0) {
        Sleep(static_cast<DWORD>(wait));
    }
}

DWORD WINAPI PauserThread(LPVOID) {
    for (const auto& pause : pauseOptions->pauses) {
        SleepUntil(pauseOrigin + pause.from);
        if (pause.sleep) {
            SuspendRecording();
        } else {
            PauseRecording();
        }
        SleepUntil(pauseOrigin + pause.to);
        if (pause.sleep) {
            WakeRecording();
        } else {
            ResumeRecording();
        }
    }
    return 0;
}

AviStream* MakePictureStream(AviFile* file, int fps) {
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.fccHandler = mmioFOURCC('D', 'I', 'B', ' ');
    info.dwScale = 1;
    info.dwRate = static_cast<DWORD>(fps);
    info.dwQuality = 0xFFFFFFFFu;
    info.rcFrame = {0, 0, kWidth, kHeight};
    AviStream* stream = nullptr;
    if (AviFileCreateStream(file, &stream, &info) != AVIERR_OK) {
        return nullptr;
    }
    BITMAPINFOHEADER format{};
    format.biSize = sizeof(format);
    format.biWidth = kWidth;
    format.biHeight = kHeight;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = BI_RGB;
    format.biSizeImage = kFrameBytes;
    AviStreamSetFormat(stream, 0, &format, sizeof(format));
    return stream;
}

bool Flashing(const Options& options, int32_t sinceStart) {
    for (DWORD flash : options.flashes) {
        if (sinceStart >= static_cast<int32_t>(flash) && sinceStart < static_cast<int32_t>(flash + kFlashMs)) {
            return true;
        }
    }
    return false;
}

// The capture loop's pacing on the sound's grid: position p is grabbed at start + p / fps.
// Returns the position after the last frame written: where the sound track is to end.
int32_t WritePicture(AviFile* file, const Options& options, DWORD origin, const RecordedClock& clock) {
    Sleep(options.setupMs); // what the grabber and encoder set-up would take
    AviStream* stream = MakePictureStream(file, options.fps);
    int32_t pictureEnd = 0;
    static BYTE frame[kFrameBytes];
    for (int64_t position = 0;; ++position) {
        // On the recorded clock, which stands still while paused (the pauses begin after the start).
        DWORD due = origin + static_cast<DWORD>(position * 1000 / options.fps);
        int32_t wait = static_cast<int32_t>(due - clock.Now());
        if (wait < 0) {
            continue; // set-up time: these positions stay empty
        }
        bool going = true;
        while (going && (wait = static_cast<int32_t>(due - clock.Now())) > 0) {
            Sleep(static_cast<DWORD>(wait));
            going = clock.WaitWhilePaused();
        }
        if (!going) {
            break;
        }
        std::memset(frame, Flashing(options, static_cast<int32_t>(timeGetTime() - origin)) ? 255 : 0, kFrameBytes);
        AviStreamWrite(stream, static_cast<LONG>(position), 1, frame, kFrameBytes, AVIIF_KEYFRAME, nullptr, nullptr);
        pictureEnd = static_cast<int32_t>(position + 1);
        // As the capture loop does: Stop is looked at after the frame of the pass.
        if (stopped.load() != 0) {
            break;
        }
    }
    AviStreamRelease(stream);
    return pictureEnd;
}

int Record(const Options& options, int index) {
    std::string path = options.path;
    if (index > 0) {
        path.insert(path.size() - 4, "-" + std::to_string(index));
    }
    stopped.store(0);
    AviFileInit();
    AviFile* file = nullptr;
    if (AviFileOpen(&file, path.c_str()) != AVIERR_OK) {
        std::printf("cannot create %s\n", path.c_str());
        return 1;
    }
    DWORD before = timeGetTime();
    ClearRecordingPauses();
    auto clock = std::make_shared<PausedClock>(stopped);
    SoundCapture capture(file, clock, options.fps);
    if (!options.devices.empty()) {
        std::vector<SoundDevice> devices = NamedDevices(options.devices);
        if (devices.size() != options.devices.size()) {
            std::printf("devices not listed\n");
            return 1;
        }
        capture.UseDevices(devices);
    }
    bool sound = capture.Start() == SoundCapture::StartResult::started;
    DWORD origin = sound ? capture.StartTime() : before;
    std::printf("start %d %lu device %p sound %d\n", index, static_cast<unsigned long>(origin),
                static_cast<void*>(capture.Session()->device), sound ? 1 : 0);
    std::fflush(stdout);
    stopAt.store(origin + options.seconds * 1000);
    HANDLE stopper = CreateThread(nullptr, 0, StopperThread, nullptr, 0, nullptr);
    pauseOrigin = origin;
    pauseOptions = &options;
    HANDLE pauser = CreateThread(nullptr, 0, PauserThread, nullptr, 0, nullptr);
    int32_t pictureEnd = WritePicture(file, options, origin, *clock);
    std::printf("stopped %d elapsed %ld\n", index, static_cast<long>(timeGetTime() - origin));
    std::fflush(stdout);
    DWORD finishing = timeGetTime();
    capture.Finish(pictureEnd);
    std::printf("finished %d wait %lu flag %d\n", index, static_cast<unsigned long>(timeGetTime() - finishing),
                capture.Running() ? 0 : 1);
    const SoundCaptureReport& report = capture.Report();
    PrintDevice("device", index, report);
    if (std::shared_ptr<SoundSession> partner = capture.Session()->partner) {
        std::printf("mix %d devices %d stopped %d limited %lld\n", index, report.mixedDevices, report.stoppedDevices,
                    static_cast<long long>(report.limitedSamples));
        PrintDevice("partner", index, partner->report);
    }
    std::fflush(stdout);
    AviFileRelease(file);
    AviFileExit();
    WaitForSingleObject(stopper, INFINITE);
    CloseHandle(stopper);
    WaitForSingleObject(pauser, INFINITE);
    CloseHandle(pauser);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: audio_recording_tool OUT.avi SECONDS [flash=MS,...] [setup=MS] [repeat=N] [fps=N] [at=TIME]\n");
        return 2;
    }
    Options options;
    options.path = argv[1];
    options.seconds = static_cast<DWORD>(std::atoi(argv[2]));
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value = arg.substr(arg.find('=') + 1);
        if (arg.rfind("flash=", 0) == 0) {
            for (size_t at = 0; at < value.size();) {
                options.flashes.push_back(static_cast<DWORD>(std::atol(value.c_str() + at)));
                size_t comma = value.find(',', at);
                at = comma == std::string::npos ? value.size() : comma + 1;
            }
        } else if (arg.rfind("setup=", 0) == 0) {
            options.setupMs = static_cast<DWORD>(std::atol(value.c_str()));
        } else if (arg.rfind("repeat=", 0) == 0) {
            options.repeat = std::atoi(value.c_str());
        } else if (arg.rfind("at=", 0) == 0) {
            options.at = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (arg.rfind("devices=", 0) == 0) {
            for (size_t at = 0; at <= value.size();) {
                size_t bar = value.find('|', at);
                options.devices.push_back(value.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
                at = bar == std::string::npos ? value.size() + 1 : bar + 1;
            }
        } else if (arg.rfind("pause=", 0) == 0 || arg.rfind("sleep=", 0) == 0) {
            for (size_t at = 0; at < value.size();) {
                char* to = nullptr;
                DWORD from = std::strtoul(value.c_str() + at, &to, 10);
                options.pauses.push_back({from, std::strtoul(to + 1, nullptr, 10), arg[0] == 's'});
                size_t comma = value.find(',', at);
                at = comma == std::string::npos ? value.size() : comma + 1;
            }
        } else if (arg.rfind("fps=", 0) == 0) {
            options.fps = std::atoi(value.c_str());
        }
    }
    std::sort(options.pauses.begin(), options.pauses.end(),
              [](const Options::Pause& a, const Options::Pause& b) { return a.from < b.from; });
    timeBeginPeriod(1);
    std::printf("clock %lu\n", static_cast<unsigned long>(timeGetTime()));
    std::fflush(stdout);
    // Recordings in several processes at once start together (and end together): a Wine
    // process that starts or ends can cost the others' sound a period.
    while (options.at != 0 && static_cast<int32_t>(timeGetTime() - options.at) < 0) {
        Sleep(1);
    }
    for (int i = 0; i < options.repeat; ++i) {
        if (Record(options, i) != 0) {
            return 1;
        }
    }
    timeEndPeriod(1);
    return 0;
}
