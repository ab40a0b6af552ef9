// Hands jobs to the Windows shell: the product's web page in the browser, the last recording
// selected in Explorer.
#pragma once

#include <string>

// Opens a web address; when no browser is associated, hands it to Internet Explorer.
void ShellOpen(std::string target);

// The product's web site.
std::string ProductWebAddress();
