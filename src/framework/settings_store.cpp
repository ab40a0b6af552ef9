// Reading and writing the remembered choices under HKCU\Software\Vant Recorder.
#include "framework/settings_store.h"

#include <memory>
#include <type_traits>

namespace {

constexpr const char kSettingsKey[] = "Software\\Vant Recorder";

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using ScopedKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

ScopedKey OpenSettings(bool create) {
    HKEY key = nullptr;
    LONG result = create ? RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                           nullptr, &key, nullptr)
                         : RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key);
    return ScopedKey(result == ERROR_SUCCESS ? key : nullptr);
}

} // namespace

std::string ReadUserString(const char* name, const std::string& fallback) {
    ScopedKey key = OpenSettings(false);
    if (!key) {
        return fallback;
    }
    char value[512] = {};
    DWORD type = 0;
    DWORD size = sizeof(value) - 1;
    if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return fallback;
    }
    value[size < sizeof(value) ? size : sizeof(value) - 1] = '\0';
    return value;
}

DWORD ReadUserNumber(const char* name, DWORD fallback) {
    ScopedKey key = OpenSettings(false);
    if (!key) {
        return fallback;
    }
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        return fallback;
    }
    return value;
}

bool WriteUserString(const char* name, const std::string& value) {
    ScopedKey key = OpenSettings(true);
    return key && RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool WriteUserNumber(const char* name, DWORD value) {
    ScopedKey key = OpenSettings(true);
    return key && RegSetValueExA(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
                      ERROR_SUCCESS;
}
