#include "ServerTestSupport.h"
#include "TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the server says when it starts, on both its outputs: it serves for two seconds and is
// then ended as a service manager ends it.
std::string SaidAtStart(const std::vector<std::string> &arguments)
{
    std::string line = "exec timeout -s TERM 2 '" + std::string(VELTRAN_SERVER) + "' --port 0";
    for (const std::string &a : arguments)
        line += " '" + a + "'";
    return servertest::RunCommand({"/bin/sh", "-c", line + " 2>&1"}).out;
}

// Before the first subject comes, the server tells what the subjects would miss, and how to give
// it; with all there, it names each study's link.
TEST(ServerStart, TellsWhatIsMissing)
{
    struct Case
    {
        const char *name;
        bool study;
        bool page;
        std::vector<std::string> told;
        std::vector<std::string> notTold;
    };
    const Case cases[] = {
        {"no study but one under a name that makes no link",
         false,
         true,
         {"no study in ", "veltran-companion new --online ", "/NAME --items FILE --fillers FILE",
          "/my study is not served: a study's folder is named from letters"},
         {"holds no index.html"}},
        {"a page folder without the page",
         true,
         false,
         {"holds no index.html", "Give the page folder with --page DIR", "/s/demo/"},
         {"no study in"}},
        {"all there", true, true, {"study demo at http://127.0.0.1:", "/s/demo/\n"}, {"get 404"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        fs::create_directories(folder.path + "/studies");
        fs::create_directories(folder.path + "/page");
        if (c.study) {
            folder.Write("studies/demo/testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
            folder.Write("studies/demo/fillers.txt", "vegr\tlem\t4\r\n");
            servertest::WriteScriptSounds(folder.path + "/studies/demo");
        }
        if (c.page)
            folder.Write("page/index.html", "<!doctype html>");
        if (!c.study)
            folder.Write("studies/my study/testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
        const std::string said
            = SaidAtStart({"--studies", folder.path + "/studies", "--page", folder.path + "/page"});
        EXPECT_NE(said.find("listening on"), std::string::npos) << said;
        for (const std::string &text : c.told)
            EXPECT_NE(said.find(text), std::string::npos) << text << " in\n" << said;
        for (const std::string &text : c.notTold)
            EXPECT_EQ(said.find(text), std::string::npos) << text << " in\n" << said;
    }
}

// A study made by another user (root, with sudo) under a umask that kept it from others: the
// server, run as a user of its own, is told the folder it cannot open, not only that there is no
// study. Run by root, the server is started as nobody, whom the permissions do hold back.
TEST(ServerStart, AStudyFolderItsUserCannotOpenIsTold)
{
    TempFolder folder;
    fs::permissions(folder.path, fs::perms(0755));
    folder.Write("studies/demo/testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
    folder.Write("studies/demo/fillers.txt", "vegr\tlem\t4\r\n");
    fs::permissions(folder.path + "/studies", fs::perms(0755));
    fs::permissions(folder.path + "/studies/demo", fs::perms(0700));
    fs::create_directories(folder.path + "/data");
    std::string line = "exec ";
    std::string server = VELTRAN_SERVER;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((folder.path + "/data").c_str(), 65534, 65534), 0);
        line += "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
        // A copy the other user can reach: the build may lie in a folder only root enters.
        server = folder.path + "/veltran-server";
        fs::copy_file(VELTRAN_SERVER, server);
        fs::permissions(server, fs::perms(0755));
    }
    line += "timeout -s TERM 2 '" + server + "' --port 0 --studies '" + folder.path
        + "/studies' --data '" + folder.path + "/data' 2>&1";
    const std::string said = servertest::RunCommand({"/bin/sh", "-c", line}).out;
    EXPECT_NE(said.find("listening on"), std::string::npos) << said;
    for (const std::string &text :
         {folder.path + "/studies/demo is not served: this server's user cannot open it",
          "chmod -R a+rX " + folder.path + "/studies/demo", std::string("no study in ")})
        EXPECT_NE(said.find(text), std::string::npos) << text << " in\n" << said;
}

TEST(ServerStart, AStudiesFolderThatIsNotThereIsTold)
{
    TempFolder folder;
    const std::string said = SaidAtStart({"--studies", folder.path + "/none"});
    EXPECT_NE(said.find(folder.path + "/none is not there"), std::string::npos) << said;
    EXPECT_EQ(said.find("listening on"), std::string::npos) << said;
}

// Installed as a package installs it, the server finds the page and the experimenter's page
// beside itself without --page and --admin, wherever the package was unpacked.
TEST(ServerStart, ThePageInstalledBesideTheServerIsServedWithoutPage)
{
    TempFolder folder;
    const std::string root = folder.path + "/root";
    fs::create_directories(root + "/usr/bin");
    fs::copy_file(VELTRAN_SERVER, root + "/usr/bin/veltran-server");
    fs::permissions(root + "/usr/bin/veltran-server", fs::perms(0755));
    folder.Write("root/usr/share/veltran-server/page/index.html", "<!doctype html>installed");
    folder.Write("root/usr/share/veltran-server/admin/index.html", "<!doctype html>admin");
    folder.Write("studies/demo/testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
    folder.Write("studies/demo/fillers.txt", "vegr\tlem\t4\r\n");
    servertest::ServerProcess server({"--studies", folder.path + "/studies"},
                                     root + "/usr/bin/veltran-server");
    httplib::Client client("127.0.0.1", server.port);
    const auto page = client.Get("/s/demo/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html>installed");
    const auto admin = client.Get("/admin/");
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->body, "<!doctype html>admin");
}

} // namespace

namespace {

// The secret of a first start made before the server starts (as the service does, into a file
// only root reads): once, and the server's own start then makes none.
TEST(ServerStart, NewSecretIfNoneMakesOnlyTheFirst)
{
    TempFolder folder;
    folder.Write("studies/demo/testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
    folder.Write("studies/demo/fillers.txt", "vegr\tlem\t4\r\n");
    const std::vector<std::string> makeOne {VELTRAN_SERVER, "new-secret", "--if-none", "--data",
                                            folder.path + "/studies"};
    const servertest::CommandResult first = servertest::RunCommand(makeOne);
    EXPECT_EQ(first.status, 0);
    EXPECT_NE(first.out.find("shown only now"), std::string::npos) << first.out;
    const servertest::CommandResult second = servertest::RunCommand(makeOne);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "");
    const std::string said = SaidAtStart({"--studies", folder.path + "/studies"});
    EXPECT_NE(said.find("listening on"), std::string::npos) << said;
    EXPECT_EQ(said.find("shown only now"), std::string::npos) << said;
}

} // namespace
