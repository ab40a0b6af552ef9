// Registration of the x264 codec driver "x264vfw.dll" for this process alone, through a
// forwarding entry, and the reading of its state block, which the compressed video stream then
// hands back to the driver as the compressor's parameters.
#pragma once

#include <windows.h>
#include <vfw.h>

#include <memory>

// A driver entry of the standard form: loads "x264vfw.dll" by its bare name (once; never
// freed), and forwards the call unchanged to its "DriverProc". Without the library or the export
// it refuses: 0 for the driver messages (so the open fails), ICERR_UNSUPPORTED for the rest.
LRESULT CALLBACK DriverProcProxy(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM param1, LPARAM param2);

// ICInstall of DriverProcProxy as the video compressor "X264". Returns the system's answer
// (FALSE when it is still installed).
BOOL InstallCodecDriver();

// ICRemove of the compressor "X264".
BOOL RemoveCodecDriver();

// The driver's state block with the recorder's two settings: byte 604 = 0 (no log or
// statistics output) and byte 28 = 1 (one frame in, one frame out, zero latency).
struct CodecState {
    std::unique_ptr<BYTE[]> block;
    LONG size = 0;
};

enum class CodecStateResult {
    ok,
    openFailed, // ICOpen found no working driver
    badSize,    // no block of 605 bytes or more (or an absurd size): nothing allocated, nothing set
};

// Opens the compressor codecFourCC, reads its state and closes it again. Only on ok may a
// recording go on with the driver; the caller tells the user otherwise.
CodecStateResult ReadCodecState(DWORD codecFourCC, CodecState* state);
