// Failures of the machine midway through a job: each route (merges plain and
// linearized, encrypted and with object streams, splits by pages and by
// bookmarks, a list file, the info object's open) runs again and again with
// its Nth allocation failing (once, or from then on) and with its Nth read
// of an input failing with EIO, in process and through the console programs.
// Every run ends in one of two ways: status 0 with what the clean run made,
// or a failure that names its cause ("out of memory"; the file and the
// system's reason) with the old output untouched and nothing left in the
// output folder or the temporary folder. Never a signal, a hang, or another
// story.
//
// The spread of N: every allocation of the job when JT_SWEEP_EVERY is set,
// else a spread across the whole job (JT_SWEEP_RUNS runs per route and
// kind; by default 80 once, 20 from then on, 6 and 2 through the programs),
// so CI stays quick under the sanitizers. Every read of an input is failed
// in turn: a small job makes few. JT_SWEEP_DUMP names a folder that gets
// both outputs of a run whose output differs from the clean run's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "automation_registry.h"
#include "common/alloc_faults.h"
#include "console.h"
#include "input_file.h"
#include "merge/merge_fixtures.h"
#include "merge_program.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "program_guard.h"
#include "scrutar_object.h"
#include "split_program.h"

namespace {

namespace fs = std::filesystem;

const std::string kOldOutput = "%PDF-1.4\n% the output of an earlier run\n";
const std::string kJunctorlineFaults = std::string(JT_BINARY_DIR) + "/tests/junctorline_faults";
const std::string kPartivalineFaults = std::string(JT_BINARY_DIR) + "/tests/partivaline_faults";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file below dir (relative name -> bytes).
using Tree = std::map<std::string, std::string>;
Tree treeOf(const fs::path& dir) {
  Tree t;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) t[fs::relative(e.path(), dir).string()] = slurp(e.path());
  return t;
}

void emptyFolder(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
}

enum class Kind { Merge, Split, Info };

// What a run left: its status, all it said, and the output folder.
struct Result {
  int status = 0;
  std::string said;
  Tree out;
  bool signalled = false;
  std::string content;  // of the clean run's output (contentOf)
};

// The allocation failure a run arms just before its job: the at-th (0:
// none, only counted), once or from then on.
struct Arming {
  bool alloc = false;
  uint64_t at = 0;
  bool fromThen = false;
  void start() const {
    if (alloc) ft::armAllocFailure(at, fromThen);
  }
};

struct Route {
  const char* name;
  Kind kind;
  std::vector<std::string> args;  // {out} stands for the output folder
};

class FailureSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new mt::TempDir;
    temp_ = new mt::TempDir;
    // Before anything asks for the temporary folder: the runs' leftovers are
    // looked for there.
    ::setenv("TMPDIR", temp_->path().c_str(), 1);
    mt::PdfSpec a = mt::pdf(2, 1, true);
    a.title = "First";
    mt::makePdf(*files_ / "a.pdf", a);
    mt::PdfSpec b = mt::pdf(3, 2, true);
    b.namedDests = true;
    b.links = {mt::LinkSpec{1, 3, "named", "/Fit", ""}, mt::LinkSpec{2, 1, "dest", "/Fit", ""}};
    mt::makePdf(*files_ / "b.pdf", b);
    std::ofstream(*files_ / "list.txt") << "\"" << (*files_ / "a.pdf") << "+" << (*files_ / "b.pdf") << "\" \""
                                       << (*files_ / "listed/out.pdf") << "\" -cos\n";
  }
  static void TearDownTestSuite() {
    delete files_;
    delete temp_;
    files_ = temp_ = nullptr;
  }

  static std::string file(const std::string& name) { return *files_ / name; }

  static std::vector<Route> routes() {
    const std::string ab = file("a.pdf") + "+" + file("b.pdf");
    return {
        {"merge", Kind::Merge, {ab, "{out}/out.pdf"}},
        {"merge-lin-aes256-cos", Kind::Merge, {ab, "{out}/out.pdf", "-lin", "-aes256", "-owner", "secret", "-cos"}},
        {"split-pages", Kind::Split, {file("b.pdf"), "{out}/", "-p", "1"}},
        {"split-bookmarks", Kind::Split, {file("b.pdf"), "{out}/", "-b"}},
        {"list-file", Kind::Merge, {file("list.txt")}},
        {"info-open", Kind::Info, {file("b.pdf")}},
    };
  }

  // The folder a route writes to; prepared for a run with the old output in
  // place where the route has one.
  static fs::path outFolder(const Route& r) {
    const fs::path dir = r.args[0].ends_with(".txt") ? fs::path(file("listed")) : files_->path() / r.name;
    fs::create_directories(dir);
    emptyFolder(dir);
    if (r.kind == Kind::Merge) std::ofstream(dir / "out.pdf", std::ios::binary) << kOldOutput;
    return dir;
  }

  static std::vector<std::string> argsFor(const Route& r, const fs::path& out) {
    std::vector<std::string> args;
    for (std::string a : r.args) {
      if (const auto at = a.find("{out}"); at != std::string::npos) a.replace(at, 5, out.string());
      args.push_back(a);
    }
    return args;
  }

  // The info object's answers after its open, as one text; the failure is
  // armed once the object is made. (Its collections, and hasBookmarks, which
  // reads the outline's items, are made of value objects created through
  // the registration, which an object linked into the test has none of.)
  static std::string infoAnswers(const std::string& pdf, const Arming& arm) {
    const qauto::Ref<qauto::IUnknownObj> made(scrutar::createQuorel());
    qauto::Ref<qauto::IDispatchObj> q;
    made->queryInterface(qauto::IID_IDispatch, q.putVoid());
    arm.start();
    std::string text = "openPDF=" + std::to_string(qauto::callMethod(q.get(), "openPDF", {qauto::Variant(pdf)}).i4());
    for (const char* p : {"documentTitle", "PDFPermissions", "version"})
      text += std::string("\n") + p + "=" + std::string(qauto::getProperty(q.get(), p).bstr());
    for (const char* p : {"isLinearized", "hasMetadata", "isEncrypted"})
      text += std::string("\n") + p + "=" + (qauto::getProperty(q.get(), p).boolVal() ? "true" : "false");
    return text;
  }

  // Runs the route in process: the program's own code under the program's
  // outermost guard, or the info object's members.
  static Result runInProcess(const Route& r, const Arming& arm = {}) {
    Result res;
    const fs::path out = outFolder(r);
    const std::vector<std::string> args = argsFor(r, out);
    if (r.kind == Kind::Info) {
      try {
        res.said = infoAnswers(args[0], arm);
      } catch (const std::bad_alloc&) {
        // The caller's own allocations (its arguments, its texts) fail too;
        // what is told of it needs memory, so the failure ends first.
        ft::disarmAllocFailure();
        res.status = -1;
        res.said = "out of memory in the caller";
      } catch (const std::exception& e) {
        ft::disarmAllocFailure();
        res.status = -1;
        res.said = e.what();
      }
      ft::disarmAllocFailure();
      res.out = treeOf(out);
      return res;
    }
    std::FILE* guardOut = std::tmpfile();
    std::FILE* guardErr = std::tmpfile();
    {
      TCaptureConsole console;
      TCaptureConsole errors;
      arm.start();
      res.status = cli::guardProgram(
          [&] {
            TObjectHeap heap;
            TObjectScope scope(heap);
            if (r.kind == Kind::Merge) {
              cli::TMergeProgramIO io{console, "junctorline", {}, &errors, false};
              return cli::mergeProgramMain(args, io);
            }
            cli::TSplitProgramIO io{console, "partivaline", {}, &errors, false};
            return cli::splitProgramMain(args, io);
          },
          r.kind == Kind::Merge ? cli::kMergeErrorLine : cli::kSplitErrorLine, guardOut, guardErr);
      ft::disarmAllocFailure();
      res.said = console.text() + errors.text();
    }
    for (std::FILE* f : {guardOut, guardErr}) {
      std::rewind(f);
      char buf[512];
      while (std::fgets(buf, sizeof buf, f)) res.said += buf;
      std::fclose(f);
    }
    res.out = treeOf(out);
    return res;
  }

  // Runs the route through the console program built with the hook; env
  // arms it.
  static Result runProgram(const Route& r, const std::string& env) {
    Result res;
    const fs::path out = outFolder(r);
    std::string cmd = env + " TMPDIR=" + mt::shellQuote(temp_->path().string()) + " timeout -s KILL 120 " +
                      mt::shellQuote(r.kind == Kind::Merge ? kJunctorlineFaults : kPartivalineFaults);
    for (const auto& a : argsFor(r, out)) cmd += " " + mt::shellQuote(a);
    cmd += " 2>&1";
    res.status = mt::run(cmd, &res.said);
    // The shell's 128 + n for a program ended by signal n (the programs'
    // own statuses are 0 and 247 to 255).
    res.signalled = res.status > 128 && res.status < 247;
    res.out = treeOf(out);
    return res;
  }

  // What an output says: every object in its text form, by number, streams
  // decoded (so a compressed or encrypted output compares as well), without
  // the encryption dictionary and with what each run makes anew masked: the
  // time of the run and the random names (file ID, XMP UUIDs), all of a
  // fixed length.
  static std::string contentOf(const Tree& out) {
    std::string text;
    for (const auto& [name, bytes] : out) {
      text += "== " + name + "\n";
      const std::string path = (*temp_ / "compared.pdf");
      std::ofstream(path, std::ios::binary) << bytes;
      try {
        TObjectHeap heap;
        TObjectScope scope(heap);
        TPDFReader reader(path, "", false, -1, false, 1);
        const int32_t encrypt = reader.EncDic ? reader.EncDic->objectNumber() : 0;
        for (int32_t n = 1; n <= reader.getLastObjectNumber(); ++n) {
          if (n == encrypt) continue;
          TPDFObject* o = reader.getPDFObject(n, false);
          if (!o) continue;
          const std::string form = pdfObjectToString(o, false);
          // What says where objects lie: the same for the same objects, but
          // for an encrypted output, whose random keys are strings of
          // changing length (cross-reference streams, the linearization
          // dictionary, the hint stream: a stream with S and no Type).
          auto* stream = dynamic_cast<TPDFStream*>(o);
          // An object stream's objects are compared one by one.
          if (form.find("/Type/XRef") != std::string::npos || form.find("/Linearized") != std::string::npos ||
              form.find("/Type/ObjStm") != std::string::npos ||
              (stream && stream->Attributes()->ValueByName("S") && !stream->Attributes()->ValueByName("Type")))
            continue;
          // A stream by its dictionary and its decoded data (an encoded
          // stream's bytes and length differ wherever its data do).
          if (stream) stream->Attributes()->removeItem("Length", true);
          text += std::to_string(n) + ": " +
                  (stream ? pdfObjectToString(stream->Attributes(), false) + "\n" + reader.getStreamBytes(stream)
                          : form) +
                  "\n";
        }
        for (const char* key : {"Root", "Info", "Size"})
          if (TPDFObject* v = reader.Trailer->ValueByName(key))
            text += std::string("trailer ") + key + ": " + pdfObjectToString(v, false) + "\n";
      } catch (const std::exception& e) {
        text += std::string("unreadable: ") + e.what() + "\n";
      }
      fs::remove(path);
    }
    for (const auto& [mark, length] : std::initializer_list<std::pair<std::string, size_t>>{
             {"/ModDate(D:", 14}, {"/ModDate (D:", 14}, {"<xmp:ModifyDate>", 19}, {"rdf:about='", 36},
             {"uuid:", 36}})
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
        if (at + mark.size() + length <= text.size()) text.replace(at + mark.size(), length, length, 'x');
    return text;
  }

  // Why the run is wrong, empty when it is right. cause: what the failure
  // must name; clean: the clean run's result.
  static std::string judge(const Route& r, const Result& run, const Result& clean, bool hit,
                           const std::vector<std::string>& cause) {
    if (run.signalled) return "ended by a signal (status " + std::to_string(run.status) + "): " + run.said;
    if (!mt::holdsNoTemporaryFile(temp_->path().string())) {
      const std::string left = "left temporary files";
      emptyFolder(temp_->path());
      return left;
    }
    if (run.status == 0) {
      if (r.kind == Kind::Info) return run.said == clean.said ? "" : "status 0 with other answers:\n" + run.said;
      if (contentOf(run.out) != clean.content) {
        if (const char* dump = std::getenv("JT_SWEEP_DUMP")) {
          for (const auto& [tag, tree] : {std::pair{"clean", &clean.out}, std::pair{"run", &run.out}})
            for (const auto& [name, bytes] : *tree) {
              const fs::path to = fs::path(dump) / r.name / tag / name;
              fs::create_directories(to.parent_path());
              std::ofstream(to, std::ios::binary) << bytes;
            }
          std::ofstream(fs::path(dump) / r.name / "clean.txt") << clean.content;
          std::ofstream(fs::path(dump) / r.name / "run.txt") << contentOf(run.out);
        }
        return "status 0 with another output";
      }
      return "";
    }
    if (!hit) return "failed with nothing failing: " + run.said;
    for (const auto& c : cause)
      if (run.said.find(c) == std::string::npos) return "failure not naming \"" + c + "\": " + run.said;
    // A merge's output keeps its old bytes; a split keeps the parts it
    // finished, each whole, and nothing of the part it failed on.
    Tree old;
    if (r.kind == Kind::Merge) old["out.pdf"] = kOldOutput;
    if (r.kind == Kind::Split)
      for (const auto& [name, bytes] : run.out)
        if (clean.out.count(name) && contentOf({{name, bytes}}) == contentOf({{name, clean.out.at(name)}}))
          old[name] = bytes;
    if (run.out != old) {
      std::string names;
      for (const auto& [name, bytes] : run.out) names += " " + name + (bytes == kOldOutput ? " (old)" : "");
      return "failure leaving the output folder changed:" + names + "\n" + run.said;
    }
    return "";
  }

  // The Ns of a sweep over a job of `total` steps: every one, or a spread.
  static std::vector<uint64_t> spread(uint64_t total, uint64_t runs) {
    std::vector<uint64_t> ns;
    if (std::getenv("JT_SWEEP_EVERY")) runs = total + 1;
    if (const char* r = std::getenv("JT_SWEEP_RUNS")) runs = std::strtoull(r, nullptr, 10);
    const uint64_t step = std::max<uint64_t>(1, (total + 1) / std::max<uint64_t>(runs, 1));
    // An odd start, so that spreads of two routes fall on different kinds of step.
    for (uint64_t n = 1 + (step > 2 ? step / 3 : 0); n <= total + 1; n += step) ns.push_back(n);
    return ns;
  }

  static void report(const std::vector<std::string>& wrong, size_t runs) {
    std::string text;
    for (size_t i = 0; i < wrong.size() && i < 40; ++i) text += wrong[i].substr(0, 600) + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << runs << " runs went wrong:\n" << text;
  }

  static mt::TempDir* files_;
  static mt::TempDir* temp_;
};

mt::TempDir* FailureSweep::files_ = nullptr;
mt::TempDir* FailureSweep::temp_ = nullptr;

const std::vector<std::string> kOutOfMemory = {"out of memory"};

TEST_F(FailureSweep, EveryAllocationInProcess) {
  for (const Route& r : routes()) {
    SCOPED_TRACE(r.name);
    (void)runInProcess(r);  // the process's caches are filled once
    Result clean = runInProcess(r, Arming{true, 0, false});
    const uint64_t total = ft::allocationsCounted();
    clean.content = contentOf(clean.out);
    ASSERT_EQ(clean.status, 0) << clean.said;
    std::vector<std::string> wrong;
    size_t runs = 0;
    for (const bool fromThen : {false, true})
      for (const uint64_t n : spread(total, fromThen ? 20 : 80)) {
        const Result run = runInProcess(r, Arming{true, n, fromThen});
        ++runs;
        if (const std::string why = judge(r, run, clean, ft::allocFailureHit(), kOutOfMemory); !why.empty())
          wrong.push_back(std::string(r.name) + " allocation " + std::to_string(n) + (fromThen ? "+" : "") +
                          " of " + std::to_string(total) + ": " + why);
      }
    report(wrong, runs);
  }
}

TEST_F(FailureSweep, EveryInputReadInProcess) {
  for (const Route& r : routes()) {
    SCOPED_TRACE(r.name);
    ft::armReadFailure(0, EIO);
    Result clean = runInProcess(r);
    const uint64_t total = ft::readsCounted();
    ft::disarmReadFailure();
    clean.content = contentOf(clean.out);
    ASSERT_EQ(clean.status, 0) << clean.said;
    ASSERT_GT(total, 0u);
    std::vector<std::string> wrong;
    for (uint64_t n = 1; n <= total + 1; ++n) {
      ft::armReadFailure(n, EIO);
      const Result run = runInProcess(r);
      ft::disarmReadFailure();
      if (const std::string why = judge(r, run, clean, ft::readFailureHit(), {std::strerror(EIO), ".pdf"});
          !why.empty())
        wrong.push_back(std::string(r.name) + " read " + std::to_string(n) + " of " + std::to_string(total) + ": " +
                        why);
    }
    report(wrong, total + 1);
  }
}

// The programs themselves: the set-up before the job, the failure line, the
// exit status. Each run is a process, so the spread is thinner.
TEST_F(FailureSweep, ProgramsUnderFailures) {
  const fs::path counts = *files_ / "counts";
  for (const Route& r : routes()) {
    if (r.kind == Kind::Info) continue;
    SCOPED_TRACE(r.name);
    Result clean = runProgram(r, "JT_FAULT_COUNTS=" + mt::shellQuote(counts.string()));
    clean.content = contentOf(clean.out);
    ASSERT_EQ(clean.status, 0) << clean.said;
    uint64_t allocations = 0, reads = 0;
    std::ifstream(counts) >> allocations >> reads;
    ASSERT_GT(allocations, 0u);
    std::vector<std::string> wrong;
    size_t runs = 0;
    auto check = [&](const std::string& env, const std::vector<std::string>& cause, bool mayFail) {
      const Result run = runProgram(r, env);
      ++runs;
      // A program's run cannot tell whether the hook struck; a failure
      // must name its cause all the same.
      if (const std::string why = judge(r, run, clean, mayFail, cause); !why.empty())
        wrong.push_back(std::string(r.name) + " " + env + ": " + why);
    };
    const uint64_t programRuns = std::getenv("JT_SWEEP_EVERY") ? allocations + 1 : 6;
    for (const uint64_t n : spread(allocations, programRuns))
      check("JT_FAIL_ALLOC=" + std::to_string(n), kOutOfMemory, n <= allocations);
    for (const uint64_t n : spread(allocations, 2))
      check("JT_FAIL_ALLOC=" + std::to_string(n) + "+", kOutOfMemory, true);
    for (uint64_t n = 1; n <= reads; ++n)
      check("JT_FAIL_READ=" + std::to_string(n), {std::strerror(EIO), ".pdf"}, true);
    report(wrong, runs);
  }
}

}  // namespace

namespace {

bool legacyProviderMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("ossl-modules/legacy.so") != std::string::npos) return true;
  return false;
}

// An input's open that runs out of memory at any of its allocations fails
// with std::bad_alloc and keeps no descriptor; it used to unwind into the
// file's destructor, which waited for the lock the open still held.
TEST_F(FailureSweep, InputFileOpenUnderEveryAllocationFailure) {
  (void)TInputFile::open(file("a.pdf"));  // what the first open of a process sets up once
  const size_t before = TInputFile::openDescriptors();
  ft::armAllocFailure(0, false);
  (void)TInputFile::open(file("a.pdf"));
  const uint64_t total = ft::allocationsCounted();
  ft::disarmAllocFailure();
  ASSERT_GT(total, 0u);
  for (uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    bool failed = false;
    {
      ft::AllocFailure fail(n, false);
      try {
        (void)TInputFile::open(file("a.pdf"));
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(TInputFile::openDescriptors(), before);
  }
}

// Jobs that meet no RC4 (plain, AES-256) never load libcrypto's legacy
// provider; a job that writes RC4 loads it then.
TEST_F(FailureSweep, LegacyProviderOnlyForRc4) {
  if (legacyProviderMapped()) GTEST_SKIP() << "an earlier test of this process loaded it";
  const std::string ab = file("a.pdf") + "+" + file("b.pdf");
  const fs::path out = files_->path() / "providers";
  fs::create_directories(out);
  auto merge = [&](std::vector<std::string> args) {
    TCaptureConsole console;
    TObjectHeap heap;
    TObjectScope scope(heap);
    cli::TMergeProgramIO io{console, "junctorline", {}, nullptr, false};
    return cli::mergeProgramMain(args, io);
  };
  ASSERT_EQ(merge({ab, (out / "plain.pdf").string()}), 0);
  ASSERT_EQ(merge({ab, (out / "aes.pdf").string(), "-aes256", "-owner", "o"}), 0);
  EXPECT_FALSE(legacyProviderMapped());
  ASSERT_EQ(merge({ab, (out / "rc4.pdf").string(), "-rc4", "-owner", "o"}), 0);
  EXPECT_TRUE(legacyProviderMapped());
}

}  // namespace
