// A device on a pseudo-terminal served by ser2net on a loopback port: the
// network line a test opens by its URL.
#pragma once
#include <string>

#include "support/Pty.h"
#include "support/Ser2net.h"

namespace varnex::test {

struct ServedPty {
    Pty device;
    Ser2net server;

    // The terminal served by `kind` and the server started; false, with
    // *why, when either failed.
    bool Start(Ser2net::Kind kind, std::string* why) {
        if (!device.ok()) {
            *why = "no pseudo-terminal";
            return false;
        }
        server.Serve(device.slavePath(), kind);
        if (!server.Start()) {
            *why = server.Error();
            return false;
        }
        return true;
    }
};

}  // namespace varnex::test
