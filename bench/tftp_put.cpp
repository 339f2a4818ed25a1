// One TFTP put with the modules' client, for bench/tftp_bench.sh: the
// transfer alone (no command channel, no pause before the request).
//
//   tftp_put ADDRESS FILE REMOTE_NAME
//
// Exit code 0 when the server acknowledged the whole file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>

#include <cstdio>

#include "net/unique_fd.h"
#include "shell/message_boxes.h"
#include "shell/worker_context.h"
#include "webimage/tftp_client.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tftp_put ADDRESS FILE REMOTE_NAME\n");
        return 2;
    }
    in_addr address{};
    if (inet_pton(AF_INET, argv[1], &address) != 1) {
        std::fprintf(stderr, "tftp_put: bad address %s\n", argv[1]);
        return 2;
    }
    UniqueFd file(::open(argv[2], O_RDONLY | O_CLOEXEC));
    if (!file) {
        std::perror(argv[2]);
        return 1;
    }
    NullProgress progress;
    RecordingMessageBoxes boxes;
    WorkerContext ctx{.stop = {},
                      .progress = progress,
                      .memo = {},
                      .boxes = boxes,
                      .onGui = [](const std::function<void()>& fn) { fn(); },
                      .beep = {}};
    TftpTiming timing;
    timing.requestPause = std::chrono::milliseconds(0);
    TftpClient client(ctx, timing);
    const TftpPutResult r = client.put(address.s_addr, htons(69), argv[3], file.get());
    if (r != TftpPutResult::Ok) std::fprintf(stderr, "tftp_put: put failed\n");
    return r == TftpPutResult::Ok ? 0 : 1;
}
