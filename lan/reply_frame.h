#pragma once
// The module's reply frame: "%", the reply text, CR LF, all in one segment of
// at most 128 bytes.

#include <string>
#include <string_view>

// Returns the length of what lies between the "%" and the segment's final
// CR LF, or -2 when the frame is malformed (no leading "%" or no trailing CR
// LF). Two replies can share a segment (the second one answering a repeated
// send): `text` then ends at the first CR LF and is shorter than the length
// returned. `text` is left alone on -2.
int parseReplyFrame(std::string_view received, std::string& text);
