/*
 * Checks the frame's "%" start and closing CR LF, and returns the reply's first line and the body
 * length.
 */
#include "lan/reply_frame.h"

int parseReplyFrame(std::string_view received, std::string& text) {
    const std::size_t n = received.size();
    if (n < 3 || received[0] != '%' || received.substr(n - 2) != "\r\n") return -2;
    const std::string_view body = received.substr(1, n - 3);
    text.assign(body.substr(0, body.find("\r\n")));
    return static_cast<int>(n - 3);
}
