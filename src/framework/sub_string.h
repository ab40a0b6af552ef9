// Field extraction from separated text ("a|b|c"), aware of double-byte code pages: a separator
// byte that is the second byte of a double-byte character does not split. Pure C++.
#pragma once

#include <string>

// Tells whether a byte starts a double-byte character in the code page in use.
using LeadBytePredicate = bool (*)(unsigned char);

// Code page 936 (GBK): lead bytes are 0x81 to 0xFE.
bool IsCp936LeadByte(unsigned char byte);
// Single-byte code pages.
bool IsNeverLeadByte(unsigned char byte);

// Field 0 is the text before the first separator; field i the text after the i-th separator up
// to the next one or the end. Returns false (and an empty field) when the text has fewer
// separators than index.
bool ExtractSubString(std::string& field, const char* text, int index, char separator, LeadBytePredicate isLead);
