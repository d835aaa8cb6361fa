// A long-lived host that gives each job a temporary folder of its own, where
// the user's private folder name is taken (the user's folder, opened to
// others): the jobs go on in folders of the process's own, and the host's
// open files stay bounded whatever the number of folders, also at a small
// limit of open files, where a job that still meets the limit names it.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/child_host.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "portfolio_fixtures.h"
#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

// Every reason the job gave: for its end, and for an input it refused.
class JobReasons : public TMergeObserver {
 public:
  void inputError(const UnicodeString& fileName, const UnicodeString& reason) override {
    text += fileName + ": " + reason + "; ";
  }
  void jobFailed(const UnicodeString& message) override { text += message; }
  std::string text;
};

int openDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    --n;  // the listing's own
  }
  return n;
}

class HostTempFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    pt::Portfolio portfolio;
    for (int i = 1; i <= 2; ++i) {
      mt::makePdf(dir / "member.pdf", mt::pdf(1, i));
      portfolio.members.push_back(pt::memberOf("m" + std::to_string(i) + ".pdf", dir / "member.pdf"));
    }
    pt::writePortfolio(dir / "port.pdf", portfolio);
    mt::makePdf(dir / "a.pdf", mt::pdf(2, 1));
  }

  // Job i's temporary folder, whose private folder name the user's own
  // folder open to others takes.
  std::string takenTempFolder(int i) {
    const std::string temp = dir / ("tmp" + std::to_string(i));
    fs::create_directory(temp);
    const std::string taken = temp + "/" + privateFolderName();
    ::mkdir(taken.c_str(), 0700);
    ::chmod(taken.c_str(), 0755);
    return temp;
  }

  // Runs `jobs` jobs in a host child, each unpacking a portfolio (a folder of
  // members in the private folder) into an output it replaces (a record
  // there), under a TMPDIR of its own. With a limit of open files set, every
  // job must succeed, or where limitMet allows, name the limit. Returns what
  // went wrong, or the most descriptors the host held between jobs.
  std::string runJobs(int jobs, rlim_t limit, bool limitMet = false) {
    return mt::runInChildHost(mt::ChildHost::UnderNohup, [&]() -> std::string {
      if (limit != 0) {
        rlimit lim{limit, limit};
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return "no limit set";
      }
      int most = 0;
      for (int i = 0; i < jobs; ++i) {
        ::setenv("TMPDIR", takenTempFolder(i).c_str(), 1);
        TMERGEparams p;
        initMergeParams(p);
        p.createCollection = 0;
        TNotifyRecord notify;
        JobReasons why;
        const int32_t rc = mergeFiles(i % 2 ? "port.pdf" : "a.pdf+port.pdf", dir / "out.pdf", dir.path().string(),
                                      p, notify, &why);
        if (rc != merge_rc::OK && (!limitMet || why.text.find("Too many open files") == std::string::npos))
          return "job " + std::to_string(i) + " answered " + std::to_string(rc) + ": " + why.text;
        most = std::max(most, openDescriptors());
      }
      return "held " + std::to_string(most);
    });
  }

  mt::TempDir dir;
};

TEST_F(HostTempFolders, DescriptorsStayBoundedWhateverTheFolders) {
  const std::string result = runJobs(300, 0);
  ASSERT_EQ(result.rfind("held ", 0), 0u) << result;
  EXPECT_LT(std::stoi(result.substr(5)), 40) << result;
  // Each job's own folder went with the job; the taken name stays as it was.
  for (int i = 0; i < 300; ++i) {
    const std::string temp = dir / ("tmp" + std::to_string(i));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{privateFolderName()}) << temp;
    EXPECT_TRUE(fs::is_empty(temp + "/" + privateFolderName())) << temp;
  }
}

// A job's needs fit in 40 open files whatever the jobs before it did; with
// fewer, a job that meets the limit says so.
TEST_F(HostTempFolders, ASmallLimitOfOpenFilesFailsNoJobWithoutNamingIt) {
  struct Case {
    rlim_t limit;
    bool limitMet;
  };
  for (const Case c : {Case{40, false}, Case{24, true}, Case{16, true}}) {
    SCOPED_TRACE("at most " + std::to_string(c.limit) + " open files");
    const std::string result = runJobs(60, c.limit, c.limitMet);
    EXPECT_EQ(result.rfind("held ", 0), 0u) << result;
  }
}

}  // namespace
