// The one process-wide record that the user-interface thread, the start-up worker and the
// recording thread share: the control flags, the options a Start hands to its recording, the
// configuration record's names and the capture rectangle and file of the current recording.
// The two fields that one thread writes while another reads are atomics of their stated width;
// everything else is written before the threads that read it are started. outputPath alone is
// replaced while the user-interface thread may read it, so it sits behind its own lock. The
// objects of a recording's video and sound belong to the capture loop and the sound capture that
// the recording thread makes for each recording.
#pragma once

#include <windows.h>

#include "framework/win_lock.h"

#include <atomic>
#include <cstdint>
#include <string>

struct RecorderState {
    // The control window and start-up.
    struct Control {
        std::atomic<uint8_t> startupReady{0};
        std::atomic<uint8_t> isIdle{1};
        uint32_t elapsedSeconds = 0;
        HWND mainWindow = nullptr;
    } control;

    // What a Start sets for the recording it begins.
    struct Options {
        int32_t framesPerSecond = 20;
        int32_t recordSound = 0;
        int32_t drawCursor = 0;
    } options;

    // The configuration record's names, written once by the start-up worker.
    struct Config {
        std::string ddrawLibraryName;
        std::string ddrawEntryName;
        std::string codecName;
    } config;

    // The capture rectangle of the current or last recording, set by its recording thread.
    struct Capture {
        int32_t captureLeft = 0;
        int32_t captureTop = 0;
        int32_t captureWidth = 0;
        int32_t captureHeight = 0;
    } capture;

    // The full path of the current or last recording; empty until the first one is named.
    std::string OutputPath() const {
        WinLockGuard guard(outputPathLock);
        return outputPath;
    }
    void SetOutputPath(const std::string& path) {
        WinLockGuard guard(outputPathLock);
        outputPath = path;
    }

private:
    mutable WinLock outputPathLock;
    std::string outputPath;
};

extern RecorderState recorderState;
