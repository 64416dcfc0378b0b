#pragma once

#include <vector>

namespace quenvira::standin::detail {

// The accepted sockets of this process whose local port is local_port (remote_port 0: any
// peer). The HTTP server does not hand its connection sockets to handlers, so they are found by
// their addresses in the process's descriptor table.
std::vector<int> FindConnectionSockets(int local_port, int remote_port = 0);

}  // namespace quenvira::standin::detail
