#pragma once

#include "Access.h"
#include "AccessLog.h"
#include "RecordStore.h"

#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace server {

struct ServerOptions
{
    std::string host = "127.0.0.1";
    int port = 8080; // 0: any free port
    std::string studies;
    std::string page; // the browser station's page folder; empty: no page is served
    std::string admin; // the experimenter's page folder, served at /admin/; empty: none
    // Connections served at once: each open connection holds a thread while it is open.
    int threads = 128;
    // Connections one address may hold open at once; 0: no limit. Not applied behind a proxy,
    // where every connection comes from the proxy.
    int connectionsPerAddress = 32;
    // Sessions one address may start in a minute; 0: no limit.
    int sessionsPerMinute = 30;
    // A client that sends or takes nothing for this long is dropped.
    int timeoutSeconds = 10;
    // Behind a proxy every request comes from the proxy: the subject's address is the one the
    // proxy puts last in X-Forwarded-For. Only then is that header believed.
    bool behindProxy = false;
    // Where the access log goes: "-" the standard error, else a file; empty: nowhere.
    std::string accessLog;
};

// The HTTP side of the records server: the subject's and the experimenter's requests, each
// checked, authorised and handed to the store.
class RecordsServer
{
public:
    RecordsServer(RecordStore &store, ServerOptions options);
    ~RecordsServer();
    RecordsServer(const RecordsServer &) = delete;
    RecordsServer &operator=(const RecordsServer &) = delete;

    // False when the access log cannot be opened.
    bool LogOpen() const;
    // Binds the listening socket; the port bound, or -1.
    int Bind();
    // Serves until Stop.
    bool Run();
    void Stop();

private:
    void Route();
    template<typename Work>
    std::function<void(const httplib::Request &, httplib::Response &)>
    Authorised(Action action, int sessionGroup, Work work);

    RecordStore &store_;
    ServerOptions options_;
    Access access_;
    std::unique_ptr<AccessLog> log_;
    std::unique_ptr<httplib::Server> http_;
};

} // namespace server
