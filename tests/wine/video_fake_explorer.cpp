// Stands in for explorer.exe in the end-to-end tests: the recorder's view link runs "explorer"
// from the search path, and the working folder comes before the system's. Writes its command
// line to explorer-command.txt beside itself (and in UTF-8 to explorer-command-utf8.txt) and ends.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main() {
    char path[MAX_PATH + 32] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = std::strrchr(path, '\\');
    if (slash == nullptr) {
        return 1;
    }
    std::strcpy(slash + 1, "explorer-command.txt");
    FILE* file = std::fopen(path, "ab");
    if (file == nullptr) {
        return 1;
    }
    std::fprintf(file, "%s\n", GetCommandLineA());
    std::fclose(file);
    // The command line as it came, in UTF-8: the 8-bit one holds "?" for what the system's code
    // page cannot hold (a folder named in Chinese on a Western system).
    std::strcpy(slash + 1, "explorer-command-utf8.txt");
    file = std::fopen(path, "ab");
    if (file == nullptr) {
        return 1;
    }
    const wchar_t* wide = GetCommandLineW();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string line(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &line[0], bytes, nullptr, nullptr);
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
    return 0;
}
