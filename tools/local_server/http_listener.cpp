#include "tools/local_server/http_listener.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>

bool HttpListener::Start(std::unique_ptr<httplib::Server> server, const std::string& address,
                         int port) {
  Stop();
  if (!server) return false;
  // httplib's default is SO_REUSEPORT, with which a second server binds the
  // same port and the two share its connections; a port taken is a failure.
  server->set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port == 0) {
    port = server->bind_to_any_port(address);
    if (port <= 0) return false;
  } else if (!server->bind_to_port(address, port)) {
    return false;
  }
  // The socket already listens; connections wait in its backlog until the loop runs.
  m_server = std::move(server);
  m_port = port;
  httplib::Server* raw = m_server.get();
  m_thread = std::thread([raw] { raw->listen_after_bind(); });
  // httplib's stop ends only a loop that already runs.
  const auto bound = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(kStartSeconds));
  while (!raw->is_running()) {
    if (std::chrono::steady_clock::now() > bound) {
      Stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool HttpListener::Serve(Handler handle, const std::string& address, int port) {
  auto server = std::make_unique<httplib::Server>();
  server->set_keep_alive_max_count(1);
  auto route = [handle = std::move(handle)](const httplib::Request& request,
                                            httplib::Response& response) {
    handle(request, response);
  };
  server->Get(".*", route);
  server->Post(".*", route);
  server->Put(".*", route);
  server->Patch(".*", route);
  server->Delete(".*", route);
  server->Options(".*", route);
  return Start(std::move(server), address, port);
}

void HttpListener::Stop() {
  if (!m_server) return;
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  m_server.reset();
  m_port = 0;
}
