// --help and the manual page kept in the tree tell the same options, and --help and
// --version work where no display is (packaging tools and man-page checks run there).
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

#ifndef MR_MANUAL_PAGE
#define MR_MANUAL_PAGE ""
#endif

namespace {

#ifndef MR_PROJECT_VERSION
#define MR_PROJECT_VERSION ""
#endif

struct Printed {
  int status = -1;
  std::string output;
};

// The program run with no way to a display but display, when given, as DISPLAY: env execs
// it with the rest taken away.
Printed runWithoutDisplay(const std::string& folder, const std::vector<std::string>& args,
                          const std::string& display = "") {
  std::vector<std::string> launcher = {"env",        "-u", "WAYLAND_DISPLAY", "-u",
                                       "XAUTHORITY", "-u", "QT_QPA_PLATFORM"};
  if (display.empty()) {
    launcher.insert(launcher.end(), {"-u", "DISPLAY"});
  } else {
    launcher.push_back("DISPLAY=" + display);
  }
  ProgramRun run(folder, args, {}, true, launcher);
  Printed printed;
  printed.status = run.waitForExit();
  printed.output = run.output();
  return printed;
}

// roff text as read: macro names at the start of a line (.B, .IR...), font changes (\fB,
// \fR...) and "\&" vanish; "\-" is a plain hyphen.
std::string plainRoff(const std::string& roff) {
  std::string text;
  const std::regex macro(R"(^\.[A-Z]+ )");
  size_t start = 0;
  while (start < roff.size()) {
    size_t end = roff.find('\n', start);
    if (end == std::string::npos) end = roff.size();
    text += std::regex_replace(roff.substr(start, end - start), macro, "") + "\n";
    start = end + 1;
  }
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\&)"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// Each long option the text names, with the word that follows it when that is an
// argument in capitals ("--source SOURCE"), else with nothing.
std::map<std::string, std::string> optionsIn(const std::string& text) {
  std::map<std::string, std::string> options;
  const std::regex option(R"((--[a-z][a-z-]*)(\s+"?\s*([A-Z]+)\b)?)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    std::string& argument = options[(*it)[1]];
    if (argument.empty()) argument = (*it)[3];
  }
  return options;
}

// The manual page's section with that heading, up to the next one.
std::string section(const std::string& roff, const std::string& heading) {
  const std::string start = ".SH " + heading + "\n";
  const size_t from = roff.find(start);
  if (from == std::string::npos) return "";
  const size_t to = roff.find("\n.SH ", from + start.size());
  return roff.substr(from + start.size(),
                     to == std::string::npos ? std::string::npos : to - from - start.size());
}

}  // namespace

TEST(HelpAndManual, HelpAndVersionPrintWithoutADisplay) {
  TempDir dir;
  // No DISPLAY at all, and one where no X server listens.
  for (const std::string display : {"", ":77"}) {
    SCOPED_TRACE("DISPLAY=" + display);
    const Printed help = runWithoutDisplay(dir.path(), {"--help"}, display);
    EXPECT_EQ(help.status, 0) << help.output;
    EXPECT_EQ(help.output.rfind("Usage: marbel-rowdrift [--source SOURCE]", 0), 0u) << help.output;
    const Printed version = runWithoutDisplay(dir.path(), {"--version"}, display);
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_EQ(version.output, "marbel-rowdrift " MR_PROJECT_VERSION "\n");
  }
}

TEST(HelpAndManual, TheManualPageNamesEveryOptionOfHelpAndNoOther) {
  TempDir dir;
  const Printed help = runWithoutDisplay(dir.path(), {"--help"});
  ASSERT_EQ(help.status, 0) << help.output;
  const std::string manual = readFile(MR_MANUAL_PAGE);
  ASSERT_FALSE(manual.empty()) << MR_MANUAL_PAGE;

  const std::map<std::string, std::string> helpOptions = optionsIn(help.output);
  ASSERT_GE(helpOptions.size(), 5u) << help.output;
  // Each option with its argument, where the options are told; none elsewhere that help lacks.
  EXPECT_EQ(optionsIn(plainRoff(section(manual, "OPTIONS"))), helpOptions);
  EXPECT_EQ(optionsIn(plainRoff(section(manual, "SYNOPSIS"))), helpOptions);
  std::set<std::string> named;
  for (const auto& [option, argument] : optionsIn(plainRoff(manual))) named.insert(option);
  std::set<std::string> helped;
  for (const auto& [option, argument] : helpOptions) helped.insert(option);
  EXPECT_EQ(named, helped) << "the manual page names an option --help does not, or misses one";
}

TEST(HelpAndManual, TheManualPageCarriesTheProgramsVersion) {
  TempDir dir;
  const Printed version = runWithoutDisplay(dir.path(), {"--version"});
  ASSERT_EQ(version.status, 0);
  std::smatch header;
  const std::string manual = readFile(MR_MANUAL_PAGE);
  ASSERT_TRUE(std::regex_search(manual, header, std::regex(R"re(\.TH \S+ 1 \S+ "([^"]*)")re")))
      << manual.substr(0, 200);
  EXPECT_EQ(header[1].str() + "\n", version.output);
}
