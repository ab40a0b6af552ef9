// The forwarding driver entry, the per-process install and removal of the "X264" compressor,
// and the read of its state block with the two bytes the recorder sets.
#include "video/codec_registration.h"

namespace {

constexpr DWORD kHandlerX264 = mmioFOURCC('X', '2', '6', '4');
constexpr LONG kZeroLatencyByte = 28;
constexpr LONG kLogLevelByte = 604;
// Anything larger is not a state block but an error code read as a size.
constexpr LONG kLargestState = 1 << 20;

using DriverEntry = LRESULT(CALLBACK*)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);

} // namespace

LRESULT CALLBACK DriverProcProxy(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM param1, LPARAM param2) {
    HMODULE library = GetModuleHandleA("x264vfw.dll");
    if (library == nullptr) {
        library = LoadLibraryA("x264vfw.dll");
    }
    DriverEntry entry =
        library ? reinterpret_cast<DriverEntry>(reinterpret_cast<void*>(GetProcAddress(library, "DriverProc")))
                : nullptr;
    if (entry == nullptr) {
        return message < DRV_USER ? 0 : ICERR_UNSUPPORTED;
    }
    return entry(driverId, driver, message, param1, param2);
}

BOOL InstallCodecDriver() {
    return ICInstall(ICTYPE_VIDEO, kHandlerX264, reinterpret_cast<LPARAM>(&DriverProcProxy), nullptr,
                     ICINSTALL_FUNCTION);
}

BOOL RemoveCodecDriver() {
    return ICRemove(ICTYPE_VIDEO, kHandlerX264, 0);
}

CodecStateResult ReadCodecState(DWORD codecFourCC, CodecState* state) {
    state->block.reset();
    state->size = 0;
    HIC driver = ICOpen(ICTYPE_VIDEO, codecFourCC, ICMODE_COMPRESS);
    if (driver == nullptr) {
        return CodecStateResult::openFailed;
    }
    const LRESULT size = ICSendMessage(driver, ICM_GETSTATE, 0, 0);
    if (size <= kLogLevelByte || size > kLargestState) {
        ICClose(driver);
        return CodecStateResult::badSize;
    }
    state->block.reset(new BYTE[size]());
    state->size = LONG(size);
    ICSendMessage(driver, ICM_GETSTATE, reinterpret_cast<DWORD_PTR>(state->block.get()), DWORD_PTR(size));
    state->block[kLogLevelByte] = 0;
    state->block[kZeroLatencyByte] = 1;
    ICClose(driver);
    return CodecStateResult::ok;
}
