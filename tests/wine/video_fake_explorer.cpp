// Stands in for explorer.exe in the end-to-end tests: the recorder's view link runs "explorer"
// from the search path, and the working folder comes before the system's. Writes its command
// line to explorer-command.txt beside itself and ends.
#include <windows.h>

#include <cstdio>
#include <cstring>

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
    return 0;
}
