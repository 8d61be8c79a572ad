// The program as `cmake --install` lays it out: everything where the desktop looks for it,
// valid to the desktop's own validators, and an installed copy that finds its interface
// and keeps its snapshots in the user's pictures folder, whether or not its own folder
// can be written, making nothing there.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PngFiles.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "WindowPixels.h"

#ifndef MR_BUILD_TREE
#define MR_BUILD_TREE ""
#endif
#ifndef MR_CMAKE
#define MR_CMAKE "cmake"
#endif

namespace fs = std::filesystem;

namespace {

const char* const kTestSource = "videotestsrc is-live=true";
const char* const kAppId = "org.marbelrowdrift.MarbelRowdrift";

struct CommandResult {
  int status = -1;     // exit status, -1 when it did not exit normally
  std::string output;  // standard output and error together
};

// Runs a command without a shell, so that no path is ever parsed as shell text.
CommandResult runCommand(const std::vector<std::string>& args) {
  CommandResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) result.output.append(buffer, n);
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  return result;
}

CommandResult installInto(const std::string& prefix) {
  return runCommand({MR_CMAKE, "--install", MR_BUILD_TREE, "--prefix", prefix});
}

// Every file and folder under root with its size and modification time, to tell whether
// anything was written there.
std::map<std::string, std::string> stateOf(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    lstat(e.path().c_str(), &info);
    state[e.path().string()] = std::to_string(info.st_size) + " " +
                               std::to_string(info.st_mtim.tv_sec) + "." +
                               std::to_string(info.st_mtim.tv_nsec);
  }
  return state;
}

std::set<std::string> filesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files.insert(fs::relative(e.path(), root).string());
  return files;
}

// The value of key in a desktop entry's text, or empty.
std::string desktopKey(const std::string& entry, const std::string& key) {
  const std::vector<std::string> lines = linesStartingWith(entry, key + "=");
  return lines.empty() ? "" : lines.front().substr(key.size() + 1);
}

void makeReadOnly(const std::string& root) {
  const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_symlink()) fs::permissions(e.path(), writable, fs::perm_options::remove);
  fs::permissions(root, writable, fs::perm_options::remove);
}

std::vector<std::string> snapshotsIn(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("snapshot_", 0) == 0 && e.path().extension() == ".png")
      found.push_back(e.path().string());
  }
  return found;
}

// A connection to the display held for the test's length. An X server resets when its last
// client leaves, and refuses connections meanwhile: the probe below would otherwise be the
// last, just as the program connects.
struct HeldDisplay {
  Display* display = XOpenDisplay(nullptr);
  ~HeldDisplay() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

// The user the installed program runs as. Root may write into a read-only folder, so as
// root the program runs as nobody, in a home of its own; any other user runs it as is.
struct ProgramUser {
  std::vector<std::string> launcher;
  uid_t uid = 0;
  gid_t gid = 0;
  bool ok = true;

  ProgramUser() {
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    ok = nobody != nullptr;
    if (!ok) return;
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    launcher = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                "--clear-groups"};
  }
  // Makes a folder of this user's own; false when it cannot.
  bool own(const std::string& folder) const {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return false;
    return launcher.empty() || chown(folder.c_str(), uid, gid) == 0;
  }
};

}  // namespace

TEST(InstalledProgram, InstallsWhereTheDesktopLooksAndTheEntryAndMetainfoValidate) {
  TempDir dir;
  const std::string prefix = dir.path() + "/prefix";
  const CommandResult install = installInto(prefix);
  ASSERT_EQ(install.status, 0) << install.output;

  const std::string entryPath = "share/applications/" + std::string(kAppId) + ".desktop";
  // The same program started ready for an unattended installation.
  const std::string installationEntryPath =
      "share/applications/" + std::string(kAppId) + ".Installation.desktop";
  const std::string metainfoPath = "share/metainfo/" + std::string(kAppId) + ".metainfo.xml";
  const std::string icon = desktopKey(readFile(prefix + "/" + entryPath), "Icon");
  ASSERT_FALSE(icon.empty());
  // Exactly these: no test, benchmark or data folder comes along.
  const std::set<std::string> expected = {"bin/marbel-rowdrift",
                                          "share/marbel-rowdrift/marbel-rowdrift.ui",
                                          "share/man/man1/marbel-rowdrift.1.gz",
                                          "share/doc/marbel-rowdrift/copyright",
                                          "share/doc/marbel-rowdrift/changelog.gz",
                                          entryPath,
                                          installationEntryPath,
                                          metainfoPath,
                                          "share/icons/hicolor/scalable/apps/" + icon + ".svg",
                                          "share/icons/hicolor/256x256/apps/" + icon + ".png"};
  EXPECT_EQ(filesUnder(prefix), expected);
  EXPECT_EQ(access((prefix + "/bin/marbel-rowdrift").c_str(), X_OK), 0);
  const DecodedPng png = readPng(prefix + "/share/icons/hicolor/256x256/apps/" + icon + ".png");
  EXPECT_TRUE(png.decoded);
  EXPECT_EQ(png.width, 256);
  EXPECT_EQ(png.height, 256);
  EXPECT_NE(readFile(prefix + "/" + metainfoPath).find("<icon type=\"stock\">" + icon + "</icon>"),
            std::string::npos);

  for (const std::string& path : {entryPath, installationEntryPath}) {
    const CommandResult entry = runCommand({"desktop-file-validate", prefix + "/" + path});
    EXPECT_EQ(entry.status, 0) << path << "\n" << entry.output;
    EXPECT_EQ(entry.output, "") << path;
  }
  EXPECT_NE(
      readFile(prefix + "/" + installationEntryPath).find("Exec=marbel-rowdrift --fullscreen"),
      std::string::npos);
  const CommandResult metainfo =
      runCommand({"appstreamcli", "validate", "--no-net", prefix + "/" + metainfoPath});
  EXPECT_EQ(metainfo.status, 0) << metainfo.output;
}

TEST(InstalledProgram, ARunFromAReadOnlyPrefixFindsItsInterfaceAndSnapshotsIntoThePictures) {
  const HeldDisplay held;
  ASSERT_NE(held.display, nullptr) << "no X display";
  TempDir dir;
  const ProgramUser user;
  ASSERT_TRUE(user.ok) << "no user nobody to run the installed program as";
  // Others must reach the prefix and the home inside the test's folder.
  fs::permissions(dir.path(), fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
  const std::string prefix = dir.path() + "/prefix";
  const CommandResult install = installInto(prefix);
  ASSERT_EQ(install.status, 0) << install.output;
  makeReadOnly(prefix);

  const std::string home = dir.path() + "/home";
  const std::string runtime = home + "/runtime";
  for (const std::string& folder : {home, home + "/config", home + "/cache", runtime})
    ASSERT_TRUE(user.own(folder)) << folder;
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  // The desktop names the pictures folder in the user's language, in its own settings file.
  ASSERT_TRUE(writeFile(home + "/config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"));
  const std::string snapshots = home + "/Bilder/Marbel Rowdrift";
  if (!user.launcher.empty()) {
    std::vector<std::string> probe = user.launcher;
    probe.insert(probe.end(), {"xdotool", "getdisplaygeometry"});
    const CommandResult display = runCommand(probe);
    ASSERT_EQ(display.status, 0) << "the X display does not let user nobody in: " << display.output;
  }

  const auto before = stateOf(prefix);
  ProgramRun run(prefix + "/bin", {"--source", kTestSource},
                 {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                  "XDG_CACHE_HOME=" + home + "/cache", "XDG_RUNTIME_DIR=" + runtime},
                 false, user.launcher);
  const std::string window = run.waitForWindow(30);
  ASSERT_FALSE(window.empty()) << run.output();
  EXPECT_EQ(run.output().find("OF_ERROR: interface"), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("snapshots go to " + snapshots + "\n"), std::string::npos)
      << run.output();

  // A few frames first, so that the strip has rows.
  ASSERT_TRUE(waitUntil([&window] { return stripRowsShown(window) >= 5; }, 30)) << run.output();
  ProgramRun::xdotool("windowfocus --sync " + window);
  ProgramRun::xdotool("key ctrl+s");
  waitUntil([&snapshots] { return !snapshotsIn(snapshots).empty(); }, 20);
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(), 0) << run.output();

  const std::vector<std::string> written = snapshotsIn(snapshots);
  ASSERT_EQ(written.size(), 1u) << run.output();
  const DecodedPng png = readPng(written.front());
  EXPECT_TRUE(png.ok) << written.front();
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 700);
  EXPECT_EQ(run.output().find("OF_ERROR"), std::string::npos) << run.output();
  EXPECT_EQ(stateOf(prefix), before) << "the program wrote under its prefix";
  EXPECT_FALSE(fs::exists(home + "/Pictures")) << "a folder the desktop did not name was made";
}

// A user who may write beside the program (root, or the owner of the prefix) still gets no
// data folder made there: snapshots go to the pictures folder, and nothing is left under
// the prefix for an uninstall to miss. A data folder that is there is used, as the build's is.
TEST(InstalledProgram, AWritablePrefixGetsNoDataFolderMadeButOneThatIsThereIsUsed) {
  const HeldDisplay held;
  ASSERT_NE(held.display, nullptr) << "no X display";
  TempDir dir;
  const std::string prefix = dir.path() + "/prefix";
  const CommandResult install = installInto(prefix);
  ASSERT_EQ(install.status, 0) << install.output;
  const std::string home = dir.path() + "/home";
  const std::string runtime = home + "/runtime";
  ASSERT_TRUE(fs::create_directories(runtime));
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                        "XDG_CACHE_HOME=" + home + "/cache",
                                        "XDG_RUNTIME_DIR=" + runtime, "XDG_PICTURES_DIR="};
  const std::string pictures = home + "/Pictures/Marbel Rowdrift";
  const std::string beside = prefix + "/bin/data";
  ASSERT_EQ(access((prefix + "/bin").c_str(), W_OK), 0) << "the prefix is not the test's to write";

  {
    const auto before = stateOf(prefix);
    ProgramRun run(prefix + "/bin", {"--source", kTestSource}, env, false);
    const std::string window = run.waitForWindow(30);
    ASSERT_FALSE(window.empty()) << run.output();
    EXPECT_NE(run.output().find("snapshots go to " + pictures + "\n"), std::string::npos)
        << run.output();
    ASSERT_TRUE(waitUntil([&window] { return stripRowsShown(window) >= 5; }, 30)) << run.output();
    ProgramRun::xdotool("windowfocus --sync " + window);
    ProgramRun::xdotool("key ctrl+s");
    waitUntil([&pictures] { return !snapshotsIn(pictures).empty(); }, 20);
    ProgramRun::xdotool("key --window " + window + " Escape");
    EXPECT_EQ(run.waitForExit(), 0) << run.output();
    EXPECT_EQ(snapshotsIn(pictures).size(), 1u) << run.output();
    EXPECT_FALSE(fs::exists(beside)) << "a data folder was made beside the installed program";
    EXPECT_EQ(stateOf(prefix), before) << "the program wrote under its prefix";
  }

  ASSERT_TRUE(fs::create_directory(beside));
  ProgramRun run(prefix + "/bin", {"--source", kTestSource}, env, false);
  EXPECT_TRUE(run.waitForOutput("snapshots go to " + beside + "\n", 30)) << run.output();
  const std::string window = run.waitForWindow(30);
  ASSERT_FALSE(window.empty()) << run.output();
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(), 0) << run.output();
}
