// Makes the program's encoded texts. Reads a list of "name<TAB>text" lines (UTF-8), turns each
// text into code page 936 bytes, encodes it with the program's key and writes a header of
// constants; with --check it only tells whether that header is up to date. A single argument
// that is not a file prints the encoding of that text.
#include "framework/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ToCp936(const std::string& utf8, std::string& out) {
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::vector<char> input(utf8.begin(), utf8.end());
    std::vector<char> output(utf8.size() * 2 + 16);
    char* in = input.data();
    size_t inLeft = input.size();
    char* o = output.data();
    size_t outLeft = output.size();
    size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) {
        return false;
    }
    out.assign(output.data(), output.size() - outLeft);
    return true;
}

std::string MakeHeader(std::istream& list, bool& ok) {
    std::ostringstream header;
    header << "// The program's stored texts, encoded. Made by tools/encode_text from src/res/texts.txt;\n"
              "// do not edit by hand. Decode each with DecodeText just before its use.\n"
              "#pragma once\n\n"
              "namespace encoded_text {\n";
    std::string line;
    int number = 0;
    while (std::getline(list, line)) {
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) {
            std::cerr << "encode_text: line " << number << ": expected name<TAB>text\n";
            ok = false;
            continue;
        }
        std::string bytes;
        if (!ToCp936(line.substr(tab + 1), bytes)) {
            std::cerr << "encode_text: line " << number << ": not representable in code page 936\n";
            ok = false;
            continue;
        }
        header << "constexpr const char k" << line.substr(0, tab) << "[] = \""
               << EncodeText(bytes, text_codec::kInitialKey) << "\";\n";
    }
    header << "} // namespace encoded_text\n";
    return header.str();
}

} // namespace

int main(int argc, char** argv) {
    bool check = argc == 4 && std::string(argv[1]) == "--check";
    if (argc == 2) {
        std::ifstream probe(argv[1]);
        if (!probe) {
            std::string bytes;
            if (!ToCp936(argv[1], bytes)) {
                std::cerr << "encode_text: not representable in code page 936\n";
                return 1;
            }
            std::cout << EncodeText(bytes, text_codec::kInitialKey) << "\n";
            return 0;
        }
    }
    if (argc != 3 && !check) {
        std::cerr << "usage: encode_text TEXT | encode_text LIST HEADER | encode_text --check LIST HEADER\n";
        return 2;
    }
    const char* listPath = argv[check ? 2 : 1];
    const char* headerPath = argv[check ? 3 : 2];
    std::ifstream list(listPath);
    if (!list) {
        std::cerr << "encode_text: cannot read " << listPath << "\n";
        return 1;
    }
    bool ok = true;
    std::string header = MakeHeader(list, ok);
    if (!ok) {
        return 1;
    }
    if (check) {
        std::ifstream existing(headerPath);
        std::stringstream current;
        current << existing.rdbuf();
        if (current.str() != header) {
            std::cerr << "encode_text: " << headerPath << " is out of date; run encode_text " << listPath << " "
                      << headerPath << "\n";
            return 1;
        }
        return 0;
    }
    std::ofstream out(headerPath, std::ios::binary);
    out << header;
    if (!out) {
        std::cerr << "encode_text: cannot write " << headerPath << "\n";
        return 1;
    }
    return 0;
}
