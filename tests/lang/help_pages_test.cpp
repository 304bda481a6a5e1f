// The help folder: every topic the windows open is there, every link of a
// page leads to a page of the folder, and no page pulls anything from outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

fs::path HelpDir() { return SourceDir() / "help"; }

TEST(HelpPagesTest, EveryTopicOfBothProgramsExists) {
  const char* const topics[] = {
      // Server: contents, options pages, accounts dialog pages, messages.
      "index.html", "ServOptionsNetwork.html", "ServOptionsMain.html",
      "ServOptionsCompression.html", "ServOptionsReports.html",
      "ServUsersManage.html", "ServUsersManageMain.html",
      "ServUsersManageSecurity.html", "ServUsersManageSync.html",
      "ServUsersManageInfo.html", "ServCreateMessage.html",
      "ServMessagesHistory.html",
      // Client: options pages, scheduler, profiles, message history.
      "ClientOptionsNetwork.html", "ClientOptionsMain.html",
      "ClientOptionsFolders.html", "ClientOptionsCompression.html",
      "Sheduler.html", "ClientProfiles.html", "ClientMessages.html"};
  for (const char* topic : topics) {
    EXPECT_TRUE(fs::is_regular_file(HelpDir() / topic)) << topic;
  }
}

TEST(HelpPagesTest, LinksStayInsideTheHelpFolder) {
  int pages = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(HelpDir())) {
    if (entry.path().extension() != ".html") continue;
    ++pages;
    const std::string name = entry.path().filename().string();
    const std::string text = ReadFile(entry.path());
    EXPECT_NE(text.find("<meta charset=\"utf-8\">"), std::string::npos) << name;
    for (const char* outside : {"http:", "https:", "src=", "<script"}) {
      EXPECT_EQ(text.find(outside), std::string::npos)
          << name << ": " << outside;
    }
    const std::string marker = "href=\"";
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + 1)) {
      const std::size_t start = at + marker.size();
      const std::string target =
          text.substr(start, text.find('"', start) - start);
      EXPECT_TRUE(fs::is_regular_file(HelpDir() / target))
          << name << " links to " << target;
    }
  }
  EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace kx::test
