// Entry point of x264vfw.dll: the installable-driver messages (load, open, close, free) and the
// dispatch of the compressor messages to the instance that DRV_OPEN made. The system (or the
// recorder's forwarding entry) calls it with the five standard arguments.
#include <windows.h>
#include <vfw.h>

#include <new>

#include "codec/codec_instance.h"

namespace {

DWORD Lower(DWORD fourCC) {
    DWORD result = 0;
    for (int i = 0; i < 4; ++i) {
        BYTE c = BYTE(fourCC >> (8 * i));
        if (c >= 'A' && c <= 'Z') {
            c = BYTE(c - 'A' + 'a');
        }
        result |= DWORD(c) << (8 * i);
    }
    return result;
}

// DRV_OPEN: a new instance for a video compressor opened as "x264" to compress or to be asked
// about; 0 refuses. Without an ICOPEN the driver is opened as a plain driver (to configure).
LRESULT Open(ICOPEN* open) {
    if (open != nullptr) {
        const bool ours = Lower(open->fccType) == ICTYPE_VIDEO && Lower(open->fccHandler) == Lower(kFourCCX264);
        const DWORD mode = open->dwFlags & 0xFF;
        const bool compressing = mode == ICMODE_COMPRESS || mode == ICMODE_FASTCOMPRESS || mode == ICMODE_QUERY;
        if (!ours || !compressing) {
            open->dwError = DWORD(ICERR_UNSUPPORTED);
            return 0;
        }
    }
    CodecInstance* instance = new (std::nothrow) CodecInstance;
    if (instance == nullptr) {
        if (open != nullptr) {
            open->dwError = DWORD(ICERR_MEMORY);
        }
        return 0;
    }
    if (open != nullptr) {
        open->dwError = ICERR_OK;
    }
    return reinterpret_cast<LRESULT>(instance);
}

LRESULT Dispatch(CodecInstance* c, UINT message, LPARAM p1, LPARAM p2) {
    auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(p1);
    auto* out = reinterpret_cast<BITMAPINFOHEADER*>(p2);
    switch (message) {
    case ICM_GETINFO:
        return c->GetInfo(reinterpret_cast<ICINFO*>(p1), DWORD(p2));
    case ICM_GETSTATE:
        return c->GetState(reinterpret_cast<void*>(p1), DWORD(p2));
    case ICM_SETSTATE:
        return c->SetState(reinterpret_cast<const void*>(p1), DWORD(p2));
    case ICM_COMPRESS_QUERY:
        return c->CompressQuery(in, out);
    case ICM_COMPRESS_GET_FORMAT:
        return c->CompressGetFormat(in, out);
    case ICM_COMPRESS_GET_SIZE:
        return c->CompressGetSize(in);
    case ICM_COMPRESS_FRAMES_INFO:
        return c->CompressFramesInfo(reinterpret_cast<const ICCOMPRESSFRAMES*>(p1));
    case ICM_COMPRESS_BEGIN:
        return c->CompressBegin(in, out);
    case ICM_COMPRESS:
        return c->Compress(reinterpret_cast<const ICCOMPRESS*>(p1));
    case ICM_COMPRESS_END:
        return c->CompressEnd();
    case ICM_DECOMPRESS_QUERY:
    case ICM_DECOMPRESS_GET_FORMAT:
    case ICM_DECOMPRESS_BEGIN:
        return ICERR_BADFORMAT; // a compressor only
    default:
        // No configuration dialog, no about box, no quality scale of our own: the settings live
        // in the state block.
        return ICERR_UNSUPPORTED;
    }
}

} // namespace

extern "C" LRESULT WINAPI DriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM param1, LPARAM param2) {
    try {
        switch (message) {
        // The ids of these first messages are not ours to use.
        case DRV_LOAD:
        case DRV_FREE:
        case DRV_ENABLE:
        case DRV_DISABLE:
            return 1;
        case DRV_OPEN:
            return Open(reinterpret_cast<ICOPEN*>(param2));
        case DRV_CLOSE:
            delete reinterpret_cast<CodecInstance*>(driverId);
            return 1;
        case DRV_QUERYCONFIGURE:
            return 0;
        case DRV_CONFIGURE:
            return DRVCNF_CANCEL;
        case DRV_INSTALL:
        case DRV_REMOVE:
            return DRVCNF_OK;
        default:
            break;
        }
        if (message < DRV_USER) {
            return DefDriverProc(driverId, driver, message, param1, param2);
        }
        CodecInstance* instance = reinterpret_cast<CodecInstance*>(driverId);
        if (instance == nullptr) {
            return ICERR_BADHANDLE;
        }
        return Dispatch(instance, message, param1, param2);
    } catch (...) {
        return ICERR_INTERNAL; // nothing may unwind into the caller
    }
}
