#pragma once
// mgrctl web: the LAN module's web pages. `convert` turns a directory into a
// web image; `upload` sends an image to the module over TFTP after telling it
// to take one.

#include <string>

struct WebConvertOptions {
    std::string sourceDir;
    std::string output;  // the image, ending in ".anf"
    bool json = false;
};

// Exit code 0 converted, 1 failed (the image stays as far as it was written),
// 2 refused before anything was written, 130 cancelled by Ctrl-C.
int runWebConvert(const WebConvertOptions& o);

struct WebUploadOptions {
    std::string ip;
    std::string mac;
    std::string file;      // the image (.anf)
    std::string loginKey;  // 32 hex digits; empty: the configured key
    bool passwordStdin = false;
    double timeScale = 1.0;  // stretches every wait (tests run the protocol faster)
};

// Exit code 0 uploaded, 1 failed, 2 refused before anything was sent, 130
// cancelled by Ctrl-C; every failure's message is on stderr.
int runWebUpload(const WebUploadOptions& o);
